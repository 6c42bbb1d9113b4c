"""Forwarding to a real rsyslogd: every record of the hostile-input table
reaches the collector over each transport (UDP, TCP with octet counting, a
unix datagram socket; the cross build's server under Wine over UDP and TCP),
and rsyslog's own RFC 5424 parser gives back each field intact. Then a
collector that is stopped and started again: the records sent meanwhile are
queued up to the bound, the rest are counted, and the count arrives in a
record of its own."""
import os
import re
import select
import socket
import struct
import subprocess
import threading

from noxtest import logserver_harness as h
from noxtest.tcp_peer import TcpPeer

SD_ID = "nox@32473"
FACILITY_LOCAL3 = 19
MAX_MESSAGE = 65000  # the server's cut, below a UDP datagram's size
MAX_SOURCE = 2048  # bytes of the source that the structured data keeps


def severity(level):
    """The documented table: levels are syslog severities (0 emergency to 7
    debug); below 0 counts as 0, above 7 as 7."""
    return min(max(level, 0), 7)


def app_name(message):
    """The program's file name from the prefix "[][name]", printable ASCII
    (each other character one '_'), at most 48 characters."""
    if not message.startswith("[]["):
        return "-"
    end = message.find("]", 3)
    if end <= 3:
        return "-"
    return "".join(c if 33 <= ord(c) <= 126 else "_" for c in message[3:end])[:48]


def cut_utf8(text, limit):
    data = text.encode("utf-8")
    if len(data) <= limit:
        return text
    return data[:limit].decode("utf-8", "ignore")


def text_of(message, where):
    """MSG after its UTF-8 mark, which every message must carry."""
    text = h.syslog_text(message)
    h.check(text is not None, "%s: msg without the UTF-8 mark: %r" % (where, message["msg"][:100]))
    return text


def transports(target):
    return ("udp", "tcp", "unix") if target.kind == "posix" else ("udp", "tcp")


def host_name(target):
    if target.kind == "posix":
        return socket.gethostname()
    return None  # Wine's own view of the name; checked for sameness only


def check_message(got, record, sender_pid, facility, where):
    what = "%s: %s" % (where, record.name)
    h.check(got["msgid"] == "LOG_WRITE", "%s: msgid %r" % (what, got["msgid"]))
    h.check(got["pri"] == str(facility * 8 + severity(record.level)),
            "%s: pri %r" % (what, got["pri"]))
    h.check(got["app"] == app_name(record.message_text()), "%s: app %r" % (what, got["app"]))
    h.check(got["procid"] in (str(record.pid), str(sender_pid)),
            "%s: procid %r" % (what, got["procid"]))
    h.check(got["time"] == record.iso_time(), "%s: time %r, expected %r" % (
        what, got["time"], record.iso_time()))
    elements = h.parse_structured_data(got["sd"])
    h.check(len(elements) == 1 and elements[0][0] == SD_ID, "%s: sd %r" % (what, got["sd"][:200]))
    params = elements[0][1]
    h.check(sorted(params) == ["line", "source", "thread"], "%s: params %r" % (what, params))
    h.check(params["thread"] == str(record.thread) and params["line"] == str(record.line),
            "%s: thread/line %r" % (what, params))
    h.check(params["source"] == cut_utf8(record.source_text(), MAX_SOURCE),
            "%s: source %r, expected %r" % (what, params["source"][:100], record.source_text()[:100]))
    full = record.message_text()
    text = text_of(got, what)
    if len(full.encode("utf-8")) < MAX_MESSAGE - 200 - len(got["sd"].encode("utf-8")):
        h.check(text == full, "%s: msg %r, expected %r" % (what, text[:300], full[:300]))
    else:
        h.check(full.startswith(text) and len(got["msg"].encode("utf-8")) <= MAX_MESSAGE and
                len(text.encode("utf-8")) > MAX_MESSAGE - 8192,
                "%s: a cut msg of %d bytes" % (what, len(got["msg"].encode("utf-8"))))


def by_thread(messages):
    found = {}
    for message in messages:
        if message["msgid"] == "LOG_WRITE":
            thread = int(h.parse_structured_data(message["sd"])[0][1]["thread"])
            found.setdefault(thread, []).append(message)
    return found


