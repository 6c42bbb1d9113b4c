"""End-to-end pieces shared by the demo (scripts/demo) and the browser check
(tests/e2e/browser_check.py): sample pages, the local upstream server, the log
server, an install folder with its registry settings, and the example CGI
program fetchpage, natively and under Wine.

Everything runs on 127.0.0.1 with ephemeral ports and in a work folder of the
caller's; every process started here is stopped by stop_all().
"""
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
TEST_SERVER = os.path.join(ROOT, "tests", "support", "http_test_server.py")
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
WINE_PREFIX = os.path.join(ROOT, "build", "wineprefix")

INFORMATION_KEY = r"SOFTWARE\Quorvantis\Velkarnest\service\Information"
NOTIFIER_KEY = r"SOFTWARE\Quorvantis\Velkarnest\service\Surge_Notifier"
MINGW_RUNTIME = ("libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll")

# Sample texts, without '\', '~' (JIS X 0201 Roman has the yen sign and the
# overline there), without '<' and '&', and only with characters that mean the
# same in the Windows code page and in the browser's decoder.
LATIN1_TEXT = ("Gr\u00fc\u00dfe aus K\u00f6ln: Caf\u00e9, na\u00efve \u00c5ngstr\u00f6m, "
               "Se\u00f1or M\u00fcller, 1\u00bd \u00d7 3 = 4\u00bd, 20 \u00b0C.")
JAPANESE_TEXT = ("\u65e5\u672c\u8a9e\u306e\u30b5\u30f3\u30d7\u30eb\uff1a"
                 "\u3072\u3089\u304c\u306a\u3001\u30ab\u30bf\u30ab\u30ca\u3001\u6f22\u5b57\u3002\n"
                 "\u534a\u89d2\u30ab\u30ca\uff1a\uff76\uff9e\uff77\uff9e\uff78\uff9e \uff8a\uff9f"
                 "\uff8b\uff9f\uff8c\uff9f \uff71\uff72\uff73\uff74\uff75 \uff73\uff9e "
                 "\uff83\uff7d\uff84\uff70\uff61\uff62\uff7b\uff9d\uff8c\uff9f\uff99\uff63\uff64\uff65\n"
                 "ASCII: Hello, world 123.")
BIG5_TEXT = "\u7e41\u9ad4\u4e2d\u6587\u7bc4\u4f8b\uff1a\u53f0\u5317\u5e02\u7684\u5929\u6c23\u5f88\u597d\u3002"
EUC_KR_TEXT = "\ud55c\uad6d\uc5b4 \uc608\uc81c: \uc548\ub155\ud558\uc138\uc694, \uc11c\uc6b8\uc758 \ub0a0\uc528\uac00 \uc88b\uc2b5\ub2c8\ub2e4."
GB2312_TEXT = "\u7b80\u4f53\u4e2d\u6587\u793a\u4f8b\uff1a\u5317\u4eac\u7684\u5929\u6c14\u5f88\u597d\u3002"

# One sample page per ANSI code page: file name, Python codec, text.
SAMPLES = {
    1252: ("sample-latin1.html", "cp1252", LATIN1_TEXT),
    932: ("sample-ja-sjis.html", "cp932", JAPANESE_TEXT),
    950: ("sample-big5.html", "cp950", BIG5_TEXT),
    949: ("sample-euc-kr.html", "cp949", EUC_KR_TEXT),
    936: ("sample-gb2312.html", "cp936", GB2312_TEXT),
}

# Per output charset: the ANSI code page the CGI program runs under (the
# converter reads its narrow text in that code page), the Wine locale that
# gives it, and the Python codec that reads the program's output.
CHARSETS = {
    "us-ascii": (1252, "C.UTF-8", "ascii"),
    "iso-8859-1": (1252, "C.UTF-8", "latin-1"),
    "iso-2022-jp": (932, "ja_JP.UTF-8", "iso2022_jp"),
    "utf-8": (932, "ja_JP.UTF-8", "utf-8"),
    "x-sjis": (932, "ja_JP.UTF-8", "cp932"),
    "big5": (950, "zh_TW.UTF-8", "cp950"),
    "euc-kr": (949, "ko_KR.UTF-8", "cp949"),
    "gb2312": (936, "zh_CN.UTF-8", "cp936"),
}

