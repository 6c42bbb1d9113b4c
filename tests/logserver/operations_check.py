"""The log server as an operator runs it on a POSIX system, checked from
outside with the tools that read what it writes:

- its manual page: the tree's logserver/logserver.8 is what the option table
  makes now, groff and man read it without a warning, and it names every
  option that --help names;
- --check-config: a table of configurations, each sound or faulty for one
  reason, with its exit code and message; it opens nothing for writing
  (strace watches), and an unwritable folder is caught for an ordinary user
  (setpriv drops root's rights);
- systemd's notification protocol on a socket of the test's (a path, and an
  abstract name): READY=1 once the pipe listens, RELOADING=1 with
  MONOTONIC_USEC and READY=1 around SIGHUP, STATUS= with the counters,
  STOPPING=1;
- the journal's priority prefixes when $JOURNAL_STREAM names standard error,
  and none when it names another file;
- the counters: SIGUSR1 and the stop each write one JSON line, read back
  with Python's json module, whose numbers match what the test sent: records
  written, refused by the level filter, malformed, a client too slow, a
  collector's full queue, the --out file's full disk (/dev/full).

  operations_check.py --target posix --bin BUILD/bin
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time

from noxtest import e2e as nox_e2e
from noxtest import logserver_harness as h

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def record(name, message, level=6):
    made = h.Record(name, "s", "[][a.exe]" + message, level=level)
    made.thread = 7
    return made


def check_manual_page(target):
    made = target.run("logserver_manual", [])
    h.check(made.returncode == 0, "logserver_manual: %r" % made.stderr)
    with open(os.path.join(SOURCE, "logserver", "logserver.8"), "rb") as f:
        h.check(f.read() == made.stdout,
                "logserver/logserver.8 is not what the option table makes: run "
                "build/posix/bin/logserver_manual > logserver/logserver.8")
    page = os.path.join(target.work, "logserver.8")
    with open(page, "wb") as f:
        f.write(made.stdout)
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    # groff's own warnings, and man's as lintian asks for them.
    for command in (["groff", "-man", "-ww", "-z", "-t", page],
                    ["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page]):
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60)
        h.check(done.returncode == 0 and not done.stderr,
                "%s: %r" % (command[0], done.stderr))
    rendered = subprocess.run(["man", "-l", page], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60).stdout.decode()
    rendered = re.sub(".\b", "", rendered)  # overstrike from a terminal-less man
    helped = target.run("logserver", ["--help"]).stdout.decode()
    options = sorted(set(re.findall(r"^  (--[a-z-]+)", helped, re.M)))
    h.check(len(options) > 15, "--help names its options: %r" % options)
    for option in options:
        h.check(re.search(r"^ {7}" + re.escape(option) + r"\b", rendered, re.M),
                "the manual page has no entry for %s" % option)
    for heading in ("SYNOPSIS", "OPTIONS", "SIGNALS", "ENVIRONMENT", "EXIT STATUS", "FILES"):
        h.check(re.search("^" + heading + "$", rendered, re.M), "no section " + heading)
    print("the manual page is current, lints clean and lists the %d options" % len(options))


def opened_for_writing(trace):
    """The files that an strace log of open calls shows opened for writing,
    but for the ThreadSanitizer runtime's own scratch file."""
    with open(trace) as f:
        return [l for l in f if re.search(r"open(at)?\(.*O_(WRONLY|RDWR|CREAT)", l)
                and "= -1" not in l and not re.search(r'"/tmp/tsan\.[^"]*"', l)]


