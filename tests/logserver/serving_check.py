"""The log server's serving core from outside: a standard output that nobody
reads stops neither --out nor the clients, and its dropped lines are
reported; the peak memory stays below half the shipped unit's MemoryMax
under 256 clients of the library's largest messages, under 1024 clients
and (POSIX) under 256 clients that write records of 1 MiB around the
library; and (POSIX) a lack of descriptors (RLIMIT_NOFILE) is reported
once, with its cause, and once more when accepting works again."""
import os
import resource
import signal
import socket
import subprocess
import time

from noxtest import logserver_harness as h

# The shipped unit's MemoryMax (packaging/nox-logserver.service), in KiB; the
# bound asserted is half of it.
MEMORY_MAX_KIB = 512 * 1024
# The filler that log_send is asked for; the library cuts each message to
# its 4095 characters.
LARGE_FILLER = 520000
# The largest record the server takes, in bytes with its terminator; a raw
# client's filler that keeps within it; and the size of each packet it writes
# (a packet of the pipe's socket must fit its send buffer).
RAW_RECORD_MAX = 1024 * 1024
RAW_FILLER = 524000
RAW_PACKET = 64 * 1024
# How many such clients: fewer than the default --memory-budget (64 MiB)
# holds, so that none waits; under a sanitizer fewer still, so that the
# slower server completes each record within its deadline (2 s). The bound
# on the peak: what the clients wrote and 40 MiB for the rest of the server
# (a server that copies each record at every stage needs several MiB for
# each client).
RAW_CLIENTS = 32
RAW_CLIENTS_SANITIZED = 8
RAW_ALLOWANCE_KIB = 40 * 1024


def start_server(target, args, name, stdout, limit_files=None):
    err = os.path.join(target.work, name + ".err")
    def limit():
        if limit_files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))
    proc = target.procs.start(target.command("logserver", args), env=target.env, stdout=stdout,
                              stderr=open(err, "wb"), preexec_fn=limit if limit_files else None)
    h.nox_e2e.wait_for(lambda: b"listening on" in open(err, "rb").read() or
                       proc.poll() is not None, 60, "the log server to listen")
    h.check(proc.poll() is None, "the log server ended: %r" % open(err, "rb").read())
    return proc, err


def stop_server(target, proc):
    sig = signal.SIGTERM if target.kind == "posix" else signal.SIGKILL
    target.procs.stop(proc, sig, wait=20)
    return proc.returncode


def line_count(path):
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def send(target, args, timeout=120, processes=1):
    """Runs `processes` log_send processes with `args` at once; the worst
    exit code. (A 32-bit process has no room for 1024 threads' stacks.)"""
    senders = [subprocess.Popen(target.command("log_send", args), env=target.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL) for _ in range(processes)]
    return max(s.wait(timeout=timeout) for s in senders)


def stuck_standard_output(target):
    out = os.path.join(target.work, "stuck.txt")
    # Standard output is a pipe that nobody reads.
    reader, writer = os.pipe()
    proc, err = start_server(target, ["--out", target.path(out)], "stuck", writer)
    os.close(writer)
    records = 6000  # about 6.6 MB of lines: past the pipe and the hold
    started = time.monotonic()
    h.check(send(target, ["--count", str(records), "--size", "1000", "stuck"]) == 0,
            "the client's records were dropped at its gate")
    sent_in = time.monotonic() - started
    h.nox_e2e.wait_for(lambda: line_count(out) >= records, 60,
                       "%d lines in --out (has %d)" % (records, line_count(out)))
    h.nox_e2e.wait_for(lambda: b"standard output does not take lines" in open(err, "rb").read(),
                       10, "the report of the dropped lines")
    code = stop_server(target, proc)
    os.close(reader)
    said = open(err, "rb").read()
    if target.kind == "posix":
        h.check(code == 0, "exit %r after a stop: %r" % (code, said[-2000:]))
        h.check(b"lines were dropped" in said, "no count of the dropped lines: %r" % said[-2000:])
    print("stuck standard output: %d records in --out, sent in %.1f s" % (records, sent_in))


def peak_memory(target, name, server_args, send_args, records, processes=1):
    out = os.path.join(target.work, name + ".txt")
    proc, err = start_server(target, ["--out", target.path(out)] + server_args, name,
                             subprocess.DEVNULL)
    h.check(send(target, send_args, timeout=300, processes=processes) == 0,
            "%s: records dropped at the gate" % name)
    try:
        h.nox_e2e.wait_for(lambda: line_count(out) >= records, 120,
                           "%s: %d lines (has %d)" % (name, records, line_count(out)))
    except RuntimeError as failure:
        # What the server said tells a dropped client from a lost record.
        raise RuntimeError("%s (has %d); the server said: %r" %
                           (failure, line_count(out), open(err, "rb").read()[-3000:]))
    peak = h.peak_kib(h.program_pid(target, proc, "logserver"))
    stop_server(target, proc)
    os.remove(out)
    h.check(0 < peak < MEMORY_MAX_KIB // 2,
            "%s: peak RSS %d KiB, not below half of MemoryMax" % (name, peak))
    print("%s: peak RSS %d KiB" % (name, peak))