PAGE_TEMPLATE = ('<!DOCTYPE html>\n<html><head><title>nox sample</title></head>\n'
                 '<body><h1>nox sample</h1>\n<pre id="sample">%s</pre>\n</body></html>\n')


def widen_half_width_kana(text):
    """The text as ISO-2022-JP carries it: half-width katakana widened, a
    following sound mark merged where a voiced or semi-voiced kana exists."""
    import unicodedata
    out = []
    for ch in text:
        if "\uff61" <= ch <= "\uff9f":
            ch = unicodedata.normalize("NFKC", ch)
            if ch in ("\u3099", "\u309a"):
                merged = unicodedata.normalize("NFC", (out[-1] if out else "") + ch)
                if out and len(merged) == 1:
                    out[-1] = merged
                    continue
                ch = "\u309b" if ch == "\u3099" else "\u309c"
        out.append(ch)
    return "".join(out)


def expected_text(charset):
    """What a browser shows of the sample page fetched in `charset`."""
    code_page = CHARSETS[charset][0]
    text = SAMPLES[code_page][2]
    if charset == "us-ascii":
        return "".join(c if ord(c) < 0x80 else "?" for c in text)
    if charset == "iso-2022-jp":
        return widen_half_width_kana(text)
    return text


def sample_file(charset):
    return SAMPLES[CHARSETS[charset][0]][0]


def write_pages(folder):
    os.makedirs(folder, exist_ok=True)
    for name, codec, text in SAMPLES.values():
        with open(os.path.join(folder, name), "wb") as f:
            f.write((PAGE_TEMPLATE % text).encode(codec))


class Processes:
    """The processes we started, stopped in reverse order."""

    def __init__(self):
        self.running = []

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        p = subprocess.Popen(args, **kwargs)
        self.running.append(p)
        return p

    def stop(self, p, sig=signal.SIGINT, wait=5):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(wait)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if p in self.running:
            self.running.remove(p)

    def stop_all(self):
        for p in reversed(list(self.running)):
            self.stop(p, signal.SIGTERM)


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def start_upstream(procs, work, pages):
    """The upstream web server with the sample pages; returns its port."""
    ports_file = os.path.join(work, "upstream.ports")
    procs.start([sys.executable, TEST_SERVER, "--pages", pages, "--ports-file", ports_file],
                stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(ports_file), 15, "the upstream server")
    with open(ports_file) as f:
        ports = dict(line.split() for line in f)
    return int(ports["NOX_TEST_HTTP_PORT"])


def wine_env(extra=None):
    env = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG="-all")
    env.update(extra or {})
    return env