def check_config(target):
    work = target.work
    folder = os.path.join(work, "conf")
    os.makedirs(os.path.join(folder, "sealed"))
    os.chmod(os.path.join(folder, "sealed"), 0o555)
    os.chmod(work, 0o711)  # an ordinary user may pass through to "sealed"
    existing = os.path.join(folder, "existing.log")
    with open(existing, "w") as f:
        f.write("a line\n")
    cases = [
        # (arguments, exit code, text in the output, as an ordinary user)
        (["--out", os.path.join(folder, "new.log")], 0, "the configuration is sound", False),
        (["--out", existing, "--pid-file", os.path.join(folder, "ls.pid"),
          "--syslog", "udp://127.0.0.1:514", "--syslog", "unix:/dev/log"], 0, "2 collectors",
         False),
        ([], 0, "is free", False),
        (["--out", os.path.join(folder, "missing", "x.log")], 2,
         "the folder %s of" % os.path.join(folder, "missing"), False),
        (["--out", folder], 2, "%s is a folder" % folder, False),
        (["--out", os.path.join(folder, "ok.log"), "--pid-file",
          os.path.join(folder, "nowhere", "ls.pid")], 2, "nowhere", False),
        (["--out", os.path.join(folder, "sealed", "x.log")], 2,
         "cannot create %s" % os.path.join(folder, "sealed", "x.log"), True),
        (["--syslog", "udp://127.0.0.1"], 2, "udp://127.0.0.1", False),
        (["--syslog", "ftp://host:21"], 2, "ftp://host:21", False),
        (["--min-level", "5", "--max-level", "3"], 2, "--min-level is above --max-level", False),
        (["--instances", "0x10"], 2, "not '0x10'", False),
    ]
    setpriv = shutil.which("setpriv")
    for args, code, text, as_user in cases:
        command = target.command("logserver", ["--check-config"] + args)
        if as_user:
            if os.getuid() != 0:
                pass  # an ordinary user already
            elif setpriv:
                command = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] + command
            else:
                print("setpriv is missing: %r not checked as an ordinary user" % args)
                continue
        done = subprocess.run(command, env=target.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        output = (done.stdout + done.stderr).decode()
        h.check(done.returncode == code and text in output,
                "--check-config %r: %d %r" % (args, done.returncode, output))
        h.check(output.startswith("logserver: "), "the reason's form: %r" % output)
        # Once more under strace, which LeakSanitizer cannot run beside.
        trace = os.path.join(work, "trace")
        env = dict(target.env, ASAN_OPTIONS=(target.env.get("ASAN_OPTIONS", "") +
                                             ":detect_leaks=0").lstrip(":"))
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat,creat",
                               "-o", trace] + command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        h.check(done.returncode == code, "--check-config %r under strace: %d" %
                (args, done.returncode))
        h.check(not opened_for_writing(trace),
                "--check-config %r opened for writing: %r" % (args, opened_for_writing(trace)))
    for name in ("new.log", "ls.pid", "ok.log"):
        h.check(not os.path.exists(os.path.join(folder, name)), "%s was made" % name)

    # The pipe taken by a running server.
    server = h.LogServer(target, [], name="check-config-pipe")
    done = target.run("logserver", ["--check-config"])
    output = (done.stdout + done.stderr).decode()
    h.check(done.returncode == 2 and "is already served by another process" in output,
            "--check-config beside a server: %d %r" % (done.returncode, output))
    server.stop()
    # The probe is no client: the server saw none.
    h.check(b"dropped a client" not in server.output(), "probe: %r" % server.output())
    print("--check-config: %d configurations and a taken pipe" % len(cases))


