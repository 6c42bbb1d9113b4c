#!/usr/bin/env python3
"""The browser check: lighttpd serves the example CGI program fetchpage
(natively, and under Wine when the win32 target is built), and headless
Chromium loads its page in each of the eight charsets. For each charset the
upstream serves the sample page of the code page the CGI program runs under
(ISO-2022-JP and UTF-8 come from the Shift_JIS sample); the text in the
browser's DOM must equal the sample's text, with '?' where us-ascii has no
character. A screenshot of the Japanese page of each target is kept in the
work folder (under build/).

  browser_check.py WORK_FOLDER [--targets posix,win32]

Chromium comes from $NOX_CHROMIUM or PATH (chromium, chromium-browser),
lighttpd from $NOX_LIGHTTPD, PATH or /usr/sbin.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from noxtest import e2e

SCREENSHOT_CHARSET = "x-sjis"


def find_program(setting, names, extra_dirs=()):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name) or next(
            (os.path.join(d, name) for d in extra_dirs if os.access(os.path.join(d, name), os.X_OK)),
            None)
        if found:
            return found
    sys.exit("browser check: %s not found (set %s)" % (" or ".join(names), setting))


def chromium_command(chromium, profile):
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile]
    # Chromium's sandbox cannot start as root; nobody else gets it switched off.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


def code_page_prefix(code_page):
    return "/cp%d/" % code_page


def lighttpd_config(install, work, wine, port):
    """One server for one target; /cpNNN/ runs the program in the ANSI code
    page NNN (its own environment: lighttpd passes the CGI nothing else).
    The address is that of the socket handed over, so that lighttpd binds
    nothing of its own."""
    lines = [
        'server.document-root = "%s"' % install.cgi_bin,
        'server.modules = ("mod_alias", "mod_cgi", "mod_setenv")',
        'server.systemd-socket-activation = "enable"',
        'server.bind = "127.0.0.1"',
        'server.port = %d' % port,
        'server.errorlog = "%s"' % os.path.join(work, install.target + "-lighttpd.log"),
        'cgi.assign = (".exe" => "%s", "/fetchpage" => "")' % e2e.WINE_RUN
        if wine else 'cgi.assign = ("/fetchpage" => "")',
    ]
    aliases = []
    for code_page in sorted({cp for cp, _, _ in e2e.CHARSETS.values()}):
        prefix = code_page_prefix(code_page)
        aliases.append('"%s" => "%s/"' % (prefix, install.cgi_bin))
        charset = next(c for c, v in e2e.CHARSETS.items() if v[0] == code_page)
        env = install.env(charset)
        keep = ["PATH", "HOME", "LC_ALL", "NOX_ANSI_CODEPAGE", "NOX_REGISTRY_FILE",
                "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"]
        pairs = ", ".join('"%s" => "%s"' % (k, env[k]) for k in keep if k in env)
        lines.append('$HTTP["url"] =~ "^%s" { setenv.add-environment = (%s) }' % (prefix, pairs))
    lines.append("alias.url = (%s)" % ", ".join(aliases))
    path = os.path.join(work, install.target + "-lighttpd.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start_lighttpd(procs, lighttpd, install, work, wine):
    """lighttpd on a socket bound here to 127.0.0.1 port 0, handed over by
    socket activation (fd 3, LISTEN_FDS=1). Returns (process, port)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    port = listener.getsockname()[1]
    fd = listener.fileno()
    config = lighttpd_config(install, work, wine, port)

    def hand_over():
        if fd == 3:
            os.set_inheritable(3, True)  # dup2 onto itself would keep close-on-exec
        else:
            os.dup2(fd, 3)

    server = procs.start(
        ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$0" -D -f "$1"', lighttpd, config],
        preexec_fn=hand_over, close_fds=False, stdout=subprocess.DEVNULL)
    listener.close()
    return server, port


