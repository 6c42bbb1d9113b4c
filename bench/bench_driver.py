#!/usr/bin/env python3
"""The benchmark table of `make bench` (run by scripts/bench after the build).

Starts a local lighttpd with the benchmark's pages and CGI programs and the
log server when a row needs it, runs nox_bench (and under Wine nox_bench.exe
and nox_bench_fresh.exe), which time each workload of nox beside its anchor in
interleaved rounds in one process, measures fetchpage end to end against a C
CGI program under a bounded load, adds the converter rows of charset_bench,
and prints one table: workload, nox, anchor, ratio, goal. Ratios are "higher
is better for nox" (the anchor's time over nox's, nox's rate over the
anchor's), except where the goal says otherwise.

  bench_driver.py [--no-wine] [--no-charset]
"""
import argparse
import http.client
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from noxtest import e2e

import logserver_bench  # beside this script

# The benchmark trees of `make bench` (presets posix-bench, win32-bench).
POSIX_BIN = os.path.join(e2e.ROOT, "build", "posix-bench", "bin")
WIN32_BIN = os.path.join(e2e.ROOT, "build", "win32-bench", "bin")

SMALL_PAGE = "page1k.html"      # the fetch rows
E2E_PAGE = "page20k.html"       # fetchpage end to end
LARGE_PAGE = "big.bin"          # peak memory; no zero byte, so nox sees it whole
LARGE_SIZE = 64 * 1024 * 1024

# End to end: concurrent clients, requests per round, rounds per program.
E2E_CONCURRENCY = 8
E2E_REQUESTS = 240
E2E_ROUNDS = 5
PEAK_SAMPLES = 3

