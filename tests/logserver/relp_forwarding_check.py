"""Forwarding over RELP (relp://): to a real rsyslogd with imrelp (Debian's
rsyslog-relp), every field intact, then a stream of records across a
collector restarted twice in the middle (SIGTERM, then SIGKILL): every
record arrives at least once, and the duplicates are counted. Then a RELP
peer of our own, whose frames are read by a parser of its own: it answers
honestly, slowly, with refusals, and with lies (a wrong TXNR, a huge
DATALEN, garbage, a flood, silence, serverclose in the middle). Whatever it
does, the server neither ends, nor grows, nor holds the pipe side back;
each lying spell is one outage reported with its cause, and once the peer
answers honestly again every record has arrived or is announced as dropped.
Both targets: the cross build's server runs under Wine."""
import os
import re
import signal
import socket
import subprocess
import threading
import time

from noxtest import logserver_harness as h
from noxtest.tcp_peer import TcpPeer

wait_for = h.nox_e2e.wait_for


def records_from(first, count, tag):
    records = []
    for i in range(count):
        record = h.Record("r%d" % (first + i), ".\\relp", "[][relp.exe]%s %d" % (tag, first + i))
        record.thread = first + i
        records.append(record)
    return records


def thread_of(message_text):
    match = re.search(r' thread="(\d+)"', message_text)
    return int(match.group(1)) if match else None