def load(chromium, work, url, screenshot=None):
    profile = tempfile.mkdtemp(prefix="profile.", dir=work)
    try:
        command = chromium_command(chromium, profile)
        if screenshot:
            command += ["--screenshot=" + screenshot, "--window-size=900,360", url]
        else:
            command += ["--dump-dom", url]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return done.stdout.decode("utf-8", "replace")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def check_error_pages(base, target):
    """The program's own error pages, through the web server: (status, a
    text the page must hold) per request."""
    import urllib.error
    import urllib.request
    cases = [
        ("?path=/pages/no-such-page.html&charset=utf-8", None, 502, b"returned -11"),
        ("?path=/pages/../secret&charset=utf-8", None, 400, b"Bad query string"),
        ("?path=/pages/x.html&charset=shift_jis", None, 400, b"unknown charset"),
        ("?path=/pages/x.html", b"a=1", 405, b"Only GET"),
    ]
    failures = []
    for query, data, status, text in cases:
        try:
            reply = urllib.request.urlopen(base + query, data=data, timeout=60)
            got, body = reply.status, reply.read()
        except urllib.error.HTTPError as error:
            got, body = error.code, error.read()
        if got == status and text in body:
            print("%s error page %d ok: %s" % (target, status, query))
        else:
            failures.append("error page " + query)
            print("%s error page FAILED for %s: %d %r" % (target, query, got, body[:300]))
    return failures


def check_target(chromium, lighttpd, procs, work, target, upstream_port):
    install = e2e.Install(target, work, "127.0.0.1", upstream_port)
    server = None
    try:
        server, port = start_lighttpd(procs, lighttpd, install, work, target == "win32")
        program = "fetchpage.exe" if target == "win32" else "fetchpage"

        def url(charset):
            return "http://127.0.0.1:%d%s%s?path=/pages/%s&charset=%s" % (
                port, code_page_prefix(e2e.CHARSETS[charset][0]), program,
                e2e.sample_file(charset), charset)

        jobs = 1 if target == "win32" else 2
        with ThreadPoolExecutor(jobs) as pool:
            doms = dict(zip(e2e.CHARSETS, pool.map(lambda c: load(chromium, work, url(c)),
                                                   e2e.CHARSETS)))
        failures = []
        for charset, dom in doms.items():
            shown = e2e.sample_text_of(dom)
            expected = e2e.expected_text(charset)
            if shown == expected:
                print("%s %-11s ok: %s" % (target, charset, shown.split("\n")[0][:40]))
            else:
                failures.append(charset)
                print("%s %-11s FAILED\n  expected: %r\n  shown:    %r\n  dom: %s"
                      % (target, charset, expected, shown, dom[:600]))
        failures += check_error_pages(
            "http://127.0.0.1:%d%s%s" % (port, code_page_prefix(932), program), target)
        shot = os.path.join(work, "japanese-%s-%s.png" % (target, SCREENSHOT_CHARSET))
        load(chromium, work, url(SCREENSHOT_CHARSET), screenshot=shot)
        if os.path.exists(shot):
            print("%s screenshot of the Japanese page: %s" % (target, shot))
        else:
            failures.append("screenshot")
            print("%s FAILED: no screenshot" % target)
        return failures
    finally:
        if server:
            procs.stop(server)
        install.unregister()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("work")
    parser.add_argument("--targets", default="posix,win32")
    args = parser.parse_args()
    chromium = find_program("NOX_CHROMIUM", ["chromium", "chromium-browser"])
    lighttpd = find_program("NOX_LIGHTTPD", ["lighttpd"], ["/usr/sbin"])
    targets = [t for t in args.targets.split(",")
               if os.path.exists(os.path.join(e2e.ROOT, "build", t, "bin", "webfetch.dll"))]
    if not targets:
        sys.exit("browser check: no built target")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    procs = e2e.Processes()
    failures = []
    try:
        pages = os.path.join(work, "pages")
        e2e.write_pages(pages)
        upstream = e2e.start_upstream(procs, work, pages)
        for target in targets:
            if target == "win32":
                e2e.start_wine_services()
            try:
                failures += ["%s %s" % (target, f) for f in
                             check_target(chromium, lighttpd, procs, work, target, upstream)]
            finally:
                if target == "win32":
                    e2e.stop_wine_services()
    finally:
        procs.stop_all()
    if failures:
        print("browser check FAILED: " + ", ".join(failures))
        return 1
    print("browser check: all %d charsets shown right on %s" % (len(e2e.CHARSETS), ", ".join(targets)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
