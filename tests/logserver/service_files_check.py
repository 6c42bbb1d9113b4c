"""The log server's systemd unit and logrotate snippet (packaging/) as the
package installs them, read by the tools that use them: `systemd-analyze
verify` finds no fault in the unit, and logrotate reads the snippet without
an error. The unit is verified as shipped, but for the paths of its two
programs, which point into this build (the package's /usr/bin/logserver is
not installed here). Ends with 77 (skipped) where systemd-analyze is missing
or cannot run.
"""
import argparse
import grp
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")
SKIPPED = 77


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def verify_unit(bin_dir, work):
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("SKIP: systemd-analyze is not installed; the unit is not verified")
        sys.exit(SKIPPED)
    with open(os.path.join(PACKAGING, "nox-logserver.service")) as f:
        unit = f.read()
    for program in ("/usr/bin/logserver", "/bin/kill"):
        if program not in unit:
            fail("the unit does not run %s" % program)
    unit = unit.replace("/usr/bin/logserver", os.path.join(os.path.abspath(bin_dir), "logserver"))
    path = os.path.join(work, "nox-logserver.service")
    with open(path, "w") as f:
        f.write(unit)
    # The manual page that the unit names (man:logserver(8)), as the package
    # installs it; systemd-analyze asks man for it.
    manual = os.path.join(work, "man", "man8")
    os.makedirs(manual)
    shutil.copy(os.path.join(PACKAGING, "..", "logserver", "logserver.8"), manual)
    env = dict(os.environ, MANPATH=os.path.join(work, "man"))
    done = subprocess.run([analyze, "verify", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60, cwd=work, env=env)
    output = done.stdout.decode("utf-8", "replace")
    print(output, end="")
    if re.search(r"Failed to (initialize|connect|set up)|Cannot (determine|open)", output) and \
            "nox-logserver" not in output:
        print("SKIP: systemd-analyze cannot run here: " + output.strip())
        sys.exit(SKIPPED)
    # Every message names our unit or one it depends on; any is a fault.
    if done.returncode != 0 or output.strip():
        fail("systemd-analyze verify: %r" % output)
    print("systemd-analyze verify: no fault in nox-logserver.service")


def read_logrotate_snippet(work):
    logrotate = shutil.which("logrotate") or "/usr/sbin/logrotate"
    if not os.path.exists(logrotate):
        fail("logrotate is missing: run scripts/install-deps")
    with open(os.path.join(PACKAGING, "nox-logserver.logrotate")) as f:
        snippet = f.read()
    # The file and user as here; the rest as shipped.
    os.makedirs(os.path.join(work, "log"))
    log = os.path.join(work, "log", "logserver.log")
    with open(log, "w") as f:
        f.write("a line\n")
    user = pwd.getpwuid(os.getuid()).pw_name
    group = grp.getgrgid(os.getgid()).gr_name
    snippet = snippet.replace("/var/log/nox/logserver.log", log)
    snippet = snippet.replace("su nox-logserver nox-logserver", "su %s %s" % (user, group))
    path = os.path.join(work, "logrotate.conf")
    with open(path, "w") as f:
        f.write(snippet)
    done = subprocess.run([logrotate, "--debug", "--force", "-s", os.path.join(work, "state"),
                           path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    output = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0 or "error:" in output:
        fail("logrotate: %s" % output)
    for expected in ("rotating pattern: %s" % log, "running postrotate script"):
        if expected not in output:
            fail("logrotate did not say %r:\n%s" % (expected, output))
    print("logrotate reads the snippet and would run its postrotate script")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nox-unit-")
    try:
        read_logrotate_snippet(work)
        verify_unit(options.bin, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
