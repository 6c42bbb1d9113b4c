"""Records per second through the log server into syslog collectors, beside
the same load into a file (--out), the anchor measured in the same run.

  python3 bench/logserver_syslog_bench.py [--clients 16] [--records 1000]

Every sink gets the same load: N client processes (log_send of the posix
build) sending M records each at once, each record over a connection of its
own as the library sends it. The time runs from the start of the clients
until the last record is counted at the sink: in the file, or in what a real
rsyslogd (Debian's package, on loopback with a configuration of its own)
wrote for each transport. Every record is counted by its content: lost,
doubled or cut records are reported, beside the drops that the server's own
LOG_DROPPED messages announced (its queue holds 10000 messages per
collector). The rate counts the records that arrived. The server's peak
resident memory is shown beside each rate.
"""
import argparse
import json
import os
import subprocess
import time

from noxtest import logserver_harness as h

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def file_messages(path):
    messages = []
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").split("\n"):
            at = line.find(" message=")
            if at >= 0:
                messages.append(line[at + 9:])
    return messages


def syslog_messages(rsyslog, transport):
    return [h.syslog_text(m) for m in rsyslog.received(transport) if m["msgid"] == "LOG_WRITE"]


def announced_drops(rsyslog, transport):
    """The counts that the server's LOG_DROPPED messages told."""
    return sum(int(h.parse_structured_data(m["sd"])[0][1]["dropped"])
               for m in rsyslog.received(transport) if m["msgid"] == "LOG_DROPPED")


def line_count(path):
    """Lines in the file so far: cheap enough to poll while the load runs."""
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def measure(target, name, args, sink, messages, announced, expected, clients, records):
    server = h.LogServer(target, args, name=name)
    senders = []
    start = time.monotonic()
    for k in range(clients):
        senders.append(subprocess.Popen(
            target.command("log_send", ["--count", str(records), "--size", "100", "c%d" % k]),
            env=target.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
    for sender in senders:
        sender.wait()
    # Until every record is there, or (UDP may lose) nothing came for 3 s.
    seen, last_change = 0, time.monotonic()
    elapsed = 0
    while time.monotonic() - last_change < 3:
        now = line_count(sink)
        if now != seen:
            seen, last_change = now, time.monotonic()
            elapsed = last_change - start
        if seen >= len(expected):
            break
        time.sleep(0.01)
    got = messages()
    peak = peak_memory_kib(server.proc.pid)
    server.stop()
    lost, doubled, foreign = h.tally(got, expected)
    arrived = len(expected) - lost
    return arrived / elapsed, peak, lost, announced(), doubled, foreign


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--records", type=int, default=1000)
    options = parser.parse_args()
    filler = "".join(chr(ord("a") + i % 26) for i in range(100))
    expected = set("[][log_send]c%d #%d %s" % (k, i, filler)
                   for k in range(options.clients) for i in range(1, options.records + 1))

    import tempfile
    import shutil
    work = tempfile.mkdtemp(prefix="nox-lb-")
    os.makedirs(os.path.join(work, "p"))
    target = h.Target("posix", os.path.join(ROOT, "build", "posix", "bin"), work)
    rsyslog = h.Rsyslog(work)
    results = []
    try:
        rsyslog.start(target.procs)
        out = os.path.join(work, "out.txt")
        results.append(("file (--out)",) + measure(
            target, "file", ["--out", out], out, lambda: file_messages(out), lambda: 0, expected,
            options.clients, options.records))
        for transport in ("tcp", "unix", "udp"):
            results.append(("rsyslog " + transport,) + measure(
                target, transport, ["--syslog", rsyslog.url(transport)],
                os.path.join(rsyslog.folder, transport + ".jsonl"),
                lambda: syslog_messages(rsyslog, transport),
                lambda: announced_drops(rsyslog, transport), expected, options.clients,
                options.records))
        rsyslog.stop(target.procs)
    finally:
        target.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    anchor = results[0][1]
    print("%d clients x %d records" % (options.clients, options.records))
    print("%-14s %12s %14s %13s %6s %10s %8s %8s" % (
        "sink", "records/s", "ratio to file", "peak RSS KiB", "lost", "announced", "doubled",
        "foreign"))
    for name, rate, peak, lost, announced, doubled, foreign in results:
        print("%-14s %12.0f %14.2f %13d %6d %10d %8d %8d" % (
            name, rate, rate / anchor, peak, lost, announced, doubled, foreign))


if __name__ == "__main__":
    main()