def wait_received(rsyslog, transport, threads, timeout=60):
    h.nox_e2e.wait_for(lambda: set(threads) <= set(by_thread(rsyslog.received(transport))),
                       timeout, "records %d..%d over %s" % (min(threads), max(threads), transport))


def check_every_field(target, rsyslog):
    records = h.hostile_records()
    args = ["--facility", "local3"]
    for transport in transports(target):
        args += ["--syslog", rsyslog.url(transport)]
    server = h.LogServer(target, args, name="fields")
    sender_pid = target.send(records)
    threads = [r.thread for r in records]
    for transport in transports(target):
        wait_received(rsyslog, transport, threads)
        got = by_thread(rsyslog.received(transport))
        hosts = set()
        for record in records:
            h.check(len(got[record.thread]) == 1, "%s: %s arrived %d times" % (
                transport, record.name, len(got[record.thread])))
            message = got[record.thread][0]
            check_message(message, record, sender_pid, FACILITY_LOCAL3, transport)
            hosts.add(message["host"])
        expected_host = host_name(target)
        h.check(len(hosts) == 1 and (expected_host is None or hosts == {expected_host}),
                "%s: hosts %r" % (transport, hosts))
        print("%s %s: %d hostile records, every field intact" % (target.kind, transport,
                                                                    len(records)))
    server.stop()
    h.check(b"queueing" not in server.output(), "an outage was reported: %r" % server.output())


def check_burst(target, rsyslog):
    """Records from several client processes at once, over every transport
    at the same time: each arrives once and whole where the collector stays
    up (TCP, unix); UDP may lose, and a loss is reported, not failed."""
    clients, count = (8, 200) if target.kind == "posix" else (4, 50)
    args = []
    for transport in transports(target):
        args += ["--syslog", rsyslog.url(transport)]
    before = {t: len(rsyslog.received(t)) for t in transports(target)}
    server = h.LogServer(target, args, name="burst")
    senders = [target.procs.start(target.command("log_send", [
        "--count", str(count), "--size", "300", "burst%d" % k]), env=target.env,
        stdout=subprocess.DEVNULL) for k in range(clients)]
    for sender in senders:
        h.check(sender.wait(120) == 0, "a sender failed")
    program = "log_send" + (".exe" if target.kind == "win32" else "")
    filler = "".join(chr(ord("a") + i % 26) for i in range(300))
    expected = sorted("[][%s]burst%d #%d %s" % (program, k, i, filler)
                      for k in range(clients) for i in range(1, count + 1))

    def burst(transport):
        return sorted(text_of(m, transport) for m in rsyslog.received(transport)[before[transport]:]
                      if m["msgid"] == "LOG_WRITE")
    for transport in transports(target):
        if transport == "udp":
            try:
                h.nox_e2e.wait_for(lambda: len(burst("udp")) >= len(expected), 20, "udp")
            except RuntimeError:
                pass
            lost = len(set(expected) - set(burst("udp")))
            print("%s udp burst: %d of %d records arrived" % (
                target.kind, len(expected) - lost, len(expected)))
            continue
        h.nox_e2e.wait_for(lambda: len(burst(transport)) >= len(expected), 60,
                           "the burst over " + transport)
        h.check(burst(transport) == expected, "%s: the burst arrived changed" % transport)
        print("%s %s burst: %d clients x %d records, each once and whole" % (
            target.kind, transport, clients, count))
    server.stop()


def numbered(first, count):
    records = []
    for i in range(count):
        record = h.Record("n%d" % (first + i), ".\\outage", "[][outage.exe]record %d" % (first + i))
        record.thread = first + i
        records.append(record)
    return records


