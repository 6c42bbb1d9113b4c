"""The log server's JSON lines, read back with Python's json module: every
record of the hostile-input table gives one line that parses, holding each
field as the client sent it; the whole output is ASCII and stays one line per
record for a reader that splits lines as Unicode does. Then the level filter,
and option values that the server must refuse."""
import json
import os
import socket
import sys

from noxtest import logserver_harness as h


def check_lines(target, records, sender_pid, data):
    text = data.decode("ascii")  # every character beyond ASCII is escaped
    lines = text.splitlines()  # splits at U+2028, NEL and the like too
    h.check(len(lines) == len(records), "%d lines for %d records" % (len(lines), len(records)))
    by_thread = {r.thread: r for r in records}
    host = None
    for line in lines:
        got = json.loads(line)
        record = by_thread.pop(got["thread"])
        what = record.name
        expected_keys = ["time", "pid"] + (["claimed_pid"] if "claimed_pid" in got else []) + \
            (["uid"] if "uid" in got else []) + \
            ["thread", "level", "source", "line", "message", "host"]
        h.check(list(got) == expected_keys, "%s: keys %r" % (what, list(got)))
        h.check(got["time"] == record.iso_time(), "%s: time %r" % (what, got["time"]))
        # Verified by the system where the server can tell, else as claimed.
        if "claimed_pid" in got:
            h.check(got["claimed_pid"] == record.pid and got["pid"] == sender_pid,
                    "%s: pid %r claimed %r" % (what, got["pid"], got["claimed_pid"]))
        else:
            h.check(got["pid"] == record.pid, "%s: pid %r" % (what, got["pid"]))
        if "uid" in got:
            h.check(target.kind == "posix" and got["uid"] == os.getuid(), "%s: uid" % what)
        for field, value in (("level", record.level), ("line", record.line),
                             ("source", record.source_text()),
                             ("message", record.message_text())):
            h.check(got[field] == value, "%s: %s %r, expected %r" % (
                what, field, str(got[field])[:200], str(value)[:200]))
        host = host or got["host"]
        h.check(got["host"] == host and host, "%s: host %r" % (what, got["host"]))
    if target.kind == "posix":
        h.check(host == socket.gethostname(), "host %r" % host)
    h.check(not by_thread, "records missing: %r" % sorted(by_thread))


def read_when(path, predicate, what):
    def ready():
        return os.path.exists(path) and predicate(open(path, "rb").read())
    h.nox_e2e.wait_for(ready, 60, what)
    return open(path, "rb").read()


def run(target):
    records = h.hostile_records()
    out = os.path.join(target.work, "lines.jsonl")
    server = h.LogServer(target, ["--format", "json", "--out", target.path(out)])
    sender_pid = target.send(records)
    data = read_when(out, lambda d: d.count(b"\n") >= len(records), "every JSON line")
    # Standard output carries the same lines.
    h.nox_e2e.wait_for(lambda: server.output().count(b'{"time"') >= len(records), 30,
                       "the lines on standard output")
    server.stop()
    check_lines(target, records, sender_pid, data)
    print("json: %d hostile records, one parsed line each" % len(records))

    # The level filter: levels 2 to 5 kept, the rest goes nowhere.
    out = os.path.join(target.work, "filtered.jsonl")
    server = h.LogServer(target, ["--format", "json", "--min-level", "2", "--max-level", "5",
                                  "--out", target.path(out)], name="filtered")
    target.send(records)
    kept = [r for r in records if 2 <= r.level <= 5]
    marker = h.Record("marker", "s", "[][a.exe]marker", level=5)
    marker.thread = 99999
    target.send([marker])
    data = read_when(out, lambda d: b'"thread":99999' in d, "the filtered lines")
    server.stop()
    got = sorted(json.loads(line)["level"] for line in data.decode("ascii").splitlines())
    h.check(got == sorted([r.level for r in kept] + [5]), "filtered levels %r" % got)
    print("filter: levels %r kept of %d records" % (got, len(records) + 1))

    # Values the server refuses, with a message, before it serves anything.
    refused = [
        ["--format", "xml"],
        ["--syslog", "http://127.0.0.1:514"],
        ["--syslog", "udp://127.0.0.1"],
        ["--syslog", "tcp://127.0.0.1:0"],
        ["--syslog", "tcp://127.0.0.1:65536"],
        ["--syslog", "tcp://:514"],
        ["--syslog", "udp://[::1:514"],
        ["--syslog", "unix:"],
        ["--facility", "local8"],
        ["--facility", "24"],
        ["--min-level", "1x"],
        ["--max-level", "2147483648"],
        ["--min-level", "5", "--max-level", "4"],
        # Checked when the options are read, so also for a task.
        ["--install-service", "--min-level", "5", "--max-level", "4"],
        ["--syslog-queue", "0"],
    ]
    if target.kind == "win32":
        refused.append(["--syslog", "unix:/dev/log"])
    for args in refused:
        done = target.run("logserver", args, timeout=60)
        h.check(done.returncode == 2 and b"usage" in done.stderr,
                "%r: exit %d, %r" % (args, done.returncode, done.stderr))
    print("options: %d bad values refused" % len(refused))


if __name__ == "__main__":
    h.main(run)
