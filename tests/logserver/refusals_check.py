"""What the log server refuses before it serves, tried as a local attacker
and a careless administrator would: --syslog URLs that are no collector's
address end it with exit 2 and the URL named, escaped; an --out path that
another user could have redirected (a symbolic link; a file owned by
another user) and a pipe folder that another user
controls end it with exit 1 and the reason. The second user is "nobody",
through setpriv (POSIX, when run as root)."""
import os
import shutil
import signal
import subprocess

from noxtest import logserver_harness as h

NOBODY = 65534

# Each URL and a piece of the reason the server gives.
BAD_URLS = [
    ("tcp://" + "h" * 5000 + ":514", b"the host is not"),
    ("tcp://a b:514", b"the host is not"),
    ("tcp://a\nb:514", b"the host is not"),
    ("udp://user@127.0.0.1:514", b"the host is not"),
    ("tcp://[not-an-address]:514", b"not an IPv6 address"),
    ("tcp://127.0.0.1:514/x", b"the port must be"),
    ("tcp://127.0.0.1", b"expected HOST:PORT"),
    ("tcp://127.1:514", b"the host is not"),
    ("tcp://-a.example:514", b"the host is not"),
    ("tcp://\x1b[31m:514", b"the host is not"),
    ("http://127.0.0.1:514", b"expected udp://"),
]
POSIX_BAD_URLS = [("unix:/" + "x" * 200, b"a socket address holds at most 107")]


def refused(target, args, env=None):
    done = subprocess.run(target.command("logserver", args), env=env or target.env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return done.returncode, done.stderr


def check_urls(target):
    cases = BAD_URLS + (POSIX_BAD_URLS if target.kind == "posix" else [])
    for url, reason in cases:
        code, error = refused(target, ["--syslog", url])
        first = error.split(b"\n")[0].rstrip(b"\r")  # Windows ends lines with CR LF
        h.check(code == 2, "%r: exit %r, %r" % (url[:60], code, error[:300]))
        h.check(reason in first, "%r: the reason %r" % (url[:60], first[:300]))
        # Named, escaped: one line, no control character, at most a few
        # hundred bytes of the URL.
        h.check(all(c >= 0x20 for c in first) and len(first) < 600 and b"logserver: " in first,
                "%r: named as %r" % (url[:60], first[:300]))
    print("%s: %d bad --syslog URLs refused with exit 2, each named escaped" % (
        target.kind, len(cases)))


def record(text):
    made = h.Record(text, "s", "[][a.exe]" + text)
    made.thread = 1
    return made


def as_nobody(command):
    subprocess.run(["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
                    "--"] + command, check=True)


def check_out_file_posix(target):
    """The folder of --out belongs to nobody (no sticky bit, so the
    system's protection of symbolic links does not apply): a link planted
    there to a file of root's, and a file of nobody's, are refused; a link
    swapped in before a reopen is refused and the lines go on to the file
    open before."""
    folder = os.path.join(target.work, "nobody")
    os.mkdir(folder)
    os.chown(folder, NOBODY, NOBODY)
    os.chmod(folder, 0o755)
    os.chmod(target.work, 0o755)
    victim = os.path.join(target.work, "root-only.txt")
    with open(victim, "wb") as f:
        f.write(b"root's\n")
    os.chmod(victim, 0o600)
    link = os.path.join(folder, "log.txt")
    as_nobody(["ln", "-s", victim, link])
    code, error = refused(target, ["--out", link])
    h.check(code == 1 and b"symbolic link" in error, "a planted link: exit %r %r" % (code, error))
    os.unlink(link)
    as_nobody(["touch", link])
    code, error = refused(target, ["--out", link])
    h.check(code == 1 and b"owned by user %d" % NOBODY in error,
            "a file of nobody's: exit %r %r" % (code, error))
    h.check(open(victim, "rb").read() == b"root's\n", "the file behind the link was written")

    # A reopen finds a link in the place of the file.
    own = os.path.join(target.work, "own")
    os.mkdir(own)
    out = os.path.join(own, "log.txt")
    server = h.LogServer(target, ["--out", out], name="reopen-link")
    target.send([record("before")])
    try:
        h.nox_e2e.wait_for(lambda: b"before" in open(out, "rb").read(), 30, "the first line")
    except RuntimeError:
        raise AssertionError("no first line: %r" % server.output())
    os.rename(out, out + ".moved")
    os.symlink(victim, out)
    server.proc.send_signal(signal.SIGHUP)
    h.nox_e2e.wait_for(lambda: b"cannot reopen" in server.output(), 30, "the refused reopen")
    target.send([record("after")])
    h.nox_e2e.wait_for(lambda: b"after" in open(out + ".moved", "rb").read(), 30,
                       "the line after the refused reopen, in the file open before")
    server.stop()
    h.check(b"symbolic link" in server.output(), "the reason: %r" % server.output())
    h.check(open(victim, "rb").read() == b"root's\n", "the file behind the link was written")
    print("posix --out: a planted link, a file of another user and a link at reopen refused")


def check_pipe_folder(target):
    """The pipe folder: owned by another user, or writable by others
    without the sticky bit, is refused; one of the server's own (as
    systemd's RuntimeDirectory makes it), one that it makes itself, and a
    sticky one of root's are served."""
    def env_for(folder):
        return dict(target.env, NOX_PIPE_DIR=folder)

    base = os.path.join(target.work, "folders")
    os.mkdir(base)
    cases = [("of nobody's", NOBODY, 0o755, b"is owned by user %d" % NOBODY),
             ("writable by everyone", 0, 0o777, b"without the sticky bit"),
             ("writable by the group", 0, 0o775, b"without the sticky bit")]
    for name, owner, mode, reason in cases:
        folder = os.path.join(base, name.replace(" ", "-").replace("'", ""))
        os.mkdir(folder)
        os.chown(folder, owner, owner)
        os.chmod(folder, mode)
        code, error = refused(target, [], env_for(folder))
        h.check(code == 1 and reason in error, "a folder %s: exit %r %r" % (name, code, error))
    for name, mode in (("of the server's", 0o755), ("sticky", 0o1777), ("made", None)):
        folder = os.path.join(base, name.replace(" ", "-").replace("'", ""))
        if mode is not None:
            os.mkdir(folder)
            os.chmod(folder, mode)
        saved = target.env
        target.env = env_for(folder)
        try:
            server = h.LogServer(target, [], name="folder-" + name.replace(" ", "-"))
            server.stop()
        finally:
            target.env = saved
    print("posix pipe folder: 3 kinds refused with exit 1, 3 kinds served")


def run(target):
    check_urls(target)
    if target.kind == "win32":
        # Wine (8.0) shows a link of the host system as the file it points
        # to and makes no reparse points of its own, so the refusal of a
        # reparse point cannot be tried here.
        print("win32: no reparse points under Wine: the --out link case is left out")
        return
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("posix: not root, so no second user: the file and folder cases are left out")
        return
    check_out_file_posix(target)
    check_pipe_folder(target)


if __name__ == "__main__":
    h.main(run)
