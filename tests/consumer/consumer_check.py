"""The SDK as a user gets it: installs a build tree into a folder of its
own, then builds and runs programs against that folder only.

- hello (<docdir>/examples/hello) and the consumer project
  (tests/consumer/project) through find_package(nox) and nox::nox, for
  Windows with the SDK's own toolchain file and run under Wine;
- fetchpage from its installed sources the same way;
- on POSIX also the consumer through pkg-config and a plain Makefile;
- the installed programs: logserver --version, fetchpage started from bin/
  (RUNPATH), the VERSIONINFO of the Windows binaries, the SONAME;
- the quick start's copy of hello matches the example's files.

    consumer_check.py --build DIR --source DIR --work DIR --version X.Y.Z
                      [--windows --emulator RUNNER]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

from noxtest.installed_tree import InstalledTree

HERE = os.path.dirname(os.path.abspath(__file__))
GREETING = "Hello from nox %s\n\u3053\u3093\u306b\u3061\u306f\u4e16\u754c\n"
WINDOWS_BINARIES = ("nox.dll", "webfetch.dll", "logserver.exe", "fetchpage.exe")


class Check(InstalledTree):
    """The SDK check's own steps over the installed tree."""

    def check_hello(self, folder):
        hello = self.program(folder, "hello")
        for charset, codec in (("utf-8", "utf-8"), ("iso-2022-jp", "iso2022_jp")):
            status, out, err = self.run(hello, extra={"QUERY_STRING": "charset=" + charset})
            header = b"Content-Type: text/plain; charset=" + charset.encode() + b"\r\n\r\n"
            body = out[len(header):]
            if status != 0 or not out.startswith(header) or b"\r\r" in out:
                self.fail("hello %s: exit %d, %r %r" % (charset, status, out[:80], err[:200]))
            elif body.decode(codec) != GREETING % self.args.version:
                self.fail("hello %s: body %r" % (charset, body))
            else:
                print("ok: hello writes its %s page" % charset)

    def check_consumer(self, program, how):
        status, out, err = self.run(program, [self.args.version])
        if status != 0 or out.strip() != b"consumer: ok":
            self.fail("consumer (%s): exit %d, %r %r" % (how, status, out, err[:200]))
        else:
            print("ok: consumer (%s) runs" % how)

    def check_installed_programs(self):
        bin_dir = os.path.join(self.stage, "bin")
        status, out, _ = self.run(self.program(bin_dir, "logserver"), ["--version"])
        if status != 0 or out.strip() != ("logserver " + self.args.version).encode():
            self.fail("logserver --version: exit %d, %r" % (status, out))
        else:
            print("ok: logserver --version")
        # Started from the tree it is installed in, with no settings beside it.
        status, out, _ = self.run(self.program(bin_dir, "fetchpage"),
                                  extra={"QUERY_STRING": "path=/a"})
        if status != 0 or not out.startswith(b"Status: 500 "):
            self.fail("installed fetchpage: exit %d, %r" % (status, out[:80]))
        else:
            print("ok: installed fetchpage starts")

    def check_binaries(self):
        if self.args.windows:
            self.step("VERSIONINFO " + self.args.version,
                      [sys.executable, os.path.join(HERE, "versioninfo_check.py"),
                       self.args.version] +
                      [os.path.join(self.stage, "bin", name) for name in WINDOWS_BINARIES])
            return
        lib = os.path.join(self.stage, self.args.libdir)
        major = self.args.version.split(".")[0]
        real = "libnox.so." + self.args.version
        links = {"libnox.so": "libnox.so." + major, "libnox.so." + major: real}
        for link, target in links.items():
            if os.readlink(os.path.join(lib, link)) != target:
                self.fail("%s does not point at %s" % (link, target))
        dynamic = subprocess.run(["objdump", "-p", os.path.join(lib, real)],
                                 stdout=subprocess.PIPE, check=True).stdout.decode()
        if not re.search(r"SONAME\s+libnox\.so\.%s\n" % major, dynamic):
            self.fail("no SONAME libnox.so.%s" % major)
        else:
            print("ok: SONAME libnox.so.%s with its links" % major)
        program = subprocess.run(["objdump", "-p", os.path.join(self.stage, "bin", "fetchpage")],
                                 stdout=subprocess.PIPE, check=True).stdout.decode()
        if not re.search(r"RUNPATH\s+\$ORIGIN/\.\./%s\n" % re.escape(self.args.libdir), program):
            self.fail("fetchpage has no RUNPATH $ORIGIN/../%s" % self.args.libdir)

    def check_quickstart_copy(self):
        """The quick start shows hello's files; they must be the files."""
        with open(os.path.join(self.args.source, "docs", "cgi-quickstart.md")) as f:
            page = f.read()
        blocks = re.findall(r"```(\w+)\n(.*?)```", page, re.S)
        example = os.path.join(self.args.source, "docs", "examples", "hello")
        for language, name in (("cpp", "hello.cpp"), ("cmake", "CMakeLists.txt")):
            with open(os.path.join(example, name)) as f:
                lines = f.read().splitlines(True)
            # The file's own head comment is not shown.
            while lines and lines[0].startswith(("//", "#")) and not lines[0].startswith("#include"):
                lines.pop(0)
            if (language, "".join(lines)) not in blocks:
                self.fail("the quick start's %s is not docs/examples/hello/%s" % (language, name))
        print("ok: the quick start shows hello as it is")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", default="lib", help="the tree's library folder")
    parser.add_argument("--docdir", default="share/doc/nox", help="the tree's documentation folder")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    check = Check(args)
    if not check.step("install into " + check.stage,
                      ["cmake", "--install", args.build, "--prefix", check.stage]):
        return 1
    docs = os.path.join(check.stage, args.docdir)
    hello = check.build("hello", os.path.join(docs, "examples", "hello"))
    if hello:
        check.check_hello(hello)
    consumer = check.build("consumer", os.path.join(HERE, "project"))
    if consumer:
        check.check_consumer(check.program(consumer, "consumer"), "find_package")
    check.build("fetchpage", os.path.join(docs, "examples", "fetchpage"))
    if not args.windows:
        out = os.path.join(args.work, "pkg-config")
        os.makedirs(out)
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(check.stage, args.libdir, "pkgconfig"))
        if check.step("consumer: make with pkg-config",
                      ["make", "-s", "-C", os.path.join(HERE, "project"), "OUT=" + out], env=env):
            check.check_consumer(os.path.join(out, "consumer"), "pkg-config")
    check.check_installed_programs()
    check.check_binaries()
    check.check_quickstart_copy()
    print("%d failed" % len(check.failures) if check.failures else "all ok")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
