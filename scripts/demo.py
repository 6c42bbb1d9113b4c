#!/usr/bin/env python3
"""The nox demo: the example CGI program fetchpage fetching a Japanese page
(Shift_JIS with half-width katakana) from a local upstream server through
nox::httpAccess and webfetch.dll, and writing it as utf-8, iso-2022-jp and
x-sjis, natively and under Wine; with the log server's lines for the calls.
Run by scripts/demo after the build."""
import os
import subprocess
import sys
import tempfile
import time

from noxtest import e2e

DEMO_CHARSETS = ("utf-8", "iso-2022-jp", "x-sjis")
PAGE = "/pages/" + e2e.SAMPLES[932][0]


def hex_bytes(data):
    return " ".join("%02x" % b for b in data)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def show_run(install, charset, pipe_dir):
    query = "path=%s&charset=%s" % (PAGE, charset)
    output = install.run_cgi(query, charset, {"NOX_PIPE_DIR": pipe_dir})
    head, body = e2e.split_cgi_output(output)
    codec = e2e.CHARSETS[charset][2]
    print("\n--- %s, charset=%s (ANSI code page %d)" % (
        "Wine" if install.target == "win32" else "POSIX", charset, e2e.CHARSETS[charset][0]))
    print("  GET fetchpage?" + query)
    for line in head:
        print("  header: " + line)
    text = e2e.sample_text_of(body.decode(codec, errors="replace"))
    print("  page text, decoded from %s:" % charset)
    for line in (text or body.decode(codec, errors="replace")).split("\n"):
        print("    " + line)
    kana_line = next((line for line in body.split(b"\n")
                      if "\u534a\u89d2" in line.decode(codec, "replace")), None)
    if kana_line is not None:
        print("  bytes of the half-width katakana line (%d):" % len(kana_line))
        for i in range(0, len(kana_line), 24):
            print("    " + hex_bytes(kana_line[i:i + 24]))
    return text == e2e.expected_text(charset)


def show_error(install, pipe_dir):
    query = "path=/pages/no-such-page.html&charset=utf-8"
    head, body = e2e.split_cgi_output(install.run_cgi(query, "utf-8", {"NOX_PIPE_DIR": pipe_dir}))
    print("\n--- %s, a page the upstream does not have" % (
        "Wine" if install.target == "win32" else "POSIX"))
    print("  GET fetchpage?" + query)
    for line in head:
        print("  header: " + line)
    print("  " + body.decode("ascii", "replace").split("<p>")[-1].split("</p>")[0])


def start_log_server(procs, target, log, pipe_dir):
    if target == "win32":
        args = [e2e.WINE_RUN, os.path.join(e2e.ROOT, "build", "win32", "bin", "logserver.exe")]
        env = e2e.wine_env()
    else:
        args = [os.path.join(e2e.ROOT, "build", "posix", "bin", "logserver")]
        env = dict(os.environ, NOX_PIPE_DIR=pipe_dir)
    # The server writes into its own copies of the two files; ours close.
    with open(log, "wb") as out, open(log + ".err", "wb") as err:
        p = procs.start(args, env=env, stdout=out, stderr=err)
    e2e.wait_for(lambda: b"listening" in read_bytes(log + ".err"), 30, "the log server")
    return p


def main():
    work = tempfile.mkdtemp(prefix="nox-demo.")
    pipe_dir = os.path.join(work, "pipes")
    os.makedirs(pipe_dir)
    targets = ["posix"]
    if os.path.exists(os.path.join(e2e.ROOT, "build", "win32", "bin", "fetchpage.exe")):
        targets.append("win32")
    procs = e2e.Processes()
    installs = []
    all_right = True
    try:
        pages = os.path.join(work, "pages")
        e2e.write_pages(pages)
        port = e2e.start_upstream(procs, work, pages)
        print("=== nox demo")
        print("upstream: http://127.0.0.1:%d/pages/ serving %s" % (
            port, ", ".join(sorted(os.listdir(pages)))))
        print("          %s is Japanese in Shift_JIS, with half-width katakana" % PAGE)
        if "win32" in targets:
            print("wine:     starting the prefix build/wineprefix (made on first use)")
            e2e.start_wine_services()
        servers = {}
        for target in targets:
            log = os.path.join(work, target + ".log")
            servers[target] = (start_log_server(procs, target, log, pipe_dir), log)
        print("log server: started for %s" % " and ".join(targets))
        for target in targets:
            install = e2e.Install(target, work, "127.0.0.1", port)
            installs.append(install)
            where = e2e.windows_path(install.folder) if target == "win32" else install.folder
            registry = "Wine's registry" if target == "win32" else install.registry_file
            print("%s: install folder %s, Local_Path in %s" % (target, where, registry))
        for install in installs:
            for charset in DEMO_CHARSETS:
                all_right = show_run(install, charset, pipe_dir) and all_right
            show_error(install, pipe_dir)
        time.sleep(0.5)  # the log server prints what has arrived
        for target in targets:
            process, log = servers[target]
            procs.stop(process)
            print("\n--- log server lines (%s)" % ("Wine" if target == "win32" else "POSIX"))
            # What the server said of itself, then the records.
            for path in (log + ".err", log):
                for line in read_bytes(path).decode("utf-8", "replace").splitlines():
                    print("  " + line)
    finally:
        for install in installs:
            try:
                install.unregister()
            except (OSError, subprocess.CalledProcessError):
                pass
        procs.stop_all()
        if "win32" in targets:
            e2e.stop_wine_services()
        subprocess.run(["rm", "-rf", work])
        if "win32" in targets:
            print("\ndemo: stopped the upstream server, the log servers and Wine's server;"
                  " removed Local_Path from Wine's registry and the work folder")
        else:
            print("\ndemo: stopped the upstream server and the log server; removed the work folder")
    print("""
To point the example at another upstream, edit fetchpage.ini beside the
program (the demo made one in its own cgi-bin folder for each target):
    upstream_host=intranet.example.com
    upstream_port=8080
The request then names only the path and the charset:
    fetchpage?path=/index.html&charset=utf-8""")
    if not all_right:
        print("\ndemo: a page did not come out as the sample's text")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
