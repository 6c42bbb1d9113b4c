"""logserver.exe as a service of Wine's Service Control Manager, in a Wine
prefix of the test's own: --install-service registers it, `sc start` and
`net start` run it, it serves the pipe into its --out file, reopens that file
on `logserver.exe --reopen`, stops on the manager's stop control (`sc stop`,
`net stop`) with exit code 0, and --remove-service removes it. Its start and
stop go to the event log; Wine's event log prints each message on its
"eventlog" debug channel, which the prefix's services (and so the service
process) write to a file here.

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
                           env=dict(self.env, WINEDEBUG="trace+eventlog,-all"))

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
        # Wine's debug strings double each backslash.
        return [m.replace("\\\\", "\\") for m in re.findall(r'ReportEventW L"(.*)"', text)]

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [l for l in f.read().decode("utf-8").split("\n") if l]


def run(bin_dir, work):
    prefix = Prefix(work)
    logserver = os.path.join(bin_dir, "logserver.exe")
    log_send = os.path.join(bin_dir, "log_send.exe")
    out = os.path.join(work, "service.log")
    try:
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

        for start, stop in ((["sc", "start"], ["sc", "stop"]), (["net", "start"], ["net", "stop"])):
            code, text = prefix.run(start[0], start[1], SERVICE)
            check(code == 0, "%s: %r" % (" ".join(start), text))
            prefix.wait_state("RUNNING")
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
            code, text = prefix.run(stop[0], stop[1], SERVICE)
            check(code == 0, "%s: %r" % (" ".join(stop), text))
            prefix.wait_state("STOPPED")
            state, exit_code, text = prefix.state()
            check(exit_code == 0, "exit code after %s: %r" % (" ".join(stop), text))

        messages = prefix.event_messages()
        print("event log:\n  " + "\n  ".join(messages))
        expected = ["service nox-logserver started", "listening on ",
                    "reopened " + nox_e2e.windows_path(out),
                    "service nox-logserver: stop requested", "stopped",
                    "service nox-logserver stopped (exit code 0)",
                    "service nox-logserver started", "listening on ",
                    "service nox-logserver: stop requested", "stopped",
                    "service nox-logserver stopped (exit code 0)"]
        check(len(messages) == len(expected) and
              all(m.startswith(e) for m, e in zip(messages, expected)),
              "event log messages: %r" % messages)

        code, text = prefix.run(logserver, "--remove-service")
        check(code == 0, "--remove-service: %r" % text)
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