class Notifications:
    """A datagram socket that stands where systemd's notification socket
    would, at a path or under an abstract name."""

    def __init__(self, work, abstract):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if abstract:
            name = "nox-notify-%d-%d" % (os.getpid(), time.monotonic_ns())
            self.sock.bind("\0" + name)
            self.address = "@" + name
        else:
            self.address = os.path.join(work, "notify")
            self.sock.bind(self.address)
        self.messages = []

    def wait(self, predicate, what, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for message in self.messages:
                if predicate(message):
                    return message
            self.sock.settimeout(max(0.05, deadline - time.time()))
            try:
                self.messages.append(self.sock.recv(65536).decode())
            except socket.timeout:
                pass
        raise AssertionError("no notification %s in %r" % (what, self.messages))

    def close(self):
        self.sock.close()


def status_numbers(message):
    match = re.search(r"STATUS=(\d+) records received, (\d+) written, (\d+) filtered", message)
    return tuple(int(g) for g in match.groups()) if match else None


def check_notifications(target):
    for abstract in (False, True):
        notify = Notifications(target.work, abstract)
        target.env["NOTIFY_SOCKET"] = notify.address
        try:
            out = os.path.join(target.work, "notified.log")
            server = h.LogServer(target, ["--out", out], name="notify")
            notify.wait(lambda m: "READY=1" in m.split("\n"), "READY=1")
            target.send([record("n1", "one"), record("n2", "two")])
            notify.wait(lambda m: status_numbers(m) == (2, 2, 0), "STATUS= with 2 records")
            count = len(notify.messages)
            os.rename(out, out + ".1")
            server.proc.send_signal(signal.SIGHUP)
            reloading = notify.wait(lambda m: "RELOADING=1" in m, "RELOADING=1")
            stamp = re.search(r"^MONOTONIC_USEC=(\d+)$", reloading, re.M)
            h.check(stamp and abs(int(stamp.group(1)) / 1e6 - time.monotonic()) < 30,
                    "MONOTONIC_USEC beside RELOADING=1: %r" % reloading)
            at = notify.messages.index(reloading)
            h.check(at >= count, "RELOADING=1 came before the SIGHUP")
            notify.wait(lambda m: m == "READY=1" and notify.messages.index(m) > at,
                        "READY=1 after the reload")
            h.check(os.path.exists(out), "the reopened file")
            server.stop()
            notify.wait(lambda m: m == "STOPPING=1", "STOPPING=1")
        finally:
            del target.env["NOTIFY_SOCKET"]
            notify.close()
    print("systemd notifications: READY, STATUS, RELOADING/READY, STOPPING (path and abstract)")


def check_journal_prefixes(target):
    for matching in (True, False):
        path = os.path.join(target.work, "journal-%s.err" % matching)
        err = open(path, "wb")
        status = os.fstat(err.fileno())
        other = os.stat(target.work)
        stream = (status if matching else other)
        env = dict(target.env, JOURNAL_STREAM="%d:%d" % (stream.st_dev, stream.st_ino))
        proc = target.procs.start(target.command("logserver", ["--max-level", "4"]), env=env,
                                  stdout=subprocess.DEVNULL, stderr=err)
        nox_e2e.wait_for(lambda: b"listening on" in open(path, "rb").read(), 30, "listening")
        target.send([record("kept", "x", level=3)])
        raw = os.path.join(target.work, "malformed.bin")
        with open(raw, "wb") as f:
            f.write("LOG_WRITE\tnot a number\0".encode("utf-16-le"))
        target.run("log_send_raw", [raw])
        nox_e2e.wait_for(lambda: b"malformed" in open(path, "rb").read(), 30, "the warning")
        target.procs.stop(proc, signal.SIGTERM, wait=15)
        err.close()
        lines = open(path, "rb").read().decode().splitlines()
        # Each kind of message with its priority (info 6, warning 4).
        for part, prefix in (("logserver: listening on", "<6>"),
                             ("logserver: skipped a malformed record", "<4>"),
                             ('{"event":"stopped"', "<6>"), ("logserver: stopped", "<6>")):
            found = [l for l in lines if part in l]
            want = (prefix if matching else "") + part
            h.check(len(found) == 1 and found[0].startswith(want),
                    "JOURNAL_STREAM %s: %r not at the start of %r" %
                    ("matching" if matching else "elsewhere", want, lines))
    print("journal priority prefixes when JOURNAL_STREAM names standard error, none otherwise")


def json_lines(text):
    return [json.loads(l) for l in text.decode().splitlines() if l.startswith("{")]


def check_counters(target):
    # A collector that is not there: its queue of one fills at once.
    port = h.free_port(socket.SOCK_STREAM)
    server = h.LogServer(target, ["--out", "/dev/full", "--hold", "10", "--max-level", "5",
                                  "--syslog", "tcp://127.0.0.1:%d" % port, "--syslog-queue", "1"],
                         name="counters")
    target.send([record("k%d" % k, "kept %d" % k, level=4) for k in range(4)])
    target.send([record("f%d" % k, "filtered", level=6) for k in range(3)])
    raw = os.path.join(target.work, "malformed.bin")
    with open(raw, "wb") as f:
        f.write("NOT_A_RECORD\0".encode("utf-16-le"))
    target.run("log_send_raw", [raw])
    # A client that starts a record and never ends it.
    slow = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    slow.connect(os.path.join(target.work, "p", "Log_ServerNamePipe"))
    slow.send("LOG_WRITE\t1".encode("utf-16-le"))
    nox_e2e.wait_for(lambda: b"not complete" in server.output(), 30, "the slow client's drop")
    slow.close()

    server.proc.send_signal(signal.SIGUSR1)
    nox_e2e.wait_for(lambda: json_lines(server.output()), 30, "the counters' line")
    asked = json_lines(server.output())[0]
    code = server.stop()
    h.check(code == 0, "exit code %r" % code)
    final = json_lines(server.output())[-1]
    h.check(len(json_lines(server.output())) == 2, "one line each: %r" % server.output())
    h.check(asked["event"] == "counters" and final["event"] == "stopped", "events")
    for line in (asked, final):
        h.check(line["received"] == 8 and line["written"] == 4 and line["filtered"] == 3,
                "received, written, filtered: %r" % line)
        h.check(line["dropped"] == {"queue_full": 0, "disk_full": 0, "oversized": 0,
                                    "client_too_slow": 1, "malformed": 1, "refused": 0},
                "dropped: %r" % line["dropped"])
        h.check(line["clients"]["served"] == 9 and line["clients"]["dropped"] == 1,
                "clients: %r" % line["clients"])
        outputs = {o["output"]: o for o in line["outputs"]}
        h.check(set(outputs) == {"file /dev/full", "syslog tcp://127.0.0.1:%d" % port,
                                 "standard output"},
                "outputs: %r" % outputs)
        out = outputs["standard output"]
        h.check(out["taken"] == 4 and sum(out["dropped"].values()) == 0 and
                out["queue_unit"] == "bytes", "standard output: %r" % out)
        h.check(line["pending_bytes"]["peak"] > 0, "pending bytes: %r" % line["pending_bytes"])
        disk = outputs["file /dev/full"]
        h.check(disk["dropped"]["disk_full"] == 4 and disk["taken"] == 0 and
                disk["queue_unit"] == "bytes", "the full disk: %r" % disk)
        queue = outputs["syslog tcp://127.0.0.1:%d" % port]
        h.check(queue["dropped"]["queue_full"] == 3 and queue["queued"] == 1 and
                queue["queue_unit"] == "messages", "the collector's queue: %r" % queue)
    h.check(final["clients"]["connected"] == 0, "connected at the end: %r" % final)
    print("counters on SIGUSR1 and at the stop: %s" % json.dumps(final))


def run(target):
    check_manual_page(target)
    check_config(target)
    check_notifications(target)
    check_journal_prefixes(target)
    check_counters(target)


if __name__ == "__main__":
    h.main(run)
