"""Pieces shared by the log server's checks from outside
(tests/logserver/*_check.py) and its benchmarks (bench/logserver_*.py): the
table of hostile records, their bytes on the pipe, the log server and the
raw sender of this build (natively, or under Wine for the cross build), and
a real rsyslogd on loopback with a configuration of its own.

Everything runs in a short temporary folder of its own (socket paths must stay
short) and on 127.0.0.1; every process started is stopped at the end.
"""
import datetime
import os
import signal
import socket
import subprocess
import tempfile
import time

from noxtest import e2e as nox_e2e

INT32_MIN = -2 ** 31
INT32_MAX = 2 ** 31 - 1


class Record:
    """One "LOG_WRITE" record as a client sends it. Texts are Python strings
    that may hold lone surrogates (they travel as single UTF-16 units)."""

    def __init__(self, name, source, message, level=6, time_=1798761600, pid=4242, line=17):
        self.name = name
        self.source = source
        self.message = message
        self.level = level
        self.time = time_
        self.pid = pid
        self.line = line
        self.thread = None  # set by the table: a number unique to the record

    def pipe_bytes(self):
        text = "\t".join(["LOG_WRITE", str(self.time), str(self.pid), str(self.thread),
                          str(self.level), self.source, str(self.line), self.message])
        return text.encode("utf-16-le", "surrogatepass") + b"\0\0"

    # The texts as the server must pass them on: UTF-16 read as Python's own
    # decoder reads it, each lone surrogate one U+FFFD.
    def source_text(self):
        return self.source.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")

    def message_text(self):
        return self.message.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")

    def iso_time(self):
        moment = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=self.time)
        return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


C0 = "".join(chr(c) for c in range(1, 0x20)) + "\x7f"
C1 = "".join(chr(c) for c in range(0x80, 0xA0))


def hostile_records():
    """The hostile-input table: what a local client may send to break a line,
    an object or a field."""
    records = [
        Record("plain", ".\\cgi_HTTPAccess", "[][fetchpage.exe]Get returned 200"),
        Record("C0 controls", "src" + C0.replace("\t", ""), "[][a.exe]c0:" + C0 + ":end"),
        Record("C1 controls and NEL", "s\x85rc\x9b", "[][a.exe]c1:" + C1 + ":end"),
        Record("line and paragraph separators", "s\u2028\u2029", "[][a.exe]ls\u2028ps\u2029end"),
        Record("lone surrogates", "hi\ud800lo\udc00", "[][a.exe]\ud800 \udfff \udc00\ud800 x\ud83d"),
        Record("a pair and other planes", "\U0001F600", "[][a.exe]\U0001F600 \U00010000 \uffff \ufffe"),
        Record("quotes, backslashes, brackets", 'a"b\\c]d[e\\"', '[][a.exe]"q" \\ \\" ] [ \\]'),
        Record("an object inside", '","level":0,"x":"', '[][a.exe]","pid":1,"message":"forged\\u0000'),
        Record("byte-order mark at the start", "\ufeffsrc", "\ufeff[][a.exe]bom"),
        Record("empty texts", "", ""),
        Record("no prefix", "s", "no prefix here"),
        Record("spaces and tabs", " s ", "[][a.exe] lead\tand trail\t "),
        Record("name with a space and non-ASCII", "s", "[][\u65e5\u672c my app.exe]text"),
        Record("long name", "s", "[][" + "n" * 60 + ".exe]text"),
        Record("huge fields", "S" * 3000 + "\u00e9" * 1000,
               "[][big.exe]" + ("\u00e9\u65e5x\U0001F600" * 60000)),
        Record("extreme numbers", "s", "[][a.exe]numbers", level=INT32_MIN, time_=INT32_MIN,
               pid=4000000000, line=INT32_MIN),
        Record("other extremes", "s", "[][a.exe]numbers", level=INT32_MAX, time_=INT32_MAX,
               pid=0, line=INT32_MAX),
    ]
    for level in (-1, 0, 1, 2, 3, 4, 5, 7, 8):
        records.append(Record("level %d" % level, "s", "[][lv.exe]level %d" % level, level=level,
                              time_=-1 if level == 8 else 0))
    for index, record in enumerate(records):
        record.thread = 1000 + index
    return records


def write_records(path, records):
    with open(path, "wb") as f:
        for record in records:
            f.write(record.pipe_bytes())


def check(condition, text):
    if not condition:
        raise AssertionError(text)


