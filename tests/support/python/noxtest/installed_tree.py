"""The SDK as a user gets it: a build tree installed into a folder of its
own (the stage), and the steps that build and run programs against that
folder only. The SDK check (tests/consumer/consumer_check.py) and the C
interface check (tests/capi/c_interface_check.py) build on it.

`args` carries what both take on their command lines: work (the run's
folder), windows and emulator (the cross build under Wine), libdir.
"""
import os
import subprocess
import sys


class InstalledTree:
    """A build tree installed into <work>/stage, and the steps that run
    against it; each failure is printed and counted."""

    def __init__(self, args):
        self.args = args
        self.stage = os.path.join(args.work, "stage")
        self.failures = []

    def fail(self, what):
        print("FAILED: " + what)
        self.failures.append(what)

    def step(self, what, command, **kwargs):
        """Runs a command; its output shows only when it fails."""
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, **kwargs)
        if done.returncode != 0:
            sys.stdout.write(done.stdout.decode("utf-8", "replace"))
            self.fail("%s (exit %d)" % (what, done.returncode))
            return False
        print("ok: " + what)
        return True

    def environment(self, extra=None):
        env = dict(os.environ)
        # No install folder and no log server of the machine's for this run.
        env["NOX_REGISTRY_FILE"] = os.path.join(self.args.work, "no-registry.reg")
        env["NOX_PIPE_DIR"] = os.path.join(self.args.work, "pipes")
        if self.args.windows:
            env["WINEPATH"] = "Z:" + os.path.join(self.stage, "bin").replace("/", "\\")
        env.update(extra or {})
        return env

    def run(self, program, arguments=(), extra=None):
        command = ([self.args.emulator] if self.args.windows else []) + [program] + list(arguments)
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment(extra), timeout=120)
        return done.returncode, done.stdout, done.stderr

    def build(self, name, source):
        """Configures and builds a CMake project against the staged SDK; the
        folder of the built programs, or None."""
        binary = os.path.join(self.args.work, name)
        configure = ["cmake", "-S", source, "-B", binary, "-G", "Ninja"]
        if self.args.windows:
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" +
                             os.path.join(self.stage, "share", "nox", "cmake", "mingw-i686.cmake"))
        else:
            configure.append("-DCMAKE_PREFIX_PATH=" + self.stage)
        if not self.step(name + ": configure", configure):
            return None
        if not self.step(name + ": build", ["cmake", "--build", binary]):
            return None
        return binary

    def program(self, folder, name):
        return os.path.join(folder, name + (".exe" if self.args.windows else ""))