def check_outage(target, rsyslog):
    bound, during = 20, 50
    urls = [t for t in transports(target) if t != "udp"]  # UDP cannot tell an outage
    args = ["--syslog-queue", str(bound), "--out", target.path(os.path.join(target.work, "o.txt"))]
    for transport in urls:
        args += ["--syslog", rsyslog.url(transport)]
    server = h.LogServer(target, args, name="outage")
    target.send(numbered(5000, 3))
    for transport in urls:
        wait_received(rsyslog, transport, range(5000, 5003))
    before = {t: len(rsyslog.received(t)) for t in urls}

    rsyslog.stop(target.procs)
    target.send(numbered(6000, during))
    # The pipe side did not wait: every record was printed at once.
    lines = lambda: open(os.path.join(target.work, "o.txt"), "rb").read().count(b"\n")
    h.nox_e2e.wait_for(lambda: lines() >= 3 + during, 30, "the records printed during the outage")
    h.nox_e2e.wait_for(lambda: server.output().count(b"the queue is full") >= len(urls), 30,
                       "the report of drops")
    rsyslog.start(target.procs)
    for transport in urls:
        h.nox_e2e.wait_for(
            lambda: any(m["msgid"] == "LOG_DROPPED" for m in rsyslog.received(transport)), 60,
            "the drop notice over " + transport)
    target.send(numbered(7000, 3))
    for transport in urls:
        wait_received(rsyslog, transport, range(7000, 7003))
        after = rsyslog.received(transport)[before[transport]:]
        sequence = []
        for message in after:
            if message["msgid"] == "LOG_DROPPED":
                params = h.parse_structured_data(message["sd"])[0][1]
                h.check(message["app"] == "logserver" and message["pri"] == str(16 * 8 + 4),
                        "%s: notice %r" % (transport, message))
                sequence.append("dropped=" + params["dropped"])
            else:
                sequence.append(int(h.parse_structured_data(message["sd"])[0][1]["thread"]))
        # Records that went into the connection shortly before the
        # collector stopped may come again (RFC 6587 allows it): where the
        # system cannot tell an orderly close from a reset (Windows), the
        # server sends what it had not yet seen confirmed once more, and
        # those wait in the queue beside the records of the outage.
        again = [x for x in sequence if isinstance(x, int) and 5000 <= x < 5003]
        h.check(sequence[:len(again)] == again and len(set(again)) == len(again) and
                (target.kind == "win32" or not again),
                "%s: sent again %r in %r" % (transport, again, sequence))
        sequence = sequence[len(again):]
        kept = bound - len(again)
        # The server serves several connections at once, so records of one
        # sender may reach the queue in another order; which ones it kept
        # is open, how many is not.
        notice = sequence.index("dropped=%d" % (during - kept)) if \
            "dropped=%d" % (during - kept) in sequence else -1
        queued, later = sequence[:notice], sequence[notice + 1:]
        h.check(notice == kept and len(set(queued)) == kept and
                set(queued) <= set(range(6000, 6000 + during)) and
                sorted(later) == list(range(7000, 7003)),
                "%s: after the outage %r" % (transport, sequence))
        print("%s %s outage: %d records queued, %d dropped and counted, the count in the gap%s" % (
            target.kind, transport, kept, during - kept,
            ", %d sent again" % len(again) if again else ""))
    h.nox_e2e.wait_for(
        lambda: server.output().count(b"%d messages were dropped; the notice" % (during - kept)) == len(urls),
        30, "the report of the drop count")
    server.stop()


