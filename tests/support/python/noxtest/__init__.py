"""noxtest: the Python helpers of nox's tests, benchmarks and demo, in one
package.

    noxtest.e2e   the install folder, the local upstream, the log server and
                  fetchpage, natively and under Wine

How a script reaches it: CTest puts tests/support/python on PYTHONPATH for
every test (tests/CMakeLists.txt, the one place that sets it), and
scripts/demo and scripts/bench do the same for the demo and the benchmark
table. A script run by hand is started the same way:

    PYTHONPATH=tests/support/python python3 bench/logserver_file_bench.py

A new helper module goes into this folder, and a check imports it as
`from noxtest import <module>`, without editing sys.path. The log server's
harness (tests/logserver/logserver_harness.py) and the helpers of other
branches join the package in the same way when their owners move them.
"""