class Target:
    """The programs of one build: posix (native) or win32 (under Wine)."""

    def __init__(self, kind, bin_dir, work):
        self.kind = kind
        self.bin = bin_dir
        self.work = work
        self.procs = nox_e2e.Processes()
        self.env = dict(os.environ, NOX_PIPE_DIR=os.path.join(work, "p"), LC_ALL="C.UTF-8")
        if kind == "win32":
            self.env = nox_e2e.wine_env(self.env)

    def command(self, program, args):
        if self.kind == "win32":
            return [nox_e2e.WINE_RUN, os.path.join(self.bin, program + ".exe")] + args
        return [os.path.join(self.bin, program)] + args

    def path(self, path):
        """A path of ours as the target's programs take it."""
        return nox_e2e.windows_path(path) if self.kind == "win32" else path

    def run(self, program, args, timeout=120):
        return subprocess.run(self.command(program, args), env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def send(self, records):
        """Sends the records through the raw sender; returns its process id
        as the system knows it."""
        path = os.path.join(self.work, "records-%d.bin" % time.monotonic_ns())
        write_records(path, records)
        done = self.run("log_send_raw", [self.path(path)])
        check(done.returncode == 0, "log_send_raw failed: %r %r" % (done.stdout, done.stderr))
        return int(done.stdout.decode().split()[1])

    def stop_all(self):
        self.procs.stop_all()


class LogServer:
    """The log server of a target, with its standard output and error in one
    file."""

    def __init__(self, target, args, name="logserver"):
        self.target = target
        self.output_path = os.path.join(target.work, name + ".output")
        self.output_file = open(self.output_path, "wb")
        self.proc = target.procs.start(target.command("logserver", args), env=target.env,
                                       stdout=self.output_file, stderr=subprocess.STDOUT)
        nox_e2e.wait_for(lambda: b"listening on" in self.output() or self.proc.poll() is not None,
                         60, "the log server to listen")
        check(self.proc.poll() is None, "the log server ended: %r" % self.output())

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read()

    def stop(self):
        # Under Wine a signal does not reach the program as a console
        # event; the process is ended and waited for.
        sig = signal.SIGTERM if self.target.kind == "posix" else signal.SIGKILL
        self.target.procs.stop(self.proc, sig, wait=15)
        self.output_file.close()
        return self.proc.returncode


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    """Whether a TCP listener on 127.0.0.1:`port` takes a connection now."""
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


# rsyslog's view of each message, written by its own property replacer as
# one JSON object per line.
RSYSLOG_TEMPLATE = ('{\\"app\\":\\"%app-name:::json%\\",\\"procid\\":\\"%procid:::json%\\",'
                    '\\"msgid\\":\\"%msgid:::json%\\",\\"sd\\":\\"%structured-data:::json%\\",'
                    '\\"msg\\":\\"%msg:::json%\\",\\"pri\\":\\"%pri%\\",'
                    '\\"host\\":\\"%hostname:::json%\\",'
                    '\\"time\\":\\"%timereported:::date-rfc3339%\\"}\\n')


class Rsyslog:
    """A real rsyslogd (Debian's package) on loopback UDP and TCP ports and a
    unix datagram socket in the work folder, with its own configuration,
    pid file and work folder, writing what it receives to a file."""

    def __init__(self, work):
        self.folder = os.path.join(work, "rs")
        os.makedirs(self.folder, exist_ok=True)
        self.udp_port = free_port(socket.SOCK_DGRAM)
        self.tcp_port = free_port(socket.SOCK_STREAM)
        self.socket_path = os.path.join(self.folder, "log.sock")
        self.config = os.path.join(self.folder, "rsyslog.conf")
        self.proc = None
        with open(self.config, "w") as f:
            f.write('''global(workDirectory="%(folder)s" maxMessageSize="256k"
       parser.escapeControlCharactersOnReceive="off")
module(load="imudp")
module(load="imtcp")
module(load="imuxsock" SysSock.Use="off")
input(type="imudp" address="127.0.0.1" port="%(udp)d" ruleset="udp" rcvbufSize="8m")
input(type="imtcp" address="127.0.0.1" port="%(tcp)d" ruleset="tcp")
input(type="imuxsock" Socket="%(sock)s" useSpecialParser="off" parseHostname="on"
      ignoreTimestamp="off" ratelimit.interval="0" ruleset="unix")
template(name="nox" type="string" string="%(template)s")
ruleset(name="udp") { action(type="omfile" file="%(folder)s/udp.jsonl" template="nox") }
ruleset(name="tcp") { action(type="omfile" file="%(folder)s/tcp.jsonl" template="nox") }
ruleset(name="unix") { action(type="omfile" file="%(folder)s/unix.jsonl" template="nox") }
''' % {"folder": self.folder, "udp": self.udp_port, "tcp": self.tcp_port,
                    "sock": self.socket_path,
                    "template": RSYSLOG_TEMPLATE})

    def start(self, procs):
        daemon = "/usr/sbin/rsyslogd"
        check(os.path.exists(daemon), "rsyslogd is missing: run scripts/install-deps")
        self.log = open(os.path.join(self.folder, "rsyslogd.log"), "ab")
        self.proc = procs.start([daemon, "-n", "-f", self.config,
                                 "-i", os.path.join(self.folder, "rsyslogd.pid")],
                                stdout=self.log, stderr=subprocess.STDOUT)
        nox_e2e.wait_for(self.listening, 20, "rsyslogd to listen")

    def listening(self):
        if self.proc.poll() is not None:
            raise AssertionError("rsyslogd ended: see %s" % self.log.name)
        return os.path.exists(self.socket_path) and accepts(self.tcp_port)

    def stop(self, procs):
        procs.stop(self.proc, signal.SIGTERM, wait=20)
        self.log.close()

    def url(self, transport):
        if transport == "udp":
            return "udp://127.0.0.1:%d" % self.udp_port
        if transport == "tcp":
            return "tcp://127.0.0.1:%d" % self.tcp_port
        return "unix:" + self.socket_path

    def received(self, transport):
        """Every message received so far over `transport`, in order, as
        rsyslog's property replacer gave its fields."""
        import json
        path = os.path.join(self.folder, transport + ".jsonl")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        # The last piece is a line that rsyslog is still writing, or empty.
        return [json.loads(line.decode("utf-8")) for line in lines[:-1] if line]


def start_clients(target, clients, records, first=0):
    """Starts `clients` log_send processes, client k sending `records`
    records of 100 characters marked "ck", k counted from `first`."""
    return [subprocess.Popen(
        target.command("log_send", ["--count", str(records), "--size", "100", "c%d" % k]),
        env=target.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        for k in range(first, first + clients)]


def program_pid(target, proc, program):
    """The process that runs `program` started as `proc`: under Wine not the
    one started, but the one whose command line names program.exe."""
    if target.kind == "posix":
        return proc.pid
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if (program + ".exe").encode() in f.read():
                        return int(entry)
            except OSError:
                continue
    return proc.pid


def peak_kib(pid):
    """The peak resident memory (VmHWM) of process `pid` in KiB; 0 when gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sanitized(target):
    """Whether the build's log server carries a sanitizer's runtime (POSIX)."""
    if target.kind != "posix":
        return False
    with open(os.path.join(target.bin, "logserver"), "rb") as f:
        program = f.read()
    return b"__asan_init" in program or b"__tsan_init" in program


def tally(got, expected):
    """Counts the messages of `expected` that did not arrive, the ones that
    arrived more than once, and the ones nobody sent: (lost, doubled,
    foreign)."""
    counts = {}
    for message in got:
        counts[message] = counts.get(message, 0) + 1
    lost = sum(1 for m in expected if m not in counts)
    doubled = sum(c - 1 for c in counts.values() if c > 1)
    foreign = sum(1 for m in counts if m not in expected)
    return lost, doubled, foreign


UTF8_MARK = "\ufeff"


def syslog_text(message):
    """MSG of a message that rsyslog read, without the byte order mark that
    marks it as UTF-8 (RFC 5424, 6.4): rsyslog keeps the mark in its msg
    property, and a conforming receiver takes exactly one off, so a text
    that starts with U+FEFF keeps it. None when the mark is missing."""
    msg = message["msg"]
    return msg[len(UTF8_MARK):] if msg.startswith(UTF8_MARK) else None


def parse_structured_data(text):
    """RFC 5424 STRUCTURED-DATA: a list of (SD-ID, {name: value}), values
    unescaped (\\", \\\\ and \\] stand for the character; a backslash before
    anything else is itself)."""
    elements = []
    at = 0
    while at < len(text):
        check(text[at] == "[", "SD element must start with '[': %r" % text[at:at + 40])
        end = at + 1
        while end < len(text) and text[end] not in " ]":
            end += 1
        sd_id = text[at + 1:end]
        params = {}
        at = end
        while text[at] == " ":
            equals = text.index("=", at)
            name = text[at + 1:equals]
            check(text[equals + 1] == '"', "PARAM-VALUE must be quoted")
            value = []
            at = equals + 2
            while text[at] != '"':
                if text[at] == "\\" and text[at + 1] in '"\\]':
                    at += 1
                elif text[at] in '"]':
                    raise AssertionError("unescaped %r in a PARAM-VALUE" % text[at])
                value.append(text[at])
                at += 1
            params[name] = "".join(value)
            at += 1
        check(text[at] == "]", "SD element must end with ']'")
        elements.append((sd_id, params))
        at += 1
    return elements


def main(run):
    """Runs `run(target)` for the target named on the command line, in a
    temporary folder, and stops everything afterwards."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=("posix", "win32"), required=True)
    parser.add_argument("--bin", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nox-ls-")
    os.makedirs(os.path.join(work, "p"))
    target = Target(options.target, options.bin, work)
    try:
        run(target)
    finally:
        target.stop_all()
        import shutil
        shutil.rmtree(work, ignore_errors=True)
