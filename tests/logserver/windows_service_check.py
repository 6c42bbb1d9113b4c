"""logserver.exe as a service of Wine's Service Control Manager, in a Wine
prefix of the test's own: --install-service registers it, `sc start` and
`net start` run it, it serves the pipe into its --out file, reopens that file
on `logserver.exe --reopen`, stops on the manager's stop control (`sc stop`,
`net stop`) with exit code 0, and --remove-service removes it. Its start and
stop go to the event log; Wine's event log prints each message on its
"eventlog" debug channel, which the prefix's services (and so the service
process) write to a file here.

What the manager and the system keep is read back through their own calls
(service_probe.exe): the service's description and recovery actions
(QueryServiceConfig2W), the event source's EventMessageFile in the registry
and the texts of its message table (FormatMessageW), and the pipe's DACL
(GetSecurityInfo) compared with the SDDL the server was given or its
default; `logserver.exe --stats` makes the running service write its
counters to the event log.

  windows_service_check.py --bin BUILD/bin
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time

from noxtest import e2e as nox_e2e

SERVICE = "nox-logserver"
EVENT_SOURCE = ("HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\" +
                SERVICE)


def check(condition, text):
    if not condition:
        raise AssertionError(text)


class Prefix:
    """A fresh Wine prefix with a wineserver of its own, whose services write
    Wine's event-log messages to `events`."""

    def __init__(self, work):
        self.path = os.path.join(work, "prefix")
        self.events = os.path.join(work, "services.err")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180)
        subprocess.run(["wineserver", "-p60"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(self.events, "wb") as err:
            subprocess.run(["wine", "cmd", "/c", "exit"], timeout=120, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=err,
                           env=dict(self.env, WINEDEBUG="trace+eventlog,warn+eventlog,err+eventlog,fixme+service,-all"))

    def run(self, program, *args, cwd=None):
        done = subprocess.run(["wine", program] + list(args), env=self.env, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")

    def state(self):
        code, text = self.run("sc", "query", SERVICE)
        match = re.search(r"STATE\s*:\s*\d+\s+(\w+)", text)
        exit_code = re.search(r"WIN32_EXIT_CODE\s*:\s*(\d+)", text)
        return (match.group(1) if match else None,
                int(exit_code.group(1)) if exit_code else None, text)

    def wait_state(self, wanted):
        nox_e2e.wait_for(lambda: self.state()[0] == wanted, 60, "the service to be " + wanted)

    def event_messages(self):
        with open(self.events, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        # Wine's debug strings double each backslash and escape each quote.
        return [m.replace('\\"', '"').replace("\\\\", "\\")
                for m in re.findall(r'ReportEventW L"(.*)"', text)]

    def event_kinds(self):
        """The kind of each event: Wine's event log writes information as
        a trace, warnings as warnings and errors as errors."""
        with open(self.events, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return re.findall(r'(trace|warn|err):eventlog:ReportEventW L"', text)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [l for l in f.read().decode("utf-8").split("\n") if l]


def default_pipe_access(account):
    """The server's default DACL for `account`, as logserver's --help
    describes it."""
    return ("D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;%s)(A;;FW;;;AU)"
            "(A;;FW;;;S-1-5-32-568)" % account)


def probe(prefix, probe_exe, *args):
    code, text = prefix.run(probe_exe, *args)
    check(code == 0, "service_probe %s: %r" % (" ".join(args), text))
    return text.strip()


def check_pipe_access(prefix, bin_dir, work):
    """The pipe's DACL read back from a console server: the default, and
    what --pipe-access gives."""
    logserver = os.path.join(bin_dir, "logserver.exe")
    probe_exe = os.path.join(bin_dir, "service_probe.exe")
    account = probe(prefix, probe_exe, "account")
    for given in (None, "D:P(A;;GA;;;SY)(A;;FW;;;WD)", "D:(A;;GA;;;BA)(A;;0x120116;;;IU)"):
        args = [] if given is None else ["--pipe-access", given]
        output = os.path.join(work, "console.out")
        with open(output, "wb") as out:
            server = subprocess.Popen(["wine", logserver] + args, env=prefix.env,
                                      stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT)
        try:
            nox_e2e.wait_for(lambda: b"listening on" in open(output, "rb").read() or
                             server.poll() is not None, 60, "the console server")
            check(server.poll() is None, "the server ended: %r" % open(output, "rb").read())
            if given is None:
                # The pipe is taken now: --check-config says so.
                code, text = prefix.run(logserver, "--check-config")
                check(code == 2 and "is already served by another process" in text,
                      "--check-config beside a server: %d %r" % (code, text))
            wanted = probe(prefix, probe_exe, "sddl", given or default_pipe_access(account))
            found = probe(prefix, probe_exe, "pipe", "Log_ServerNamePipe")
            check(found == wanted, "the pipe's DACL %r, given %r: %r" % (found, given, wanted))
        finally:
            server.kill()
            server.wait()
    # --check-config with the pipe free: the --out file's folder decides.
    for args, code_wanted, text_wanted in (
            (["--out", nox_e2e.windows_path(os.path.join(work, "new.log"))], 0,
             "the configuration is sound"),
            (["--out", nox_e2e.windows_path(os.path.join(work, "missing", "x.log"))], 2,
             "does not exist"),
            (["--out", nox_e2e.windows_path(work)], 2, "is a folder"),
            (["--syslog", "tcp://127.0.0.1"], 2, "tcp://127.0.0.1"),
            (["--pipe-access", "D:(A;;GA;;;NOBODY)"], 2, "is not SDDL"),
            (["--pipe-access", "D:P(A;;GA;;;SY)"], 0, "the configuration is sound")):
        code, text = prefix.run(logserver, "--check-config", *args)
        check(code == code_wanted and text_wanted in text,
              "--check-config %r: %d %r" % (args, code, text))
    check(not os.path.exists(os.path.join(work, "new.log")), "--check-config made the file")
    code, text = prefix.run(logserver, "--pipe-access", "not SDDL")
    check(code == 1 and "is not SDDL" in text, "--pipe-access not SDDL: %d %r" % (code, text))
    print("the pipe's DACL reads back as the default and as --pipe-access gave it")
    return account


def run(bin_dir, work):
    prefix = Prefix(work)
    logserver = os.path.join(bin_dir, "logserver.exe")
    log_send = os.path.join(bin_dir, "log_send.exe")
    probe_exe = os.path.join(bin_dir, "service_probe.exe")
    out = os.path.join(work, "service.log")
    try:
        account = check_pipe_access(prefix, bin_dir, work)

        # Not started by the manager: said so, exit 1.
        code, text = prefix.run(logserver, "--service")
        check(code == 1 and "not started by the service manager" in text, "--service: %r" % text)

        # The file named relative to the folder of the command: the service
        # gets its whole path.
        code, text = prefix.run(logserver, "--install-service", "--out", "service.log", cwd=work)
        check(code == 0, "--install-service: %d %r" % (code, text))
        code, text = prefix.run(logserver, "--install-service")
        check(code == 1 and "exists already" in text, "a second --install-service: %r" % text)
        code, text = prefix.run("reg", "query",
                                "HKLM\\System\\CurrentControlSet\\Services\\" + SERVICE)
        check(re.search(r'ImagePath\s+REG_\w+\s+"[^"]*logserver.exe" --service "--out" "' +
                        re.escape(nox_e2e.windows_path(out)) + '"', text, re.IGNORECASE),
              "the service's registration: %r" % text)
        config = probe(prefix, probe_exe, "config", SERVICE).splitlines()
        description = ("description: Receives the log records of programs using nox on the "
                       "pipe Log_ServerNamePipe.")
        recovery = ["reset: 86400", "action: restart 5000", "action: restart 5000",
                    "action: none 0"]
        if config[1:] == ["recovery: not kept by this service manager"]:
            # Wine's manager takes the recovery actions without keeping them
            # (QueryServiceConfig2W answers ERROR_INVALID_LEVEL); what it
            # received shows on its own debug channel: the reset period.
            with open(prefix.events, "rb") as f:
                told = f.read().decode("utf-8", "replace")
            check("SERVICE_CONFIG_FAILURE_ACTIONS not implemented: period 86400" in told,
                  "the manager was not given the recovery actions: %r" % told[-2000:])
            print("recovery actions: given to the manager (period 86400); Wine keeps none to "
                  "read back")
            config = config[:1] + recovery
        check(config == [description] + recovery,
              "the service's description and recovery: %r" % config)
        code, text = prefix.run("reg", "query", EVENT_SOURCE)
        source = re.search(r"EventMessageFile\s+REG_EXPAND_SZ\s+(.*\.exe)", text, re.IGNORECASE)
        check(source and re.search(r"TypesSupported\s+REG_DWORD\s+0x7", text),
              "the event source: %r" % text)
        # The texts as Event Viewer would show them: the server's own text.
        for event_id in ("0x40000001", "0x80000002", "0xC0000003"):
            shown = probe(prefix, probe_exe, "message", source.group(1).strip(), event_id)
            check(shown == "[%1 text]", "message %s: %r" % (event_id, shown))

        for start, stop in ((["sc", "start"], ["sc", "stop"]), (["net", "start"], ["net", "stop"])):
            code, text = prefix.run(start[0], start[1], SERVICE)
            check(code == 0, "%s: %r" % (" ".join(start), text))
            prefix.wait_state("RUNNING")
            found = probe(prefix, probe_exe, "pipe", "Log_ServerNamePipe")
            check(found == probe(prefix, probe_exe, "sddl", default_pipe_access(account)),
                  "the service's pipe DACL: %r" % found)
            before = len(lines_of(out))
            code, text = prefix.run(log_send, "--count", "3", "via " + start[0])
            check(code == 0, "log_send: %r" % text)
            nox_e2e.wait_for(lambda: len(lines_of(out)) == before + 3, 30, "the service's lines")
            if start[0] == "sc":
                # Moved away and reopened, as a rotation does.
                os.rename(out, out + ".1")
                code, text = prefix.run(logserver, "--reopen")
                check(code == 0, "--reopen: %r" % text)
                nox_e2e.wait_for(lambda: os.path.exists(out), 30, "the reopened file")
                prefix.run(log_send, "--count", "2", "after reopen")
                nox_e2e.wait_for(lambda: len(lines_of(out)) == 2, 30, "lines in the new file")
                check(len(lines_of(out + ".1")) == 3, "the old file: %r" % lines_of(out + ".1"))
                code, text = prefix.run(logserver, "--stats")
                check(code == 0, "--stats: %r" % text)
                nox_e2e.wait_for(lambda: any(m.startswith('{"event":"counters"')
                                             for m in prefix.event_messages()), 30,
                                 "the counters in the event log")
            code, text = prefix.run(stop[0], stop[1], SERVICE)
            check(code == 0, "%s: %r" % (" ".join(stop), text))
            prefix.wait_state("STOPPED")
            state, exit_code, text = prefix.state()
            check(exit_code == 0, "exit code after %s: %r" % (" ".join(stop), text))

        messages = prefix.event_messages()
        print("event log:\n  " + "\n  ".join(messages))
        expected = ["service nox-logserver started", "listening on ",
                    "reopened " + nox_e2e.windows_path(out), '{"event":"counters"',
                    "service nox-logserver: stop requested", '{"event":"stopped"', "stopped",
                    "service nox-logserver stopped (exit code 0)",
                    "service nox-logserver started", "listening on ",
                    "service nox-logserver: stop requested", '{"event":"stopped"', "stopped",
                    "service nox-logserver stopped (exit code 0)"]
        check(len(messages) == len(expected) and
              all(m.startswith(e) for m, e in zip(messages, expected)),
              "event log messages: %r" % messages)
        # What the file reports (its reopen among it) goes as a warning.
        kinds = ["trace"] * len(expected)
        kinds[2] = "warn"
        check(prefix.event_kinds() == kinds, "event kinds: %r" % prefix.event_kinds())

        code, text = prefix.run(logserver, "--remove-service")
        check(code == 0, "--remove-service: %r" % text)
        code, text = prefix.run("reg", "query", EVENT_SOURCE)
        check(code != 0, "the event source after removal: %r" % text)
        code, text = prefix.run("sc", "query", SERVICE)
        check(code != 0 and prefix.state()[0] is None, "sc query after removal: %d %r" % (code, text))
        code, text = prefix.run(logserver, "--remove-service")
        check(code == 1 and "there is no service nox-logserver" in text,
              "a second --remove-service: %r" % text)
        print("the service installs, starts (sc, net), serves, reopens, stops and goes")
    finally:
        prefix.run(logserver, "--remove-service")
        prefix.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="nox-svc-")
    try:
        run(os.path.abspath(options.bin), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
