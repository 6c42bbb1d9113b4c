"""fetchpage's error pages, from the program itself: each says what is wrong
on the page, and writes exactly one line for the web server's error log on
standard error.

    fetchpage_errors.py --program PATH [--emulator RUNNER] --work FOLDER
"""
import argparse
import os
import shutil
import subprocess
import sys

# The converter's charsets, as pages name them.
CHARSETS = "us-ascii, iso-8859-1, iso-2022-jp, utf-8, x-sjis, big5, euc-kr, gb2312"
MINGW_RUNTIME = ("nox.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll")


def run(args, program, method, query, work):
    env = dict(os.environ, REQUEST_METHOD=method, QUERY_STRING=query,
               NOX_REGISTRY_FILE=os.path.join(work, "no-registry.reg"),
               NOX_PIPE_DIR=os.path.join(work, "pipes"))
    command = ([args.emulator] if args.emulator else []) + [program]
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return done.stdout.decode("ascii", "replace"), done.stderr.decode("utf-8", "replace")


def same_path(windows_or_posix, posix):
    """The program reports its own path; under Wine as Z:\\... with backslashes."""
    text = windows_or_posix.replace("\\", "/")
    if len(text) > 1 and text[1] == ":":
        text = text[2:]
    return text.lower() == posix.lower()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    # A copy with settings that point at a closed port; with no install folder
    # in the registry the fetch ends at once with -20.
    configured = os.path.join(args.work, "cgi-bin")
    os.makedirs(configured)
    program_copy = os.path.join(configured, os.path.basename(args.program))
    shutil.copy(args.program, program_copy)
    if args.program.endswith(".exe"):
        for dll in MINGW_RUNTIME:
            shutil.copy(os.path.join(os.path.dirname(args.program), dll), configured)
    with open(os.path.join(configured, "fetchpage.ini"), "w") as f:
        f.write("upstream_host=127.0.0.1\nupstream_port=9\n")

    ini = os.path.join(os.path.dirname(os.path.abspath(args.program)), "fetchpage.ini")
    if os.path.exists(ini):
        print("FAILED: %s exists; the missing-settings case needs it gone" % ini)
        return 1
    needs = "it needs the keys upstream_host (a host name or address) and upstream_port (1 to 65535)"
    # program, method, query, status, texts the page holds, texts the log
    # line holds, texts the page must not hold
    cases = [
        (args.program, "POST", "path=/a", 405, ["Only GET"], ["Only GET"], []),
        (args.program, "GET", "charset=utf-8", 400, ["path is missing"], ["path is missing"], []),
        (args.program, "GET", "path=/a&charset=shift_jis", 400,
         ["unknown charset; charset is one of " + CHARSETS], ["unknown charset"], []),
        (args.program, "GET", "path=/a", 500, ["fetchpage.ini is missing", needs], [needs],
         [os.path.dirname(os.path.abspath(args.program))]),
        (program_copy, "GET", "path=/a", 502,
         ["returned -20 (webfetch.dll or the install folder not found)"],
         ["returned -20 (webfetch.dll or the install folder not found) for /a from 127.0.0.1:9"],
         []),
    ]
    failures = 0
    for program, method, query, status, page_texts, log_texts, absent in cases:
        name = "%s %s ?%s" % (os.path.basename(os.path.dirname(program)), method, query)
        page, log = run(args, program, method, query, args.work)
        lines = log.splitlines()
        problems = []
        if not page.startswith("Status: %d " % status):
            problems.append("status line %r" % page.splitlines()[:1])
        if len(lines) != 1 or not lines[0].startswith("fetchpage: %d " % status):
            problems.append("log lines %r" % lines)
        problems += ["page lacks %r" % t for t in page_texts if t not in page]
        problems += ["log lacks %r" % t for t in log_texts if lines and t not in lines[0]]
        problems += ["page shows %r" % t for t in absent if t in page]
        if status == 500 and lines:
            reported = lines[0].split("cannot read ", 1)[-1].split(";", 1)[0]
            if not same_path(reported, ini):
                problems.append("log names %r, not %r" % (reported, ini))
        print("%s: %s" % (name, "; ".join(problems) if problems else "ok"))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
