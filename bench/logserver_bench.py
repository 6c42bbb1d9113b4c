"""The log server's rows of `make bench`: records per second through the
server into its --out file beside the bare floor (logserver_floor: one
thread that accepts, receives and counts, on the same pipe) at 1, 8, 64 and
256 clients, and the server's peak resident memory under the library's
largest messages and under many clients beside half the shipped unit's
MemoryMax.

The clients are the threads of one log_send process, each sending its
records through debugLog, one connection per record as the library does. A
rate runs from the first record's arrival to the last's, as the sink sees
them: the floor tells when it took its first record and ends at the last; the
server's file is watched for its first and its last line. Floor and server
take turns, RUNS times; each figure is the median.

  python3 bench/logserver_bench.py [posix|win32]   (prints the rows)
"""
import os
import statistics
import subprocess
import sys
import time

from noxtest import logserver_harness as h

CLIENTS = (1, 8, 64, 256)
RECORDS = {"posix": 20000, "win32": 4000}  # per row, all clients together
RUNS = 3
# The shipped unit's MemoryMax (packaging/nox-logserver.service), in MiB;
# the goal is a peak below half of it.
MEMORY_MAX_MIB = 512
# The filler that log_send is asked for; the library cuts each message to
# its 4095 characters, so the row "peak-large" measures its largest messages.
LARGE_FILLER = 520000


# The most client threads in one log_send process: a 32-bit process has no
# room for the stacks of many more.
THREADS_PER_PROCESS = 256


class Senders:
    """`clients` client threads in log_send processes of at most
    THREADS_PER_PROCESS threads each."""

    def __init__(self, target, clients, per_client, size):
        self.procs = []
        while clients > 0:
            threads = min(clients, THREADS_PER_PROCESS)
            clients -= threads
            self.procs.append(subprocess.Popen(
                target.command("log_send", ["--threads", str(threads), "--count",
                                            str(per_client), "--size", str(size), "c"]),
                env=target.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))

    def wait(self, timeout):
        return max(p.wait(timeout=timeout) for p in self.procs)


def send(target, clients, per_client, size):
    return Senders(target, clients, per_client, size)


def floor_rate(target, clients, per_client):
    expected = clients * per_client
    floor = subprocess.Popen(target.command("logserver_floor", ["--expect", str(expected)]),
                             env=target.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    time.sleep(1.0 if target.kind == "win32" else 0.2)
    sender = send(target, clients, per_client, 100)
    first_line = floor.stdout.readline()
    start = time.monotonic()
    rest = floor.stdout.read()
    end = time.monotonic()
    floor.wait(timeout=120)
    sender.wait(timeout=120)
    got = int(rest.split()[1]) if first_line.strip() == b"first" and rest.split() else 0
    return (got - 1) / (end - start) if got > 1 and end > start else 0.0


def watch_lines(path, expected, quiet=5.0):
    """When the file got its first line and when its last (or the count it
    stopped at): (first, last, lines)."""
    first = last = None
    lines, offset = 0, 0
    changed = time.monotonic()
    while lines < expected and time.monotonic() - changed < quiet:
        try:
            with open(path, "rb") as f:
                f.seek(offset)
                chunk = f.read()
        except OSError:
            chunk = b""
        now = time.monotonic()
        if chunk:
            offset += len(chunk)
            found = chunk.count(b"\n")
            if found:
                lines += found
                first = first or now
                last = now
                changed = now
        else:
            time.sleep(0.001)
    return first, last, lines


def server_run(target, name, args, clients, per_client, size):
    out = os.path.join(target.work, name + ".txt")
    if os.path.exists(out):
        os.remove(out)
    server = h.LogServer(target, ["--out", target.path(out)] + args, name=name)
    sender = send(target, clients, per_client, size)
    first, last, lines = watch_lines(out, clients * per_client)
    sender.wait(timeout=300)
    peak = h.peak_kib(h.program_pid(target, server.proc, "logserver"))
    server.stop()
    os.remove(out)
    rate = (lines - 1) / (last - first) if first and last and last > first and lines > 1 else 0.0
    return rate, peak, lines


def serving_rows(kind, bin_dir, work):
    """{row key: (server, floor, unit)} for bench_driver's table."""
    os.makedirs(os.path.join(work, "p"), exist_ok=True)
    target = h.Target(kind, bin_dir, work)
    rows = {}
    try:
        for clients in CLIENTS:
            per_client = max(1, RECORDS[kind] // clients)
            floors, servers = [], []
            for run in range(RUNS):
                floors.append(floor_rate(target, clients, per_client))
                servers.append(server_run(target, "rate", [], clients, per_client, 100)[0])
            rows["serve%d" % clients] = (statistics.median(servers), statistics.median(floors),
                                         "rec/s")
        half = MEMORY_MAX_MIB / 2
        _, peak, _ = server_run(target, "large", [], 256, 2, LARGE_FILLER)
        rows["peak-large"] = (peak / 1024.0, half, "MiB")
        _, peak, _ = server_run(target, "many", ["--instances", "1024"], 1024, 4, 100)
        rows["peak-many"] = (peak / 1024.0, half, "MiB")
    finally:
        target.stop_all()
    return rows


if __name__ == "__main__":
    import tempfile
    kind = sys.argv[1] if len(sys.argv) > 1 else "posix"
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", kind, "bin")
    folder = tempfile.mkdtemp(prefix="nox-lsb.")
    for key, value in serving_rows(kind, root, folder).items():
        print(key, "%.1f %.1f %s" % value)
