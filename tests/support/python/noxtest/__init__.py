"""noxtest: the Python helpers of nox's tests, benchmarks and demo, in one
package.

    noxtest.e2e                the install folder, the local upstream, the
                               log server and fetchpage, natively and under
                               Wine
    noxtest.logserver_harness  the log server's checks from outside and its
                               benchmarks: hostile records, the server and
                               its clients of a build, a real rsyslogd
    noxtest.installed_tree     a build tree installed into a stage, and the
                               steps that build and run programs against it
    noxtest.tcp_peer           a TCP peer of the tests' own, which the fake
                               collectors of the forwarding checks stand on

How a script reaches it: CTest puts tests/support/python on PYTHONPATH for
every test (tests/CMakeLists.txt, the one place that sets it), and
scripts/demo and scripts/bench do the same for the demo and the benchmark
table. A script run by hand is started the same way:

    PYTHONPATH=tests/support/python python3 bench/logserver_file_bench.py

A new helper module goes into this folder, and a check imports it as
`from noxtest import <module>`, without editing sys.path. The one check that
needs more, the C interface check, shares the Python binding's test
(examples/python, shipped whole with the binding), whose folder CTest adds
to that test's PYTHONPATH (tests/capi/CMakeLists.txt).
"""
