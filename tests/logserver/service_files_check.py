"""The log server's systemd unit and logrotate snippet (packaging/) as the
package installs them, read by the tools that use them: `systemd-analyze
verify` finds no fault in the unit, and logrotate reads the snippet without
an error. The unit is verified as shipped, but for the paths of its two
programs, which point into this build (the package's /usr/bin/logserver is
not installed here).

Then logrotate rotates a running server's file for real, with the snippet's
postrotate script as shipped but for its paths, in its three branches:
without systemd through the server's --pid-file; under systemd through
`systemctl kill` (no systemd runs here: a systemctl of the test's stands in,
records its command line and signals the server as systemd would); and with
neither, where it only says so. Each time the server's next lines go to the
new file and the rotated one keeps the earlier ones.

Ends with 77 (skipped) where systemd-analyze is missing or cannot run (after
the rotations).
"""
import argparse
import grp
import signal
import time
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
    # What the server's notifications and the operator's options need.
    for line in ("Type=notify", "NotifyAccess=main", "EnvironmentFile=-/etc/default/nox-logserver",
                 "ExecStart=/usr/bin/logserver --out /var/log/nox/logserver.log $LOGSERVER_OPTS"):
        if not re.search("^" + re.escape(line) + "$", unit, re.M):
            fail("the unit has no line %r" % line)
    unit = unit.replace("/usr/bin/logserver", os.path.join(os.path.abspath(bin_dir), "logserver"))
    path = os.path.join(work, "nox-logserver.service")
    with open(path, "w") as f:
        f.write(unit)
    # The unit's Documentation= names the manual page, which the package
    # installs: here it is the tree's, found through MANPATH.
    man8 = os.path.join(work, "man", "man8")
    os.makedirs(man8)
    shutil.copy(os.path.join(PACKAGING, "..", "logserver", "logserver.8"), man8)
    done = subprocess.run([analyze, "verify", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60, cwd=work,
                          env=dict(os.environ, MANPATH=os.path.join(work, "man")))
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


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [l for l in f.read().split(b"\n") if l]


def wait_for(predicate, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def rotate_running_server(bin_dir, work):
    logrotate = shutil.which("logrotate") or "/usr/sbin/logrotate"
    with open(os.path.join(PACKAGING, "nox-logserver.logrotate")) as f:
        shipped = f.read()
    for path in ("/var/log/nox/logserver.log", "/run/nox/logserver.pid", "/run/systemd/system"):
        if path not in shipped:
            fail("the snippet does not name %s" % path)
    user = pwd.getpwuid(os.getuid()).pw_name
    group = grp.getgrgid(os.getgid()).gr_name
    for branch in ("pid file", "systemd", "neither"):
        folder = os.path.join(work, branch.replace(" ", "-"))
        os.makedirs(os.path.join(folder, "log"))
        os.makedirs(os.path.join(folder, "pipe"))
        os.makedirs(os.path.join(folder, "tools"))
        log = os.path.join(folder, "log", "logserver.log")
        pid_file = os.path.join(folder, "logserver.pid")
        booted = os.path.join(folder, "systemd-system")  # stands for /run/systemd/system
        called = os.path.join(folder, "systemctl.calls")
        if branch == "systemd":
            os.makedirs(booted)
        snippet = shipped.replace("/var/log/nox/logserver.log", log)
        snippet = snippet.replace("su nox-logserver nox-logserver", "su %s %s" % (user, group))
        snippet = snippet.replace("/run/systemd/system", booted)
        # Under systemd and with neither, the server writes no pid file the
        # script could find.
        snippet = snippet.replace("/run/nox/logserver.pid",
                                  pid_file if branch == "pid file" else pid_file + ".absent")
        conf = os.path.join(folder, "logrotate.conf")
        with open(conf, "w") as f:
            f.write(snippet)
        systemctl = os.path.join(folder, "tools", "systemctl")
        with open(systemctl, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> %s\n' % called +
                    'case "$*" in *kill*) kill -HUP "$(cat %s)";; esac\n' % pid_file)
        os.chmod(systemctl, 0o755)
        env = dict(os.environ, NOX_PIPE_DIR=os.path.join(folder, "pipe"),
                   PATH=os.path.join(folder, "tools") + os.pathsep + os.environ["PATH"])
        server = subprocess.Popen([os.path.join(bin_dir, "logserver"), "--out", log,
                                   "--pid-file", pid_file], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: os.path.exists(pid_file), "the pid file")
            with open(pid_file) as f:
                if f.read() != "%d\n" % server.pid:
                    fail("the pid file does not hold %d" % server.pid)
            send = [os.path.join(bin_dir, "log_send"), "--count", "3", "before"]
            subprocess.run(send, env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)
            wait_for(lambda: len(lines_of(log)) == 3, "the first lines")
            done = subprocess.run([logrotate, "--force", "-s", os.path.join(folder, "state"),
                                   conf], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60)
            output = done.stdout.decode("utf-8", "replace")
            if done.returncode != 0:
                fail("logrotate (%s): %s" % (branch, output))
            if len(lines_of(log + ".1")) != 3:
                fail("%s: the rotated file: %r" % (branch, lines_of(log + ".1")))
            if branch == "neither":
                if "no running server to reopen its file" not in output or os.path.exists(log):
                    fail("with neither, postrotate: %r" % output)
                server.send_signal(signal.SIGHUP)  # what an operator would do then
            wait_for(lambda: os.path.exists(log), "the reopened file (%s)" % branch)
            subprocess.run([os.path.join(bin_dir, "log_send"), "--count", "2", "after"], env=env,
                           check=True, timeout=60, stdout=subprocess.DEVNULL)
            wait_for(lambda: len(lines_of(log)) == 2, "the lines in the new file (%s)" % branch)
            calls = open(called).read() if os.path.exists(called) else ""
            expected = ("-q is-active nox-logserver.service\n"
                        "kill --kill-whom=main --signal=HUP nox-logserver.service\n"
                        if branch == "systemd" else "")
            if calls != expected:
                fail("%s: systemctl was called as %r" % (branch, calls))
        finally:
            server.send_signal(signal.SIGTERM)
            server.wait(15)
        if server.returncode != 0 or os.path.exists(pid_file):
            fail("%s: exit %d, pid file left: %s" % (branch, server.returncode,
                                                     os.path.exists(pid_file)))
        print("logrotate rotated a running server's file (%s)" % branch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nox-unit-")
    try:
        read_logrotate_snippet(work)
        rotate_running_server(os.path.abspath(options.bin), work)
        verify_unit(options.bin, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