def write_raw_record(path, record, ready, go):
    """A client process of its own: connects to the pipe's socket at `path`
    and writes `record` but for its terminator in packets of RAW_PACKET
    bytes, says so on the pipe `ready`, waits until the pipe `go` is closed,
    then ends the record. Its exit status is 0 when every byte went."""
    child = os.fork()
    if child:
        return child
    status = 1
    try:
        os.close(go[1])
        with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
            s.connect(path)
            view = memoryview(record)[:-2]
            for at in range(0, len(view), RAW_PACKET):
                s.sendall(view[at:at + RAW_PACKET])
            os.write(ready[1], b"r")
            os.read(go[0], 1)
            s.sendall(record[-2:])
        status = 0
    finally:
        os._exit(status)


def raw_large_records(target):
    """Client processes that write one record each of nearly the largest
    size the server takes (1 MiB), all at once and in pieces, as a program
    that goes around the library's cut of its messages may: every record is
    printed whole, and the server's peak memory stays within what they wrote
    and a fixed allowance. Each record's end waits until every client has
    written the rest of its record. (POSIX: the clients speak to the pipe's socket
    themselves. Not measured under a sanitizer, whose shadow memory and
    quarantine grow with the program's.)"""
    sanitized = h.sanitized(target)
    clients = RAW_CLIENTS_SANITIZED if sanitized else RAW_CLIENTS
    out = os.path.join(target.work, "raw-large.txt")
    proc, err = start_server(target, ["--out", out], "raw-large", subprocess.DEVNULL)
    path = os.path.join(target.env["NOX_PIPE_DIR"], "Log_ServerNamePipe")
    filler = "x" * RAW_FILLER
    records = []
    for number in range(clients):
        record = h.Record("raw", "s", "[][raw.exe]raw %d %s" % (number, filler))
        record.thread = 5000 + number
        records.append(record.pipe_bytes())
    h.check(len(records[-1]) <= RAW_RECORD_MAX, "the record is too large")
    # Every record waits for its end at once, as many slow writers' would.
    ready, go = os.pipe(), os.pipe()
    writers = [write_raw_record(path, record, ready, go) for record in records]
    waiting = 0
    while waiting < clients:
        said = os.read(ready[0], clients)
        if not said:
            break
        waiting += len(said)
    os.close(go[1])
    failed = sum(1 for pid in writers if os.waitpid(pid, 0)[1] != 0)
    for end in (ready[0], ready[1], go[0]):
        os.close(end)
    h.check(failed == 0, "%d clients could not write their record; the server said: %r" % (
        failed, open(err, "rb").read()[-3000:]))
    try:
        h.nox_e2e.wait_for(lambda: line_count(out) >= clients, 120,
                           "%d lines (has %d)" % (clients, line_count(out)))
    except RuntimeError as failure:
        raise RuntimeError("%s; the server said: %r" % (failure, open(err, "rb").read()[-3000:]))
    peak = h.peak_kib(h.program_pid(target, proc, "logserver"))
    stop_server(target, proc)
    with open(out, "rb") as f:
        whole = sum(1 for line in f if line.rstrip(b"\n").endswith(b"x" * 1000))
    os.remove(out)
    h.check(whole == clients, "%d of %d records printed whole" % (whole, clients))
    bound = clients * RAW_RECORD_MAX // 1024 + RAW_ALLOWANCE_KIB
    if not sanitized:
        h.check(0 < peak < bound, "%d clients of 1 MiB records: peak RSS %d KiB, not below %d KiB" %
                (clients, peak, bound))
    print("%d clients of 1 MiB records written at once: peak RSS %d KiB" % (clients, peak))


def out_of_descriptors(target):
    out = os.path.join(target.work, "files.txt")
    proc, err = start_server(target, ["--out", out], "files", subprocess.DEVNULL, limit_files=24)
    path = os.path.join(target.env["NOX_PIPE_DIR"], "Log_ServerNamePipe")
    held = []
    for _ in range(40):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect(path)
        held.append(s)
    time.sleep(1.5)  # several tries of the accept, all failing
    for s in held:
        s.close()
    h.check(send(target, ["after"]) == 0, "the record after the outage was dropped")
    h.nox_e2e.wait_for(lambda: line_count(out) >= 1, 20, "the record after the outage")
    stop_server(target, proc)
    said = open(err, "rb").read().decode("utf-8", "replace")
    failures = [line for line in said.splitlines() if "waiting for clients failed" in line]
    h.check(len(failures) == 1, "the outage reported %d times: %r" % (len(failures), said))
    h.check("Too many open files" in failures[0] and "accept" in failures[0],
            "no cause: %r" % failures[0])
    h.check("works again" in said, "the end of the outage not reported: %r" % said)
    print("out of descriptors: %s" % failures[0])


def run(target):
    stuck_standard_output(target)
    peak_memory(target, "large records", [],
                ["--threads", "256", "--count", "2", "--size", str(LARGE_FILLER), "large"], 512)
    # Each record is a connection of its own. Under Wine the one wineserver
    # takes about 340 connections a second from 1024 racing threads, so that
    # 5 records each would keep a thread's open waiting past the client's
    # 20 s for a busy pipe (it then gives up and says so); there the 1024
    # clients send one record each, all at once.
    per_client = 5 if target.kind == "posix" else 1
    peak_memory(target, "1024 clients", ["--instances", "1024"],
                ["--threads", "256", "--count", str(per_client), "many"], 1024 * per_client,
                processes=4)
    if target.kind == "posix":
        raw_large_records(target)
        out_of_descriptors(target)


if __name__ == "__main__":
    h.main(run)