class RelpRsyslog(h.Rsyslog):
    """The harness's rsyslogd with imrelp on a port of its own. Its main
    queue is direct, so that imrelp answers a message only once omfile has
    written it: a collector killed at any moment has every message that it
    acknowledged in its file."""

    def __init__(self, work):
        super().__init__(work)
        self.relp_port = h.free_port(socket.SOCK_STREAM)
        with open(self.config, "a") as f:
            f.write('''main_queue(queue.type="direct")
module(load="imrelp")
input(type="imrelp" address="127.0.0.1" port="%(port)d" ruleset="relp")
ruleset(name="relp") { action(type="omfile" file="%(folder)s/relp.jsonl" template="nox") }
''' % {"port": self.relp_port, "folder": self.folder})

    def listening(self):
        return super().listening() and h.accepts(self.relp_port)

    def kill(self, procs):
        procs.stop(self.proc, signal.SIGKILL, wait=20)
        self.log.close()
        pid_file = os.path.join(self.folder, "rsyslogd.pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)

    def relp_url(self):
        return "relp://127.0.0.1:%d" % self.relp_port


def check_fields_over_relp(target, rsyslog):
    """The hostile-input table over RELP: each record once, every field as
    rsyslog's own parser reads it (the same checks as over TCP)."""
    import syslog_forwarding_check as forwarding
    records = h.hostile_records()
    server = h.LogServer(target, ["--facility", "local3", "--syslog", rsyslog.relp_url()],
                         name="relp-fields")
    sender_pid = target.send(records)
    forwarding.wait_received(rsyslog, "relp", [r.thread for r in records])
    got = forwarding.by_thread(rsyslog.received("relp"))
    for record in records:
        h.check(len(got[record.thread]) == 1, "%s arrived %d times" % (
            record.name, len(got[record.thread])))
        forwarding.check_message(got[record.thread][0], record, sender_pid,
                                 forwarding.FACILITY_LOCAL3, "relp")
    server.stop()
    h.check(b"queueing" not in server.output(), "an outage was reported: %r" % server.output())
    print("%s relp: %d hostile records, every field intact" % (target.kind, len(records)))


def check_restarts(target, rsyslog):
    """Records sent in batches, rsyslogd stopped (SIGTERM) right after one,
    while the forwarder still sends it, more batches while it is away, then
    started again; the same with SIGKILL."""
    size = 100 if target.kind == "posix" else 50
    first = 20000
    server = h.LogServer(target, ["--syslog", rsyslog.relp_url(), "--syslog-queue", "100000"],
                         name="relp-restart")
    sent = []

    def send_batches(count, records_each=size):
        for _ in range(count):
            records = records_from(first + len(sent), records_each, "restart")
            target.send(records)
            sent.extend(r.thread for r in records)
    for stop in ("term", "kill"):
        send_batches(4)
        send_batches(1, size * 20)  # the stop comes while these go out
        rsyslog.stop(target.procs) if stop == "term" else rsyslog.kill(target.procs)
        send_batches(4)  # queued while the collector is away
        rsyslog.start(target.procs)
    send_batches(8)
    expected = set(sent)
    arrived = lambda: [thread for thread in (
        int(h.parse_structured_data(m["sd"])[0][1]["thread"])
        for m in rsyslog.received("relp") if m["msgid"] == "LOG_WRITE") if thread in expected]
    try:
        wait_for(lambda: set(arrived()) >= expected, 120, "every record at rsyslogd")
    except RuntimeError:
        raise AssertionError("%d of %d records arrived: %r" % (
            len(set(arrived())), len(expected), server.output()[-3000:]))
    got = arrived()
    duplicates = len(got) - len(set(got))
    output = server.output()
    notices = [m for m in rsyslog.received("relp") if m["msgid"] == "LOG_DROPPED"]
    h.check(not notices, "drops announced: %r" % notices)
    outages = output.count(b"queueing up to")
    h.check(outages == 2 and output.count(b"takes messages again") == outages,
            "outages reported: %r" % output)
    server.stop()
    again = sum(int(n) for n in re.findall(rb"; (\d+) messages sent in the session and not "
                                           rb"answered go again", output))
    print("%s relp restart: %d of %d records arrived across a SIGTERM and a SIGKILL restart "
          "of rsyslogd; %d unanswered at the stops went again, %d arrived twice; %d outages, "
          "each reported once" % (target.kind, len(set(got)), len(expected), again, duplicates,
                                  outages))


class RelpPeer(TcpPeer):
    """A RELP collector of our own on one port, whose behaviour the test
    sets (`mode`). It reads the client's frames with a parser of its own,
    strictly: TXNRs from 1 in steps of one, "open" first with the offers,
    then "syslog" commands, "close" last."""

    OFFERS = b"200 OK\nrelp_version=0\nrelp_software=testpeer,1,-\ncommands=syslog"

    def __init__(self):
        super().__init__()
        self.mode = "honest"
        self.delivered = []  # the messages answered 200 in an honest mode
        self.refused = []  # the records answered 500
        self.sessions = 0
        self.faults = []  # what the client got wrong
        self.start()

    def url(self):
        return "relp://127.0.0.1:%d" % self.port

    def accepted(self, connection):
        with self.lock:
            self.sessions += 1
        threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def fault(self, text):
        with self.lock:
            self.faults.append(text)

    @staticmethod
    def read_frame(connection, pending):
        """(txnr, command, data, rest) of the next frame, or None at the end."""
        while True:
            header = re.match(rb"(\d{1,9}) ([a-z]{1,32}) (\d{1,9})", pending)
            if header:
                length = int(header.group(3))
                start = header.end() + (1 if length else 0)
                if len(pending) >= start + length + 1:
                    h.check(length == 0 or pending[header.end():header.end() + 1] == b" ",
                            "no space before DATA: %r" % pending[:60])
                    h.check(pending[start + length:start + length + 1] == b"\n",
                            "no LF after DATA: %r" % pending[:60])
                    return (int(header.group(1)), header.group(2).decode(),
                            pending[start:start + length], pending[start + length + 1:])
            elif len(pending) > 60 or (pending and not re.match(rb"\d", pending)):
                raise AssertionError("not a frame: %r" % pending[:60])
            chunk = connection.recv(65536)
            if not chunk:
                return None
            pending += chunk

    def serve(self, connection):
        try:
            self.converse(connection)
        except (OSError, AssertionError) as e:
            if isinstance(e, AssertionError):
                self.fault(str(e))
        finally:
            connection.close()

    def answer(self, connection, txnr, data, mode):
        frame = b"%d rsp %d %s\n" % (txnr, len(data), data)
        if mode == "dribble":
            for i in range(len(frame)):
                connection.sendall(frame[i:i + 1])
                time.sleep(0.01)
        else:
            connection.sendall(frame)

    @staticmethod
    def unasked(connection, mode):
        """What a lying peer sends unasked."""
        if mode == "garbage":
            connection.sendall(b"HTTP/1.1 400 Bad Request\r\n\r\n")
        elif mode == "flood":
            filler = b"1" * 65536
            for _ in range(64):  # 4 MiB of digits, unless the client hangs up
                connection.sendall(filler)

    def converse(self, connection):
        pending = b""
        expected_txnr = 1
        while True:
            frame = self.read_frame(connection, pending)
            if frame is None:
                return
            txnr, command, data, pending = frame
            mode = self.mode  # the behaviour of the moment, in a session that goes on
            if txnr != expected_txnr:
                self.fault("TXNR %d where %d was due" % (txnr, expected_txnr))
            expected_txnr += 1
            if txnr == 1:
                if command != "open" or b"relp_version=0" not in data.split(b"\n") or \
                        b"commands=syslog" not in data.split(b"\n"):
                    self.fault("the first frame: %r %r" % (command, data))
                if mode == "silent":
                    time.sleep(30)
                    return
                self.answer(connection, 1, self.OFFERS, "honest")
                self.unasked(connection, mode)
                continue
            if command == "close":
                self.answer(connection, txnr, b"", "honest")
                connection.sendall(b"0 serverclose 0\n")
                return
            if command != "syslog":
                self.fault("command %r" % command)
                continue
            if mode in ("honest", "dribble"):
                self.answer(connection, txnr, b"200 OK", mode)
                with self.lock:
                    self.delivered.append(data.decode("utf-8"))
            elif mode == "refuse":
                self.answer(connection, txnr, b"500 not today", mode)
                with self.lock:
                    self.refused.append(data.decode("utf-8"))
            elif mode == "wrong-txnr":
                self.answer(connection, txnr + 1000, b"200 OK", mode)
            elif mode == "huge":
                connection.sendall(b"%d rsp 999999999 " % txnr)
            elif mode in ("garbage", "flood"):
                self.unasked(connection, mode)
            elif mode == "serverclose":
                connection.sendall(b"0 serverclose 0\n")
                return
            elif mode == "silent":
                # Hangs up in order (a close with unread bytes would reset);
                # the next session's open goes unanswered.
                connection.shutdown(socket.SHUT_WR)
                connection.settimeout(10)
                while connection.recv(65536):
                    pass
                return
            # "mute": reads on, answers nothing

    def received(self):
        with self.lock:
            return list(self.delivered)


# The lying spells: the peer's mode, and what the outage report must name
# (None: no outage, the messages go through or are refused).
SPELLS = [
    ("dribble", None),
    ("refuse", None),
    ("wrong-txnr", b"which waits for no answer"),
    ("huge", b"DATALEN 999999999 is beyond"),
    ("garbage", b"not a RELP frame"),
    ("flood", b"TXNR is not 1 to 9 digits"),
    ("serverclose", b"serverclose"),
    ("silent", b"the collector closed the connection"),
    ("mute", b"no answer to a message"),
]


def server_memory_kib(target, server):
    if target.kind != "posix":
        return 0
    return h.peak_kib(server.proc.pid)


def check_lying_peer(target):
    peer = RelpPeer()
    out = os.path.join(target.work, "relp-peer.txt")
    server = h.LogServer(target, ["--syslog", peer.url(), "--out", target.path(out)],
                         name="relp-peer")
    lines = lambda: open(out, "rb").read().count(b"\n")
    count = 40 if target.kind == "posix" else 15
    first = 30000
    sent = []
    refused = set()
    outages = 0
    for number, (mode, cause) in enumerate(SPELLS):
        peer.mode = mode
        sessions = peer.sessions
        records = records_from(first + number * 1000, count, mode)
        began = time.monotonic()
        target.send(records)
        sent += [r.thread for r in records]
        # The pipe side is not held back: every record is printed at once.
        wait_for(lambda: lines() >= len(sent), 20, "the records of %s printed" % mode)
        printed_in = time.monotonic() - began
        if cause is not None:
            outages += 1
            wait_for(lambda: server.output().count(b"queueing up to") == outages, 40,
                     "the outage of %s reported" % mode)
            report = [line for line in server.output().split(b"\n") if b"queueing up to" in line]
            h.check(cause in report[-1], "%s: the report %r" % (mode, report[-1]))
            # The server tries again after a back-off, however the peer lied.
            wait_for(lambda: peer.sessions > sessions, 40, "a session during %s" % mode)
        elif mode == "refuse":
            refused = {r.thread for r in records}
            wait_for(lambda: {thread_of(m) for m in peer.refused} >= refused, 30,
                     "the records refused")
            wait_for(lambda: server.output().count(b"the collector refused a message (500 not "
                                                   b"today)") == 1, 30, "the refusal reported")
        peer.mode = "honest"
        delivered = lambda: {thread_of(m) for m in peer.received()}
        wait_for(lambda: set(sent) - delivered() <= refused, 60,
                 "the records of %s delivered once the peer answers" % mode)
        if cause is not None:
            wait_for(lambda: server.output().count(b"takes messages again") == outages, 30,
                     "the end of the outage of %s" % mode)
        print("%s relp peer %s: %d records printed in %.2f s, %s" % (
            target.kind, mode, count, printed_in,
            "refused and counted" if mode == "refuse" else "then delivered"))
    # The refused records' count reached the collector, once.
    target.send(records_from(first + 99000, 1, "last"))
    notices = lambda: [int(re.search(r' dropped="(\d+)"', m).group(1))
                       for m in peer.received() if " LOG_DROPPED " in m]
    try:
        wait_for(lambda: sum(notices()) >= len(refused), 30, "the notice of the refused records")
    except RuntimeError:
        said = [line for line in server.output().split(b"\n") if line.startswith(b"logserver:")]
        raise AssertionError("notices %r of %d refused: %r" % (notices(), len(refused), said))
    # In one notice or several: records that came during the refusals each
    # bring the count so far in a notice before them.
    h.check(sum(notices()) == len(refused), "notices %r" % notices())
    peak = server_memory_kib(target, server)
    h.check(server.proc.poll() is None, "the server ended: %r" % server.output()[-2000:])
    code = server.stop()
    output = server.output()
    h.check(target.kind != "posix" or code == 0, "exit %r: %r" % (code, output[-2000:]))
    h.check(not peer.faults, "the server's frames: %r" % peer.faults[:5])
    if target.kind == "posix":
        stats = [line for line in output.split(b"\n") if b'"event":"stopped"' in line]
        h.check(stats and b'"refused":%d' % len(refused) in stats[-1], "counters: %r" % stats)
        h.check(peak < 64 * 1024, "peak memory %d KiB" % peak)
    got = [thread_of(m) for m in peer.received() if " LOG_WRITE " in m]
    print("%s relp peer: %d records, %d refused and announced, %d delivered (%d twice), "
          "%d outages each reported once with its cause%s" % (
              target.kind, len(sent) + 1, len(refused), len(set(got)), len(got) - len(set(got)),
              outages, ", peak RSS %d KiB" % peak if peak else ""))
    peer.close()


def run(target):
    check_lying_peer(target)
    rsyslog = RelpRsyslog(target.work)
    rsyslog.start(target.procs)
    check_fields_over_relp(target, rsyslog)
    check_restarts(target, rsyslog)
    rsyslog.stop(target.procs)


if __name__ == "__main__":
    h.main(run)
