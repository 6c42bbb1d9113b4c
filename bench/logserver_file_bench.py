"""Records per second through the log server into its --out file and into a
real rsyslogd, beside the bare floor measured in the same run: one thread
that accepts, receives and counts on the same pipe (logserver_floor; its
clients are the threads of one log_send process, see logserver_bench.py).

  python3 bench/logserver_file_bench.py [--clients 64] [--records 1000] [--runs 3]

N client processes (log_send of the posix build) send M records each at
once, each record over a connection of its own as the library sends it. The
time runs from the start of the clients until the last record arrived: as the
floor itself tells, or when the file (or what rsyslogd wrote) last grew. Every
record is counted by its content at the end: lost, doubled or cut records are
reported. The server's peak resident memory (VmHWM) is shown beside each
rate, with the floor's. The goal: into the file at least 0.8 times the
floor's rate. Each figure is the median of the runs.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import logserver_bench  # beside this script
from logserver_syslog_bench import file_messages, peak_memory_kib, syslog_messages
from noxtest import logserver_harness as h

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

GOAL = 0.8


def wait_clients(senders):
    failed = sum(1 for s in senders if s.wait(timeout=600) != 0)
    if failed:
        print("warning: %d clients had records dropped by the log client's gate" % failed)


def last_growth(path, start, quiet=1.0):
    """When `path` last grew, after it stayed the same for `quiet` seconds;
    seconds since `start`."""
    size, changed = -1, time.monotonic()
    while time.monotonic() - changed < quiet:
        now = os.path.getsize(path) if os.path.exists(path) else 0
        if now != size:
            size, changed = now, time.monotonic()
        time.sleep(0.005)
    return changed - start


def measure_floor(target, clients, records):
    # The bare receiver, fed by one client process of `clients` threads.
    rate = logserver_bench.floor_rate(target, clients, records)
    return {"rate": rate, "peak": 0, "lost": 0, "doubled": 0, "foreign": 0}


def measure_server(target, name, args, sink, messages, expected, clients, records):
    server = h.LogServer(target, args, name=name)
    start = time.monotonic()
    wait_clients(h.start_clients(target, clients, records))
    elapsed = last_growth(sink, start)
    peak = peak_memory_kib(server.proc.pid)
    server.stop()
    lost, doubled, foreign = h.tally(messages(), expected)
    arrived = len(expected) - lost
    return {"rate": arrived / elapsed, "peak": peak, "lost": lost, "doubled": doubled,
            "foreign": foreign}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--records", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "posix", "bin"))
    options = parser.parse_args()
    filler = "".join(chr(ord("a") + i % 26) for i in range(100))
    expected = set("[][log_send]c%d #%d %s" % (k, i, filler)
                   for k in range(options.clients) for i in range(1, options.records + 1))
    clients, records = options.clients, options.records

    work = tempfile.mkdtemp(prefix="nox-lf-")
    os.makedirs(os.path.join(work, "p"))
    target = h.Target("posix", options.bin, work)
    rsyslog = h.Rsyslog(work)
    sinks = ["floor (receive only)", "file (--out)", "rsyslog tcp", "rsyslog unix"]
    results = {name: [] for name in sinks}
    try:
        rsyslog.start(target.procs)
        for run in range(options.runs):
            results[sinks[0]].append(measure_floor(target, clients, records))
            out = os.path.join(work, "out-%d.txt" % run)
            results[sinks[1]].append(measure_server(
                target, "file", ["--out", out], out, lambda: file_messages(out), expected,
                clients, records))
            os.remove(out)
            for transport in ("tcp", "unix"):
                sink = os.path.join(rsyslog.folder, transport + ".jsonl")
                if os.path.exists(sink):
                    os.remove(sink)
                    rsyslog.proc.send_signal(1)  # rsyslogd reopens its files on SIGHUP
                    time.sleep(0.5)
                results["rsyslog " + transport].append(measure_server(
                    target, transport, ["--syslog", rsyslog.url(transport)], sink,
                    lambda: syslog_messages(rsyslog, transport), expected, clients, records))
        rsyslog.stop(target.procs)
    finally:
        target.stop_all()
        shutil.rmtree(work, ignore_errors=True)

    floor = statistics.median(r["rate"] for r in results[sinks[0]])
    print("%d clients x %d records, median of %d runs" % (clients, records, options.runs))
    print("%-22s %12s %15s %13s %6s %8s %8s" % (
        "sink", "records/s", "ratio to floor", "peak RSS KiB", "lost", "doubled", "foreign"))
    for name in sinks:
        runs = results[name]
        rate = statistics.median(r["rate"] for r in runs)
        print("%-22s %12.0f %15.2f %13d %6d %8d %8d" % (
            name, rate, rate / floor, max(r["peak"] for r in runs), sum(r["lost"] for r in runs),
            sum(r["doubled"] for r in runs), sum(r["foreign"] for r in runs)))
    file_ratio = statistics.median(r["rate"] for r in results[sinks[1]]) / floor
    print("goal: file at least %.1fx the floor: %s (%.2fx)" % (
        GOAL, "met" if file_ratio >= GOAL else "MISSED", file_ratio))


if __name__ == "__main__":
    main()