def windows_path(path):
    """A POSIX path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start_wine_services():
    """Makes the prefix and starts a wineserver with Wine's services, all
    with nothing of ours on their standard handles (a service would keep a
    pipe of ours open). Returns once Wine answers."""
    subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix")], env=wine_env(), check=True)
    # Persistent for a minute after the last program, not for ever: should
    # the caller be killed before stop_wine_services(), the server still goes.
    subprocess.run(["wineserver", "-p60"], env=wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_wine_services():
    subprocess.run(["wineserver", "-k"], env=wine_env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Install:
    """An install folder of the product for one target: Web/service with
    webfetch.dll and Temp, registered as "Local_Path" (Wine's registry, or
    the POSIX registry file), and a cgi-bin folder with fetchpage set up for
    one upstream. The programs come from build/<tree>/bin (the target's own
    preset unless `tree` names another)."""

    def __init__(self, target, work, upstream_host, upstream_port, tree=None):
        self.target = target
        self.bin = os.path.join(ROOT, "build", tree or target, "bin")
        self.folder = os.path.join(work, target, "install")
        self.cgi_bin = os.path.join(work, target, "cgi-bin")
        self.registry_file = os.path.join(work, target, "registry.reg")
        os.makedirs(os.path.join(self.folder, "Web", "service"), exist_ok=True)
        os.makedirs(os.path.join(self.folder, "Temp"), exist_ok=True)
        os.makedirs(self.cgi_bin, exist_ok=True)
        shutil.copy(os.path.join(self.bin, "webfetch.dll"),
                    os.path.join(self.folder, "Web", "service", "webfetch.dll"))
        exe = "fetchpage.exe" if target == "win32" else "fetchpage"
        self.program = os.path.join(self.cgi_bin, exe)
        shutil.copy(os.path.join(self.bin, exe), self.program)
        if target == "win32":
            for dll in ("nox.dll",) + MINGW_RUNTIME:
                shutil.copy(os.path.join(self.bin, dll), self.cgi_bin)
        self.point_at(upstream_host, upstream_port)
        self.register()

    def point_at(self, host, port):
        with open(os.path.join(self.cgi_bin, "fetchpage.ini"), "w") as f:
            f.write("# the upstream web server of the example\n"
                    "upstream_host=%s\nupstream_port=%d\n" % (host, port))

    def register(self):
        if self.target == "win32":
            self.reg("add", INFORMATION_KEY, "/v", "Local_Path", "/t", "REG_SZ",
                     "/d", windows_path(self.folder), "/f")
        else:
            with open(self.registry_file, "w") as f:
                f.write('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s]\n"Local_Path"="%s"\n'
                        % (INFORMATION_KEY, self.folder))

    def unregister(self):
        if self.target == "win32":
            self.reg("delete", INFORMATION_KEY, "/v", "Local_Path", "/f")

    def reg(self, *args):
        subprocess.run(["wine", "reg"] + list(args[:1]) + ["HKLM\\" + args[1]] + list(args[2:]),
                       env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def env(self, charset, extra=None):
        """The environment of a CGI run that gives the ANSI code page that
        `charset` needs."""
        code_page, locale, _ = CHARSETS[charset]
        if self.target == "win32":
            env = wine_env({"LC_ALL": locale})
        else:
            env = dict(os.environ, NOX_REGISTRY_FILE=self.registry_file,
                       NOX_ANSI_CODEPAGE=str(code_page), LC_ALL="C.UTF-8")
        env.update(extra or {})
        return env

    def command(self):
        if self.target == "win32":
            return [WINE_RUN, self.program]
        return [self.program]

    def run_cgi(self, query, charset, extra_env=None):
        """Runs the CGI program as a web server would; returns its output."""
        env = self.env(charset, dict(extra_env or {}, REQUEST_METHOD="GET", QUERY_STRING=query,
                                     GATEWAY_INTERFACE="CGI/1.1"))
        done = subprocess.run(self.command(), env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.stdout


def split_cgi_output(output):
    """(header lines, body bytes) of a CGI program's output."""
    for separator in (b"\r\n\r\n", b"\n\n"):
        if separator in output:
            head, body = output.split(separator, 1)
            return head.decode("latin-1").replace("\r", "").split("\n"), body
    return [], output


def charset_of(header_lines):
    for line in header_lines:
        if line.lower().startswith("content-type:") and "charset=" in line:
            return line.split("charset=", 1)[1].strip()
    return None


def sample_text_of(html):
    """The text of <pre id="sample"> in a page or a dumped DOM."""
    import html as html_module
    start = html.find('<pre id="sample">')
    end = html.find("</pre>", start)
    if start < 0 or end < 0:
        return None
    return html_module.unescape(html[start + len('<pre id="sample">'):end])
