"""nox.h as programs outside the build use it, against the installed tree:

- a C99 program (-std=c99 -pedantic-errors -Werror), built with the
  platform's C compiler (mingw gcc for Windows, through libnox.dll.a; the
  host's cc through nox.pc elsewhere);
- on Windows the same program built for the MSVC ABI: clang
  --target=i686-pc-windows-msvc -ffreestanding, linked by lld-link
  /nodefaultlib against the tree's lib/nox.lib and a kernel32 import library
  that llvm-dlltool -k makes from a .def file, run under Wine;
- on POSIX the Python binding's test (examples/python) through ctypes.

Each fetches through the real webfetch.dll of the tree, from a local web
server, and converts a text into every charset; the programs' lines are held
to the server's pages and to Python's codecs.

    c_interface_check.py --build DIR --source DIR --work DIR
                         [--windows --emulator RUNNER]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

# The Python binding's test is the reference for the charsets: their codecs
# and what nox writes for a character that a charset lacks. It ships whole
# with the binding (examples/python), so CTest puts that folder on this
# test's PYTHONPATH beside the tests' package.
from noxtest.installed_tree import InstalledTree
from test_nox import CODECS, encoded

HERE = os.path.dirname(os.path.abspath(__file__))
INFORMATION_KEY = "SOFTWARE\\Quorvantis\\Velkarnest\\service\\Information"
PAGES = {"/ok": (1, 200, b"hello from the origin\n"),
         "/binary": (1, 200, b"before\x00after\x00\xff\xfe end"),
         "/empty": (1, 200, b""),
         "/no-such-page": (-11, 404, b"")}
# The text of nox_c_check.c, and what it writes after it.
TEXT = "Gr\u00fc\u00dfe, \u65e5\u672c\u8a9e \ud55c\uad6d \u4e2d\u6587 \u20ac \U0001F600"
TAIL = " = -42\n"


class Check(InstalledTree):
    def __init__(self, args):
        super().__init__(args)
        self.install = os.path.join(args.work, "install")
        self.registry = os.path.join(args.work, "registry.reg")

    # The product's install folder: the tree's webfetch.dll, registered.
    def set_up_install_folder(self):
        service = os.path.join(self.install, "Web", "service")
        os.makedirs(service)
        # The Windows tree has it in bin/, the POSIX tree in lib/nox/.
        where = ("bin",) if self.args.windows else (self.args.libdir, "nox")
        shutil.copy(os.path.join(self.stage, *where, "webfetch.dll"), service)
        if self.args.windows:
            folder = "Z:" + self.install.replace("/", "\\")
            return self.step("register the install folder",
                             [self.args.emulator, "reg", "add", "HKLM\\" + INFORMATION_KEY,
                              "/v", "Local_Path", "/t", "REG_SZ", "/d", folder, "/f"])
        with open(self.registry, "w") as f:
            f.write('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s]\n"Local_Path"="%s"\n'
                    % (INFORMATION_KEY, self.install))
        return True

    def tear_down_install_folder(self):
        if self.args.windows:
            subprocess.run([self.args.emulator, "reg", "delete", "HKLM\\" + INFORMATION_KEY,
                            "/v", "Local_Path", "/f"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def environment(self, port):
        env = dict(os.environ, NOX_CHECK_PORT=str(port),
                   NOX_PIPE_DIR=os.path.join(self.args.work, "pipes"))
        if self.args.windows:
            env["WINEPATH"] = "Z:" + os.path.join(self.stage, "bin").replace("/", "\\")
        else:
            env["NOX_REGISTRY_FILE"] = self.registry
            env["NOX_ANSI_CODEPAGE"] = "1252"
            env["LD_LIBRARY_PATH"] = os.path.join(self.stage, self.args.libdir)
        return env

    # The programs.
    def build_c99(self):
        source = os.path.join(HERE, "programs", "nox_c_check.c")
        out = os.path.join(self.args.work, "nox_c_check" + (".exe" if self.args.windows else ""))
        strict = ["-std=c99", "-pedantic-errors", "-Werror", "-Wall", "-Wextra"]
        if self.args.windows:
            command = (["i686-w64-mingw32-gcc"] + strict +
                       ["-I" + os.path.join(self.stage, "include", "nox"), source,
                        "-L" + os.path.join(self.stage, self.args.libdir), "-lnox", "-o", out])
            return out if self.step("C99 program: mingw gcc, libnox.dll.a", command) else None
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.stage, self.args.libdir, "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "nox"], env=env,
                               stdout=subprocess.PIPE, check=True,
                               universal_newlines=True).stdout.split()
        command = ["cc"] + strict + [source] + flags + ["-o", out]
        return out if self.step("C99 program: cc with nox.pc", command) else None

    def build_msvc(self):
        work = self.args.work
        obj = os.path.join(work, "nox_msvc_check.obj")
        kernel32 = os.path.join(work, "kernel32.lib")
        out = os.path.join(work, "nox_msvc_check.exe")
        compiled = self.step("MSVC-ABI program: clang --target=i686-pc-windows-msvc", [
            "clang", "--target=i686-pc-windows-msvc", "-ffreestanding", "-std=c99",
            "-Werror", "-Wall", "-Wextra", "-DNOX_CHECK_FREESTANDING", "-O2",
            "-I" + os.path.join(self.stage, "include", "nox"), "-c",
            os.path.join(HERE, "programs", "nox_c_check.c"), "-o", obj])
        imported = self.step("kernel32.lib: llvm-dlltool -k", [
            "llvm-dlltool", "-k", "-m", "i386", "-d",
            os.path.join(HERE, "programs", "kernel32.def"), "-l", kernel32])
        linked = compiled and imported and self.step("MSVC-ABI program: lld-link with nox.lib", [
            "lld-link", "/nodefaultlib", "/entry:start", "/subsystem:console", "/out:" + out,
            obj, os.path.join(self.stage, self.args.libdir, "nox.lib"), kernel32])
        return out if linked else None

    def run_program(self, what, program, port):
        command = ([self.args.emulator] if self.args.windows else []) + [program]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment(port), timeout=300)
        if done.returncode != 0:
            self.fail("%s: exit %d, %r" % (what, done.returncode, done.stderr[-500:]))
        self.check_lines(what, done.stdout.decode("ascii", "replace").splitlines())

    def check_lines(self, what, lines):
        fetched, converted, sunk = {}, {}, {}
        texts = []
        for line in lines:
            fields = line.split(" ")
            if fields[0] == "fetch":
                body = b"" if fields[5] == "-" else bytes.fromhex(fields[5])
                fetched[fields[1]] = (int(fields[2]), int(fields[3]), body)
                if int(fields[4]) != len(body):
                    self.fail("%s: %s: length %s for %d bytes" % (what, fields[1], fields[4],
                                                                   len(body)))
            elif fields[0] == "text":
                texts.append(line[5:])
            elif fields[0] == "convert":
                data = b"" if fields[4] == "-" else bytes.fromhex(fields[4])
                converted[(fields[1], int(fields[2]))] = (int(fields[3]), data)
            elif fields[0] == "sink":
                sunk[fields[1]] = bytes.fromhex(fields[2])
        for path, (result, status, body) in PAGES.items():
            if fetched.get(path) != (result, status, body):
                self.fail("%s: fetch %s gave %r" % (what, path, fetched.get(path)))
        if texts[:1] != ["success"] or "other HTTP status or failure" not in texts:
            self.fail("%s: result texts %r" % (what, texts))
        for charset in CODECS:
            for choice in (0, 1):
                count, data = converted.get((charset, choice), (None, None))
                expected, lost = encoded(TEXT, charset, choice)
                expected += TAIL.encode("ascii")
                same = data == expected
                if charset == "iso-2022-jp" and data is not None:
                    # Python writes ESC ( B where nox writes ESC ( J.
                    same = data.decode("iso2022_jp") == expected.decode("iso2022_jp")
                if not same or count != lost:
                    self.fail("%s: %s choice %d: %r (count %r), expected %r (count %d)"
                              % (what, charset, choice, data, count, expected, lost))
            if sunk.get(charset) != converted.get((charset, 0), (0, None))[1]:
                self.fail("%s: %s through the sink differs" % (what, charset))
        print("ok: %s: %d fetches, %d conversions" % (what, len(fetched), len(converted)))

    def run_python(self, port):
        env = self.environment(port)
        env["NOX_LIBRARY"] = os.path.join(self.stage, self.args.libdir, "libnox.so.1")
        env["PYTHONPATH"] = os.path.join(self.args.source, "examples", "python")
        self.step("Python binding: examples/python/test_nox.py",
                  [sys.executable, os.path.join(self.args.source, "examples", "python",
                                                "test_nox.py")], env=env)


def start_server(work):
    ports_file = os.path.join(work, "ports")
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "support",
                                                            "http_test_server.py"),
                               "--ports-file", ports_file],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(ports_file):
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            raise RuntimeError("the test server did not start")
        time.sleep(0.05)
    with open(ports_file) as f:
        ports = dict(line.split() for line in f)
    return server, int(ports["NOX_TEST_HTTP_PORT"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--libdir", default="lib", help="the tree's library folder")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    check = Check(args)
    if not check.step("install into " + check.stage,
                      ["cmake", "--install", args.build, "--prefix", check.stage]):
        return 1
    server, port = start_server(args.work)
    try:
        if check.set_up_install_folder():
            program = check.build_c99()
            if program:
                check.run_program("C99 program", program, port)
            if args.windows:
                program = check.build_msvc()
                if program:
                    check.run_program("MSVC-ABI program", program, port)
            else:
                check.run_python(port)
    finally:
        check.tear_down_install_folder()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
    print("%d failed" % len(check.failures) if check.failures else "all ok")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