def check_collector_that_takes_nothing(target):
    """A collector that accepts the connection and never reads: once the
    system's buffers are full the forwarder waits, and the pipe side goes on
    printing every record at once, dropping what the queue cannot hold."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    out = os.path.join(target.work, "slow.txt")
    server = h.LogServer(target, ["--syslog", "tcp://127.0.0.1:%d" % listener.getsockname()[1],
                                  "--syslog-queue", "5", "--out", target.path(out)], name="slow")
    count = 150
    records = numbered(8000, count)
    for record in records:
        record.message += " " + "x" * 40000  # 6 MB in all, far beyond the buffers
    target.send(records)
    lines = lambda: open(out, "rb").read().count(b"\n")
    h.nox_e2e.wait_for(lambda: lines() >= count, 60, "every record printed")
    h.nox_e2e.wait_for(lambda: b"the queue is full" in server.output(), 30, "the report of drops")
    code = server.stop()
    listener.close()
    # It stops on its own, once the wait of the send in progress ends.
    h.check(target.kind != "posix" or code == 0, "exit %r: %r" % (code, server.output()[-2000:]))
    print("%s tcp collector that reads nothing: %d records printed, drops reported" % (
        target.kind, count))


class StreamCollector(TcpPeer):
    """A TCP collector of our own on one port. While `resetting`, it takes
    each connection, waits until bytes have arrived into it, and closes it
    with SO_LINGER 0: the system resets the connection and throws away what
    the collector has not read. Otherwise it reads octet-counted frames
    (RFC 6587) and keeps each message."""

    def __init__(self):
        super().__init__()
        self.resetting = True
        self.resets = 0
        self.messages = []
        self.start()

    def accepted(self, connection):
        if self.resetting:
            select.select([connection], [], [], 5)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            with self.lock:
                self.resets += 1
        else:
            threading.Thread(target=self.read_frames, args=(connection,), daemon=True).start()

    def read_frames(self, connection):
        data = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return
            data += chunk
            while b" " in data:
                length, rest = data.split(b" ", 1)
                if len(rest) < int(length):
                    break
                with self.lock:
                    self.messages.append(rest[:int(length)].decode("utf-8"))
                data = rest[int(length):]

    def received(self):
        with self.lock:
            return list(self.messages)


def check_collector_that_resets(target):
    """A collector that accepts and then resets loses nothing unseen: what
    went into a connection that was reset goes again on the next one, the
    outage is reported once with its cause, and once a collector reads
    again, the messages that arrive and the drops announced add up to every
    record sent."""
    collector = StreamCollector()
    bound, first, second = 40, 30, 50
    out = os.path.join(target.work, "reset.txt")
    server = h.LogServer(target, ["--syslog", "tcp://127.0.0.1:%d" % collector.port,
                                  "--syslog-queue", str(bound), "--out", target.path(out)],
                         name="reset")
    target.send(numbered(9000, first))
    h.nox_e2e.wait_for(lambda: collector.resets >= 3, 60, "three reset connections")
    target.send(numbered(9000 + first, second))
    h.nox_e2e.wait_for(lambda: collector.resets >= 5, 60, "five reset connections")
    collector.resetting = False
    sent = first + second
    records = lambda: {int(re.search(r' thread="(\d+)"', m).group(1))
                       for m in collector.received() if " LOG_WRITE " in m}
    announced_to_collector = lambda: sum(int(re.search(r' dropped="(\d+)"', m).group(1))
                                         for m in collector.received() if " LOG_DROPPED " in m)
    # The server tells of a notice once the connection confirmed it.
    notices = lambda: [int(n) for n in re.findall(
        rb": (\d+) messages were dropped; the notice of it went out", server.output())]
    try:
        h.nox_e2e.wait_for(lambda: len(records()) + sum(notices()) >= sent, 60,
                           "every record delivered or announced as dropped")
    except RuntimeError:
        raise AssertionError("%d delivered, %r announced of %d: %r" % (
            len(records()), notices(), sent, server.output()[-3000:]))
    got, notices, output = records(), notices(), server.output()
    h.check(got <= set(range(9000, 9000 + sent)), "foreign records %r" % sorted(got))
    h.check(len(got) + sum(notices) == sent and sum(notices) == announced_to_collector(),
            "%d delivered + %r announced != %d sent: %r" % (len(got), notices, sent, output))
    outages = [line for line in output.split(b"\n") if b"queueing up to" in line]
    # The cause: ECONNRESET in POSIX's words, WSAECONNRESET (10054) by number.
    h.check(len(outages) == 1 and (b"reset" in outages[0].lower() or b"10054" in outages[0]),
            "the outage reported %d times: %r" % (len(outages), output))
    h.nox_e2e.wait_for(lambda: b"the collector takes messages again" in server.output(), 30,
                       "the report of the end of the outage")
    code = server.stop()
    output = server.output()
    h.check(target.kind != "posix" or (code == 0 and b"not delivered" not in output),
            "exit %r: %r" % (code, output[-2000:]))
    collector.close()
    print("%s tcp collector that resets: %d of %d records delivered (%d resets), %d dropped "
          "and announced, the outage reported once" % (target.kind, len(got), sent,
                                                       collector.resets, sum(notices)))


def run(target):
    rsyslog = h.Rsyslog(target.work)
    rsyslog.start(target.procs)
    check_every_field(target, rsyslog)
    check_burst(target, rsyslog)
    check_outage(target, rsyslog)
    rsyslog.stop(target.procs)
    check_collector_that_takes_nothing(target)
    check_collector_that_resets(target)


if __name__ == "__main__":
    h.main(run)