# The rows of the table, in order, keyed by (target, row key): the workload,
# the anchor, and the goal as (text, kind, bound). Kinds: "ratio" - the ratio
# at least the bound; "size" - nox's figure (a multiple of the response's
# size) at most the bound; "share" - the anchor's time (the reload) below the
# bound as a share of nox's.
ROWS = [
    (("posix", "fetch"), "One fetch, native, 1 KiB page (local lighttpd)",
     "libcurl GET into a new file, then read into the heap", (">= 0.8", "ratio", 0.8)),
    (("win32", "fetch"), "One fetch under Wine, WinHTTP already loaded",
     "bare WinHTTP GET to a file, read, delete", (">= 0.7", "ratio", 0.7)),
    (("posix", "cfetch"), "nox_fetch (nox.h), native, 1 KiB page",
     "nox::httpAccess of the same page", (">= 0.98", "ratio", 0.98)),
    (("win32", "cfetch"), "nox_fetch (nox.h) under Wine, 1 KiB page",
     "nox::httpAccess of the same page", (">= 0.98", "ratio", 0.98)),
    (("win32", "fresh"), "One fetch under Wine, in a process that has not loaded WinHTTP",
     "LoadLibrary, GetProcAddress and FreeLibrary of webfetch.dll alone",
     ("the reload gone (< 10% of the fetch)", "share", 0.1)),
    (("posix", "log"), "One log record, native",
     "blocking connect, send, close on the same socket", (">= 0.9", "ratio", 0.9)),
    (("win32", "log"), "One log record, Wine", "CreateFileW, WriteFile, CloseHandle",
     (">= 0.95", "ratio", 0.95)),
    (("posix", "dropped"), "A debugLog dropped while no server runs, native",
     "a no-op call through a pointer", (">= 0.5", "ratio", 0.5)),
    (("win32", "dropped"), "A debugLog dropped while no server runs, Wine",
     "a no-op call through a pointer", (">= 0.5", "ratio", 0.5)),
    (("posix", "e2e"), "fetchpage under lighttpd, 20 KiB page, concurrency %d" % E2E_CONCURRENCY,
     "a C CGI program doing the same fetch with libcurl", (">= 0.9", "ratio", 0.9)),
    (("posix", "peak"), "Peak memory of a 64 MiB response, native", "libcurl into memory",
     ("<= 1.05 x size", "size", 1.05)),
] + [
    ((target, "serve%d" % clients),
     "Log server into --out, %d client%s, %s" % (clients, "" if clients == 1 else "s", where),
     "bare receiver on the same pipe (logserver_floor)", (">= 0.8", "ratio", 0.8))
    for target, where in (("posix", "native"), ("win32", "Wine"))
    for clients in logserver_bench.CLIENTS
] + [
    ((target, key), "Log server's peak RSS, %s, %s" % (what, where),
     "half the unit's MemoryMax", ("below", "below", 1.0))
    for target, where in (("posix", "native"), ("win32", "Wine"))
    for key, what in (("peak-large", "256 clients x 4095-character messages"),
                      ("peak-many", "1024 clients"))
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_pages(folder):
    os.makedirs(folder, exist_ok=True)
    line = b"<p>nox benchmark page, plain ASCII text for every charset.</p>\n"
    for name, size in ((SMALL_PAGE, 1024), (E2E_PAGE, 20 * 1024)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write((line * (size // len(line) + 1))[:size])
    with open(os.path.join(folder, LARGE_PAGE), "wb") as f:
        block = b"0123456789abcdef" * 65536
        for _ in range(LARGE_SIZE // len(block)):
            f.write(block)


def start_lighttpd(procs, work, pages, cgi_bin, env_for_cgi, port):
    """lighttpd on 127.0.0.1:`port`: the pages at the root, the programs of
    `cgi_bin` under /cgi-bin/ with `env_for_cgi` in their environment."""
    conf = os.path.join(work, "lighttpd.conf")
    settings = ", ".join('"%s" => "%s"' % item for item in sorted(env_for_cgi.items()))
    with open(conf, "w") as f:
        f.write('server.modules += ("mod_alias", "mod_cgi", "mod_setenv")\n'
                'server.document-root = "%s"\n'
                'server.bind = "127.0.0.1"\n'
                'server.port = %d\n'
                'server.errorlog = "%s"\n'
                'server.max-keep-alive-requests = 0\n'
                'alias.url = ("/cgi-bin/" => "%s/")\n'
                '$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }\n'
                'setenv.add-environment = (%s)\n'
                % (pages, port, os.path.join(work, "lighttpd.err"), cgi_bin, settings))
    procs.start(["lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)

    def up():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    e2e.wait_for(up, 15, "lighttpd")


def run_rows(command, env, attempts=3):
    """Runs a benchmark program; its "row" lines as {key: (nox, anchor, unit)}
    and its "sample" lines as {key: value}. A program that fails is run
    again, up to `attempts` runs in all: under Wine, a process that frees
    webfetch.dll after each fetch crashes now and then in WinHTTP's resolver
    thread, whose code went with the library."""
    for attempt in range(1, attempts + 1):
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        rows, samples = {}, {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split("\t")
            if fields[0] == "row" and len(fields) == 5:
                rows[fields[1]] = (float(fields[2]), float(fields[3]), fields[4])
            elif fields[0] == "sample" and len(fields) == 3:
                samples[fields[1]] = float(fields[2])
        if done.returncode == 0:
            return rows, samples
        said = done.stderr.decode("utf-8", "replace").strip().splitlines()
        sys.stderr.write("bench: %s failed (run %d of %d, status %d): %s\n" % (
            " ".join(os.path.basename(c) for c in command), attempt, attempts, done.returncode,
            said[0] if said else "no message"))
    return {}, {}


def start_log_server(procs, target, work, env):
    err = os.path.join(work, target + "-logserver.err")
    if target == "win32":
        args = [e2e.WINE_RUN, os.path.join(WIN32_BIN, "logserver.exe")]
    else:
        args = [os.path.join(POSIX_BIN, "logserver")]
    p = procs.start(args, env=env, stdout=subprocess.DEVNULL, stderr=open(err, "wb"))
    e2e.wait_for(lambda: b"listening" in open(err, "rb").read(), 30, "the log server")
    return p


def load_round(port, program, query):
    """E2E_REQUESTS GETs of the CGI program from E2E_CONCURRENCY clients;
    requests per second."""
    left = [E2E_REQUESTS]
    lock = threading.Lock()
    errors = []

    def client():
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            try:
                connection.request("GET", "/cgi-bin/%s?%s" % (program, query))
                reply = connection.getresponse()
                body = reply.read()
                if reply.status != 200 or len(body) < 20 * 1024:
                    errors.append("%s: status %d, %d bytes" % (program, reply.status, len(body)))
            finally:
                connection.close()
    threads = [threading.Thread(target=client) for _ in range(E2E_CONCURRENCY)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    if errors:
        raise RuntimeError(errors[0])
    return E2E_REQUESTS / elapsed


def end_to_end(port):
    query = "path=/%s&charset=utf-8" % E2E_PAGE
    rates = {"fetchpage": [], "curl_cgi": []}
    load_round(port, "fetchpage", query)  # warm the page cache and the loader
    load_round(port, "curl_cgi", query)
    for r in range(E2E_ROUNDS):
        order = ("fetchpage", "curl_cgi") if r % 2 == 0 else ("curl_cgi", "fetchpage")
        for program in order:
            rates[program].append(load_round(port, program, query))
    return statistics.median(rates["fetchpage"]), statistics.median(rates["curl_cgi"])


def system_calls_per_record(bench, env, work):
    """(nox, anchor): the system calls of one log record, from an strace of
    `nox_bench log-calls`, whose phases getppid marks; None without strace."""
    if not shutil.which("strace"):
        return None
    trace = os.path.join(work, "log-calls.trace")
    _, samples = run_rows(["strace", "-o", trace, bench, "log-calls"], env)
    if "log-records" not in samples or not os.path.exists(trace):
        return None
    phases = [[]]
    with open(trace) as f:
        for line in f:
            name = line.split("(", 1)[0]
            if name == "getppid":
                phases.append([])
            elif name.isidentifier():
                phases[-1].append(name)
    if len(phases) < 4:
        return None
    records = samples["log-records"]
    return len(phases[1]) / records, len(phases[2]) / records


def native_rows(procs, work, port, pipes, no_server):
    """The native rows. The log rows run with the log server on `pipes`; the
    others with none (`no_server` is an empty pipe folder), so that the
    fetch's own log line is dropped at the gate and the fetch is measured
    alone."""
    results = {}
    bench = os.path.join(POSIX_BIN, "nox_bench")
    env = dict(os.environ, NOX_REGISTRY_FILE=os.path.join(work, "bench-registry.reg"),
               NOX_ANSI_CODEPAGE="1252", LC_ALL="C.UTF-8", NOX_PIPE_DIR=no_server,
               WEBFETCH_MAX_BODY_BYTES=str(2 * LARGE_SIZE))
    server = start_log_server(procs, "posix", work, dict(env, NOX_PIPE_DIR=pipes))
    rows, _ = run_rows([bench, "log"], dict(env, NOX_PIPE_DIR=pipes))
    calls = system_calls_per_record(bench, dict(env, NOX_PIPE_DIR=pipes), work)
    procs.stop(server)
    if "log" in rows and calls:
        rows["log"] = rows["log"] + (calls,)
    results.update(rows)
    for mode in (["dropped"], ["fetch", str(port)], ["cfetch", str(port)]):
        rows, _ = run_rows([bench] + mode, env)
        results.update(rows)
    peaks = {"nox": [], "curl": []}
    for _ in range(PEAK_SAMPLES):
        for side in ("nox", "curl"):
            _, samples = run_rows([bench, "peak", side, str(port)], env)
            if "peak-" + side in samples:
                peaks[side].append(samples["peak-" + side])
    if peaks["nox"] and peaks["curl"]:
        results["peak"] = (statistics.median(peaks["nox"]), statistics.median(peaks["curl"]),
                           "x size")
    noxrate, anchorrate = end_to_end(port)
    results["e2e"] = (noxrate, anchorrate, "req/s")
    serving = os.path.join(work, "serving-posix")
    os.makedirs(serving)
    results.update(logserver_bench.serving_rows("posix", POSIX_BIN, serving))
    return results


def wine_rows(procs, work, port):
    """The rows under Wine, with the log server running for the log row only,
    as natively."""
    results = {}
    env = e2e.wine_env({"LC_ALL": "C.UTF-8"})
    e2e.start_wine_services()
    try:
        server = start_log_server(procs, "win32", work, env)
        rows, _ = run_rows([e2e.WINE_RUN, os.path.join(WIN32_BIN, "nox_bench.exe"), "log"], env)
        procs.stop(server)
        results.update(rows)
        for command in (["nox_bench.exe", "dropped"], ["nox_bench.exe", "fetch", str(port)],
                        ["nox_bench.exe", "cfetch", str(port)],
                        ["nox_bench_fresh.exe", str(port)]):
            rows, _ = run_rows([e2e.WINE_RUN, os.path.join(WIN32_BIN, command[0])] + command[1:],
                               env)
            results.update(rows)
        serving = os.path.join(work, "serving-win32")
        os.makedirs(serving)
        results.update(logserver_bench.serving_rows("win32", WIN32_BIN, serving))
    finally:
        e2e.stop_wine_services()
    return results


# charset_bench's anchors for a path "<charset>/<form>[/<insertion size>]",
# by preference: its benchmark name and its text in the table.
CHARSET_ANCHORS = {"icu": "ICU", "nkf": "nkf", "iconv": "iconv"}


def charset_rows(work):
    """charset_bench's figures: a row per path, the converter against the
    first anchor of CHARSET_ANCHORS that the benchmark has for it (the goal
    >= 0.8 at 16-byte insertions, >= 1.0 otherwise), and the detail lines
    printed after the table."""
    out = os.path.join(work, "charset_bench.json")
    done = subprocess.run([os.path.join(POSIX_BIN, "charset_bench"), "--benchmark_format=json",
                           "--benchmark_out=" + out, "--benchmark_out_format=json",
                           "--benchmark_min_time=0.1"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0 or not os.path.exists(out):
        sys.stderr.write("bench: charset_bench failed\n")
        return [], []
    runs = json.load(open(out))["benchmarks"]
    for r in runs:
        if r.get("error_occurred"):
            sys.stderr.write("bench: %s: %s\n" % (r["name"], r.get("error_message")))
    rate = {r["name"]: r["bytes_per_second"] / 1e6 for r in runs if "bytes_per_second" in r}
    allocs = {r["name"]: r.get("allocs_per_insertion", 0) for r in runs}
    paths = [n.split("/", 1)[1] for n in rate if n.startswith("converter/")]
    rows, detail = [], []
    for p in paths:
        conv = rate["converter/" + p]
        anchor = next((a for a in CHARSET_ANCHORS if a + "/" + p in rate), None)
        if anchor:
            ratio = conv / rate[anchor + "/" + p]
            goal = 0.8 if p.rsplit("/", 1)[-1] in ("16", "16B") else 1.0
            rows.append(("Conversion, %s (POSIX)" % p, "%.1f MB/s" % conv,
                         "%s: %.1f MB/s" % (CHARSET_ANCHORS[anchor], rate[anchor + "/" + p]),
                         ratio, ">= %.1f" % goal, round(ratio, 2) >= goal))
        put, write = rate.get("put_baseline/" + p), rate.get("write_baseline/" + p)
        ic = rate.get("iconv/" + p)
        detail.append("%-20s %15.1f %10s %11s %11s %13s %15s %17.2f" % (
            p, conv, "%.1f" % put if put else "-", "%.1f" % write if write else "-",
            "%.1f" % ic if ic else "-", "%.2f" % (conv / put) if put else "-",
            "%.2f" % (conv / write) if write else "-", allocs.get("converter/" + p, 0)))
    return rows, detail


def figure(value, unit):
    if unit == "x size":
        return "%.2f x size" % value
    if unit in ("req/s", "rec/s"):
        return "%.0f %s" % (value, unit)
    if unit == "MiB":
        return "%.1f MiB" % value
    if unit == "us" and value >= 1000:
        return "%.3g ms" % (value / 1000)
    return "%.3g %s" % (value, "µs" if unit == "us" else unit)


def table_rows(results):
    rows = []
    for (target, key), workload, anchor_text, (goal, kind, bound) in ROWS:
        if (target, key) not in results:
            continue
        nox, anchor, unit = results[(target, key)][:3]
        calls = results[(target, key)][3] if len(results[(target, key)]) > 3 else None
        if kind == "share":
            share = anchor / nox if nox else 0
            ratio_text = "the reload is %.0f%% of the fetch" % (100 * share)
            met = share < bound
            rows.append((workload, figure(nox, unit), "%s: %s" % (anchor_text, figure(anchor, unit)),
                         ratio_text, goal, met))
            continue
        if kind == "size":
            ratio = anchor / nox if nox else 0
            met = nox <= bound
        elif kind == "below":
            ratio = anchor / nox if nox else 0
            met = nox < anchor
        elif unit in ("req/s", "rec/s"):
            ratio = nox / anchor if anchor else 0
            met = round(ratio, 2) >= bound  # as the table shows it
        else:
            ratio = anchor / nox if nox else 0
            met = round(ratio, 2) >= bound
        nox_text, anchor_figure = figure(nox, unit), figure(anchor, unit)
        if calls:
            nox_text += "; %.0f system calls" % calls[0]
            anchor_figure += "; %.0f calls" % calls[1]
        rows.append((workload, nox_text, "%s: %s" % (anchor_text, anchor_figure), ratio, goal,
                     met))
    return rows


def print_table(rows):
    header = ("Workload", "nox", "Anchor", "nox / anchor", "Goal", "Met")
    cells = [header] + [(w, n, a, r if isinstance(r, str) else "%.2f" % r, g,
                         "yes" if m else "no") for w, n, a, r, g, m in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    for i, row in enumerate(cells):
        print(" | ".join(c.ljust(widths[j]) for j, c in enumerate(row)).rstrip())
        if i == 0:
            print("-+-".join("-" * w for w in widths))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-wine", action="store_true")
    parser.add_argument("--no-charset", action="store_true")
    args = parser.parse_args()
    wine = not args.no_wine and os.path.exists(os.path.join(WIN32_BIN, "nox_bench.exe"))

    work = tempfile.mkdtemp(prefix="nox-bench.")
    procs = e2e.Processes()
    results = {}
    try:
        pages = os.path.join(work, "pages")
        write_pages(pages)
        pipes = os.path.join(work, "pipes")
        no_server = os.path.join(work, "no-server")
        os.makedirs(pipes)
        os.makedirs(no_server)
        # The end-to-end install: fetchpage in a cgi-bin folder, pointed at
        # the same lighttpd, which serves the pages and runs the programs.
        port = free_port()
        install = e2e.Install("posix", work, "127.0.0.1", port, tree="posix-bench")
        shutil.copy(os.path.join(POSIX_BIN, "curl_cgi"), install.cgi_bin)
        cgi_env = {"NOX_REGISTRY_FILE": install.registry_file, "NOX_PIPE_DIR": no_server,
                   "NOX_ANSI_CODEPAGE": "1252", "LC_ALL": "C.UTF-8",
                   "BENCH_UPSTREAM_PORT": str(port),
                   "BENCH_CGI_TEMP": os.path.join(install.folder, "Temp")}
        start_lighttpd(procs, work, pages, install.cgi_bin, cgi_env, port)
        print("bench: native rows", file=sys.stderr, flush=True)
        for key, value in native_rows(procs, work, port, pipes, no_server).items():
            results[("posix", key)] = value
        if wine:
            print("bench: Wine rows", file=sys.stderr, flush=True)
            for key, value in wine_rows(procs, work, port).items():
                results[("win32", key)] = value
        charset, detail = ([], []) if args.no_charset else charset_rows(work)
    finally:
        procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    rows = table_rows(results) + charset
    print_table(rows)
    if detail:
        print("\nConverter paths in detail (MB/s; put: one put per output byte into the same "
              "stream, write: one write per insertion):")
        print("%-20s %15s %10s %11s %11s %13s %15s %17s" % (
            "path", "converter MB/s", "put MB/s", "write MB/s", "iconv MB/s", "ratio to put",
            "ratio to write", "allocs/insertion"))
        for line in detail:
            print(line)
    missing = [workload for (target, key), workload, _, _ in ROWS
               if (target, key) not in results and (target == "posix" or wine)]
    if missing:
        print("\nbench: no figure for: " + "; ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
