"""The log server's --out file while clients send at full speed: rotated by
Debian's logrotate (a configuration and state file of the test's own, its
`postrotate` script telling the server to reopen: SIGHUP natively,
`logserver.exe --reopen` under Wine), and rotated by the server itself with
--max-bytes. Every line is counted by its content across all the files: none
may be lost, doubled or cut, and with --max-bytes no file grows past the
limit.
"""
import glob
import os
import re
import subprocess
import time

from noxtest import logserver_harness as h

FILLER = "".join(chr(ord("a") + i % 26) for i in range(100))
LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ process=\d+ (user=\d+ )?thread=\d+ level=6 "
                  r"source=\.\\log_send line=1 message=\[\]\[log_send(?:\.exe)?\](c\d+ #\d+ " + FILLER + ")$")


def all_files(path):
    return [path] + sorted(glob.glob(path + ".*"))


def count_lines_of(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def count_lines(path):
    """The lines written so far, across the file and its rotated copies; a
    copy that the server rotates away while this counts is passed over (the
    count is only a progress check: check_files counts at the end)."""
    total = 0
    for p in all_files(path):
        try:
            total += count_lines_of(p)
        except FileNotFoundError:
            pass
    return total


def check_files(path, clients, records, max_bytes=None):
    """Counts the lines of every file by content; fails on a lost, doubled,
    cut or foreign line. Returns the number of files."""
    expected = set("c%d #%d %s" % (k, i, FILLER)
                   for k in range(clients) for i in range(1, records + 1))
    seen = {}
    files = [p for p in all_files(path) if os.path.exists(p)]
    for p in files:
        data = open(p, "rb").read()
        h.check(data == b"" or data.endswith(b"\n"), "%s ends inside a line" % p)
        if max_bytes is not None:
            first = data.find(b"\n") + 1
            h.check(len(data) <= max_bytes or first == len(data),
                    "%s holds %d bytes, more than %d" % (p, len(data), max_bytes))
        for line in data.decode("utf-8").split("\n")[:-1]:
            match = LINE.match(line)
            h.check(match is not None, "%s: a cut or foreign line: %r" % (p, line[:200]))
            seen[match.group(2)] = seen.get(match.group(2), 0) + 1
    lost = len(expected - set(seen))
    doubled = sum(n - 1 for n in seen.values())
    foreign = len(set(seen) - expected)
    print("%d files, %d lines: %d lost, %d doubled, %d foreign" % (
        len(files), sum(seen.values()), lost, doubled, foreign))
    h.check(lost == 0 and doubled == 0 and foreign == 0, "lines lost or doubled")
    return len(files)


def wait_for_lines(path, count, server):
    h.nox_e2e.wait_for(lambda: count_lines(path) >= count, 120,
                       "%d lines in %s: %r" % (count, path, server.output()[-2000:]))


def check_logrotate(target, clients, records, rotations):
    folder = os.path.join(target.work, "lr")
    os.makedirs(folder)
    path = os.path.join(folder, "nox.log")
    server = h.LogServer(target, ["--out", target.path(path)], name="logrotate")
    if target.kind == "posix":
        postrotate = "kill -HUP %d" % server.proc.pid
    else:
        postrotate = "env WINEPREFIX='%s' WINEDEBUG=-all '%s' '%s' --reopen" % (
            target.env["WINEPREFIX"], h.nox_e2e.WINE_RUN, os.path.join(target.bin, "logserver.exe"))
    config = os.path.join(folder, "logrotate.conf")
    with open(config, "w") as f:
        # The service's own snippet has the same form (packaging/).
        f.write('''%s {
    rotate 1000
    missingok
    nocompress
    nocreate
    sharedscripts
    postrotate
        %s
    endscript
}
''' % (path, postrotate))
    state = os.path.join(folder, "logrotate.state")
    # One wave of clients for each rotation, started before it: a wave
    # outlasts the one rotation that it must, however slowly the machine
    # runs the rotations (a single load for all of them ran out on a loaded
    # machine before the last).
    senders = []
    for rotation in range(1, rotations + 1):
        senders += h.start_clients(target, clients, records, first=(rotation - 1) * clients)
        h.nox_e2e.wait_for(lambda: os.path.exists(path) and count_lines_of(path) > 0, 60,
                           "lines before rotation %d: %r" % (rotation, server.output()[-2000:]))
        done = subprocess.run(["/usr/sbin/logrotate", "-f", "-s", state, config],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        h.check(done.returncode == 0, "logrotate: %r" % done.stdout)
        # The next rotation finds the file that this one's reopen made.
        h.nox_e2e.wait_for(lambda: server.output().count(b"reopened ") == rotation, 60,
                           "reopen %d: %r" % (rotation, server.output()[-2000:]))
    for sender in senders:
        h.check(sender.wait(timeout=300) == 0, "a client's records were not all let through")
    wait_for_lines(path, clients * records * rotations, server)
    reopened = server.output().count(b"reopened ")
    h.check(reopened == rotations, "reopened %d times for %d rotations: %r" % (
        reopened, rotations, server.output()[-2000:]))
    stopped = server.stop()
    if target.kind == "posix":
        h.check(stopped == 0, "the server ended with %r" % stopped)
    files = check_files(path, clients * rotations, records)
    sizes = [count_lines_of(p) for p in all_files(path)]
    print("lines per file, newest first: %r" % sizes)
    h.check(all(sizes), "a rotation found no new lines: the load ended too soon")
    print("logrotate: %d rotations, %d files, no line lost" % (rotations, files))


def check_size_rotation(target, clients, records):
    folder = os.path.join(target.work, "size")
    os.makedirs(folder)
    path = os.path.join(folder, "nox.log")
    max_bytes = 50000
    server = h.LogServer(target, ["--out", target.path(path), "--max-bytes", str(max_bytes),
                                  "--keep", "1000"], name="size")
    senders = h.start_clients(target, clients, records)
    for sender in senders:
        h.check(sender.wait(timeout=300) == 0, "a client's records were not all let through")
    wait_for_lines(path, clients * records, server)
    server.stop()
    files = check_files(path, clients, records, max_bytes)
    h.check(files >= clients * records * 200 // max_bytes, "only %d files" % files)
    print("--max-bytes: %d files, no line lost or cut" % files)

    # With --keep 2 the oldest lines go: FILE, FILE.1, FILE.2 and no more.
    folder = os.path.join(target.work, "keep")
    os.makedirs(folder)
    path = os.path.join(folder, "nox.log")
    server = h.LogServer(target, ["--out", target.path(path), "--max-bytes", "2000",
                                  "--keep", "2"], name="keep")
    h.check(h.start_clients(target, 1, 100)[0].wait(timeout=120) == 0, "the client failed")
    # Standard output gets each batch of lines just before the file.
    h.nox_e2e.wait_for(lambda: server.output().count(b" message=") == 100, 60, "100 lines")
    time.sleep(0.5)
    server.stop()
    h.check(sorted(os.listdir(folder)) == ["nox.log", "nox.log.1", "nox.log.2"],
            "files: %r" % sorted(os.listdir(folder)))
    # What is left is the newest lines, in the order the server wrote them:
    # the order of its standard output, which gets the same lines in the
    # same order (one client's records may arrive out of order, since each
    # comes over a connection of its own).
    def numbers(lines):
        return [int(LINE.match(l).group(2).split()[1][1:]) for l in lines]
    kept = numbers(l for p in (path + ".2", path + ".1", path)
                   for l in open(p).read().split("\n")[:-1])
    written = numbers(l for l in server.output().decode("utf-8").split("\n")
                      if " message=" in l)
    h.check(0 < len(kept) < 100 and len(written) == 100 and kept == written[-len(kept):],
            "the newest lines: %r of %r" % (kept, written))


def run(target):
    if target.kind == "posix":
        check_logrotate(target, clients=8, records=4000, rotations=5)
        check_size_rotation(target, clients=8, records=2000)
    else:
        check_logrotate(target, clients=4, records=600, rotations=3)
        check_size_rotation(target, clients=4, records=300)


if __name__ == "__main__":
    h.main(run)
