"""The Debian packages as an administrator gets them, from `cpack` of this
build tree:

- lintian -I --pedantic finds no error and no warning (there are no
  overrides);
- in a root of its own (an overlay over this machine's root, in a mount
  namespace of its own, so that the machine itself is left as it was), apt
  installs libnox1, libnox-dev and nox-logserver; the install folder is
  there (/etc/nox/registry.reg, the link to webfetch.dll, Temp/ for the web
  server's group); pkg-config and CMake find the SDK; the example CGI
  program fetchpage, built from libnox-dev's sources, fetches a page
  through the real webfetch under lighttpd and under Apache httpd with
  mod_cgi, both running it as www-data;
- remove keeps the changed conffile, reinstall keeps it and works, purge
  leaves nothing behind in the root but dpkg's and apt's own records (and
  the log server's user, which Debian keeps), and a second install and
  purge do the same.

Ends with 77 (skipped) when not run as root or where the root cannot be
overlaid (no mount namespace).

    package_check.py --build DIR --work DIR
"""
import argparse
import functools
import http.server
import os
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time
import urllib.request

SKIPPED = 77
PACKAGES = ("libnox1", "libnox-dev", "nox-logserver")
CONFFILES = {"libnox1": ["/etc/nox/registry.reg"],
             "nox-logserver": ["/etc/default/nox-logserver", "/etc/logrotate.d/nox-logserver"]}
PAGE_MARKER = "nox package check: a page through webfetch"
# What an install and purge may leave in the root: dpkg's and apt's own
# records and logs, the linker cache that the ldconfig trigger renews, the
# manual page index that man-db's trigger renews, and the log server's user
# and group (Debian keeps the users that packages made), with the backups
# and the lock file of the tools that write those files.
ALLOWED_LEFTOVERS = ("var/lib/dpkg/", "var/log/dpkg.log", "var/log/apt/", "var/lib/apt/",
                     "var/cache/apt/", "var/cache/debconf/", "var/cache/ldconfig/",
                     "var/cache/man/", "etc/ld.so.cache", "etc/passwd", "etc/group",
                     "etc/shadow", "etc/gshadow", "etc/subuid", "etc/subgid", "etc/.pwd.lock")


class Failed(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_log(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def wait_for_port(port, process, what, log):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failed("%s ended at its start with %d:\n%s" %
                         (what, process.returncode, read_log(log)))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise Failed("%s does not listen on %d" % (what, port))


class Root:
    """The overlaid root: commands run in it through chroot."""

    def __init__(self, work):
        self.work = work
        self.upper = os.path.join(work, "layer", "upper")
        self.path = os.path.join(work, "root")

    def mount(self):
        layer = os.path.join(self.work, "layer")
        os.makedirs(layer)
        os.makedirs(self.path)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4g", "tmpfs", layer], check=True)
        os.makedirs(self.upper)
        os.makedirs(os.path.join(layer, "work"))
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=/,upperdir=%s,workdir=%s" % (self.upper,
                                                               os.path.join(layer, "work")),
                        self.path], check=True)
        # What a running system has, none of it in the layer: the kernel's
        # folders, and an empty /tmp and /run (no service of the machine runs
        # in the root).
        subprocess.run(["mount", "-t", "proc", "proc", os.path.join(self.path, "proc")], check=True)
        subprocess.run(["mount", "--rbind", "/dev", os.path.join(self.path, "dev")], check=True)
        subprocess.run(["mount", "--rbind", "/sys", os.path.join(self.path, "sys")], check=True)
        for folder in ("tmp", "run"):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", os.path.join(self.path, folder)],
                           check=True)
        os.chmod(os.path.join(self.path, "tmp"), 0o1777)

    def file(self, path):
        return os.path.join(self.path, path.lstrip("/"))

    def environment(self):
        return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "HOME": "/tmp/home",
                "DEBIAN_FRONTEND": "noninteractive"}

    def run(self, command, check=True, extra=None, timeout=600):
        env = self.environment()
        env.update(extra or {})
        done = subprocess.run(["chroot", self.path, "sh", "-c", command], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
        output = done.stdout.decode("utf-8", "replace")
        if check and done.returncode != 0:
            raise Failed("in the root, `%s` exit %d:\n%s" % (command, done.returncode, output))
        return output

    def start(self, command, log):
        """Starts `command` in the root, its output into the file `log`, in a
        process group of its own: Apache's prefork ends its whole group when
        it stops."""
        with open(log, "wb") as out:
            return subprocess.Popen(["chroot", self.path] + command, env=self.environment(),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    start_new_session=True)

    def prepare(self):
        """Makes the root a machine without nox: the packages purged where the
        machine has them, and files of a hand-made install folder hidden
        (both in the layer only). What that leaves in the layer is the
        baseline that leftovers() compares with."""
        installed = [package for package in PACKAGES if self.run(
            "dpkg-query -W -f='${db:Status-Abbrev}' %s 2>/dev/null" % package,
            check=False).strip() not in ("", "un", "pn")]
        if installed:
            print("note: the machine has %s; purged in the root" % ", ".join(installed))
            self.run("dpkg --purge %s" % " ".join(installed))
        for path in ("/etc/nox", "/var/lib/nox"):
            if os.path.lexists(self.file(path)):
                print("note: the machine has %s, not from a package; hidden in the root" % path)
                shutil.rmtree(self.file(path))
        self.baseline = set(self.entries())

    def entries(self):
        """(path, kind) of everything in the layer."""
        for folder, folders, files in os.walk(self.upper):
            for name in folders + files:
                full = os.path.join(folder, name)
                info = os.lstat(full)
                yield os.path.relpath(full, self.upper), stat.S_IFMT(info.st_mode)

    def leftovers(self):
        """What the layer holds that the machine's root did not: new files and
        folders, changed files, and removed ones (whiteouts), less the
        allowed ones and those that prepare() left."""
        found = []
        for folder, folders, files in os.walk(self.upper):
            for name in folders + files:
                full = os.path.join(folder, name)
                relative = os.path.relpath(full, self.upper)
                info = os.lstat(full)
                lower = os.path.join("/", relative)
                if stat.S_ISDIR(info.st_mode) and os.path.isdir(lower) \
                        and not os.path.islink(lower):
                    continue  # a folder that only holds changes
                if relative.startswith(ALLOWED_LEFTOVERS) or \
                        (relative, stat.S_IFMT(info.st_mode)) in self.baseline:
                    continue
                whiteout = stat.S_ISCHR(info.st_mode) and info.st_rdev == 0
                found.append(("removed " if whiteout else "") + "/" + relative)
        return sorted(found)


class Upstream(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Check:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.root = Root(self.work)
        self.processes = []

    def make_packages(self):
        out = os.path.join(self.work, "cpack")
        done = subprocess.run(["cpack", "-G", "DEB", "--config",
                               os.path.join(self.args.build, "CPackConfig.cmake"), "-B", out],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        if done.returncode != 0:
            raise Failed("cpack: %s" % done.stdout.decode("utf-8", "replace"))
        debs = sorted(os.path.join(out, name) for name in os.listdir(out) if name.endswith(".deb"))
        names = sorted(name.split("_")[0] for name in map(os.path.basename, debs))
        if names != sorted(PACKAGES):
            raise Failed("cpack made %s, not %s" % (names, sorted(PACKAGES)))
        print("ok: cpack made %s" % ", ".join(map(os.path.basename, debs)))
        return debs

    def lintian(self, debs):
        done = subprocess.run(["lintian", "-I", "--pedantic", "--fail-on", "error,warning"] + debs,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        output = done.stdout.decode("utf-8", "replace")
        print(output, end="")
        if done.returncode != 0:
            raise Failed("lintian -I --pedantic: exit %d" % done.returncode)
        print("ok: lintian -I --pedantic: no error and no warning")

    def install(self, debs):
        folder = self.root.file("/tmp/debs")
        os.makedirs(folder, exist_ok=True)
        for deb in debs:
            shutil.copy(deb, folder)
        self.root.run("apt-get install -y -q %s" %
                      " ".join("/tmp/debs/" + os.path.basename(deb) for deb in debs))
        print("ok: apt installs %s" % ", ".join(PACKAGES))

    def check_install_folder(self):
        with open(self.root.file("/etc/nox/registry.reg")) as f:
            registry = f.read()
        if '"Local_Path"="/var/lib/nox/"' not in registry:
            raise Failed("/etc/nox/registry.reg names no Local_Path /var/lib/nox/:\n" + registry)
        multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"],
                                   stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        library = "/usr/lib/%s/nox/webfetch.dll" % multiarch
        link = self.root.file("/var/lib/nox/Web/service/webfetch.dll")
        if os.readlink(link) != library or not os.path.isfile(self.root.file(library)):
            raise Failed("Web/service/webfetch.dll links to %r, not to %s" %
                         (os.readlink(link), library))
        info = os.stat(self.root.file("/var/lib/nox/Temp"))
        group = self.root.run("getent group www-data").split(":")
        if info.st_uid != 0 or info.st_gid != int(group[2]) or stat.S_IMODE(info.st_mode) != 0o1770:
            raise Failed("/var/lib/nox/Temp is %d:%d %o, not root:www-data 1770" %
                         (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)))
        for package, files in CONFFILES.items():
            listed = self.root.run("dpkg-query -W -f='${Conffiles}' %s" % package)
            for path in files:
                if path not in listed:
                    raise Failed("%s does not list %s as a conffile: %r" % (package, path, listed))
        print("ok: the install folder: registry.reg, the link to %s, Temp root:www-data 1770, "
              "the conffiles" % library)

    def check_sdk(self):
        flags = self.root.run("pkg-config --cflags --libs nox").split()
        if flags != ["-I/usr/include/nox", "-lnox"]:
            raise Failed("pkg-config --cflags --libs nox: %s" % flags)
        print("ok: pkg-config: %s" % " ".join(flags))
        self.root.run("cmake -S /usr/share/doc/libnox-dev/examples/fetchpage -B /tmp/fetchpage "
                      "-DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/fetchpage")
        self.root.run("mkdir -p /tmp/cgi-bin && cp /tmp/fetchpage/fetchpage /tmp/cgi-bin/ && "
                      "printf 'upstream_host=127.0.0.1\\nupstream_port=%d\\n' "
                      ">/tmp/cgi-bin/fetchpage.ini && chmod -R a+rX /tmp/cgi-bin" % self.upstream)
        print("ok: fetchpage built with CMake from /usr/share/doc/libnox-dev/examples/fetchpage")

    def serve_upstream(self):
        pages = os.path.join(self.work, "upstream")
        os.makedirs(pages)
        with open(os.path.join(pages, "page.html"), "w") as f:
            f.write("<html><body><p>%s</p></body></html>\n" % PAGE_MARKER)
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Upstream, directory=pages))
        self.upstream = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def fetch(self, port, server):
        url = "http://127.0.0.1:%d/cgi-bin/fetchpage?path=/page.html&charset=utf-8" % port
        try:
            with urllib.request.urlopen(url, timeout=60) as reply:
                status, body = reply.status, reply.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:
            status, body = error.code, error.read().decode("utf-8", "replace")
        if status != 200 or PAGE_MARKER not in body:
            raise Failed("%s: fetchpage gave %d:\n%s" % (server, status, body[:2000]))
        left = os.listdir(self.root.file("/var/lib/nox/Temp"))
        if left:
            raise Failed("%s: the fetch left %s in Temp/" % (server, left))
        print("ok: %s runs fetchpage as www-data, which fetches through webfetch" % server)

    def stop(self, process):
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        self.processes.remove(process)

    def lighttpd(self):
        port = free_port()
        os.makedirs(self.root.file("/tmp/lighttpd"))
        with open(self.root.file("/tmp/lighttpd/lighttpd.conf"), "w") as f:
            f.write("\n".join([
                'server.modules = ("mod_alias", "mod_cgi")',
                'server.document-root = "/tmp/cgi-bin"',
                'server.bind = "127.0.0.1"', 'server.port = %d' % port,
                'server.username = "www-data"', 'server.groupname = "www-data"',
                'server.errorlog = "/tmp/lighttpd/error.log"',
                'alias.url = ("/cgi-bin/" => "/tmp/cgi-bin/")',
                '$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }', ""]))
        # lighttpd opens its error log as www-data.
        self.root.run("chown www-data:www-data /tmp/lighttpd")
        log = os.path.join(self.work, "lighttpd.log")
        process = self.root.start(["lighttpd", "-D", "-f", "/tmp/lighttpd/lighttpd.conf"], log)
        self.processes.append(process)
        wait_for_port(port, process, "lighttpd", log)
        self.fetch(port, "lighttpd")
        self.stop(process)

    def apache(self):
        port = free_port()
        modules = "/usr/lib/apache2/modules"
        os.makedirs(self.root.file("/tmp/apache"))
        with open(self.root.file("/tmp/apache/apache2.conf"), "w") as f:
            f.write("\n".join([
                "ServerRoot /tmp/apache", "ServerName localhost",
                "DefaultRuntimeDir /tmp/apache", "PidFile /tmp/apache/apache2.pid",
                "Listen 127.0.0.1:%d" % port,
                "LoadModule mpm_prefork_module %s/mod_mpm_prefork.so" % modules,
                "LoadModule authz_core_module %s/mod_authz_core.so" % modules,
                "LoadModule alias_module %s/mod_alias.so" % modules,
                "LoadModule cgi_module %s/mod_cgi.so" % modules,
                "User www-data", "Group www-data",
                "ErrorLog /tmp/apache/error.log",
                "ScriptAlias /cgi-bin/ /tmp/cgi-bin/",
                "<Directory /tmp/cgi-bin>", "  Require all granted", "</Directory>", ""]))
        log = os.path.join(self.work, "apache2.log")
        process = self.root.start(["apache2", "-f", "/tmp/apache/apache2.conf", "-DFOREGROUND"],
                                  log)
        self.processes.append(process)
        wait_for_port(port, process, "apache2", log)
        self.fetch(port, "Apache httpd (mod_cgi)")
        self.stop(process)

    def remove_and_reinstall(self, debs):
        registry = self.root.file("/etc/nox/registry.reg")
        with open(registry, "a") as f:
            f.write("; changed by the administrator\n")
        with open(registry) as f:
            changed = f.read()
        self.root.run("apt-get remove -y -q %s" % " ".join(PACKAGES))
        for package in PACKAGES:
            status = self.root.run("dpkg-query -W -f='${db:Status-Abbrev}' %s 2>/dev/null" % package,
                                   check=False)
            if status.strip() not in ("rc", ""):
                raise Failed("after remove %s is %r" % (package, status))
        for path in sum(CONFFILES.values(), []):
            if not os.path.exists(self.root.file(path)):
                raise Failed("remove took the conffile %s" % path)
        if os.path.exists(self.root.file("/var/lib/nox/Web/service/webfetch.dll")):
            raise Failed("remove left the link to webfetch.dll")
        print("ok: remove keeps the conffiles")
        self.install(debs)
        with open(registry) as f:
            if f.read() != changed:
                raise Failed("reinstall did not keep the changed /etc/nox/registry.reg")
        out = self.root.run("runuser -u www-data -- /tmp/cgi-bin/fetchpage",
                            extra={"REQUEST_METHOD": "GET",
                                   "QUERY_STRING": "path=/page.html&charset=utf-8"})
        if out.startswith("Status:") or PAGE_MARKER not in out:
            raise Failed("fetchpage after the reinstall: %s" % out[:2000])
        print("ok: reinstall keeps the changed conffile, and fetchpage fetches as www-data")

    def purge(self, when):
        self.root.run("apt-get purge -y -q %s" % " ".join(PACKAGES))
        left = self.root.leftovers()
        if left:
            raise Failed("purge (%s) left behind:\n  %s" % (when, "\n  ".join(left)))
        print("ok: purge (%s) leaves nothing behind" % when)

    def inner(self):
        self.root.mount()
        self.root.prepare()
        self.serve_upstream()
        debs = [os.path.join(self.work, "cpack", name)
                for name in sorted(os.listdir(os.path.join(self.work, "cpack")))
                if name.endswith(".deb")]
        try:
            self.install(debs)
            self.check_install_folder()
            self.check_sdk()
            self.lighttpd()
            self.apache()
            self.remove_and_reinstall(debs)
            # What a fetch that died leaves (its file and the debug copy):
            # purge takes it with the folder.
            self.root.run("runuser -u www-data -- sh -c 'echo x >/var/lib/nox/Temp/htp1A2B.tmp "
                          "&& echo x >/var/lib/nox/Temp/htp1A2B.tmp.log'")
            self.purge("after install, remove and reinstall")
            self.install(debs)
            self.check_install_folder()
            self.purge("after a second install")
        finally:
            for process in list(self.processes):
                self.stop(process)
            self.server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    check = Check(args)
    try:
        if args.inner:
            check.inner()
            return 0
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        debs = check.make_packages()
        check.lintian(debs)
        if os.geteuid() != 0:
            print("SKIP: not root; the packages are not installed")
            return SKIPPED
        probe = subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.PIPE)
        if probe.returncode != 0:
            print("SKIP: no mount namespace here (%s); the packages are not installed" %
                  probe.stderr.decode().strip())
            return SKIPPED
        # The root and everything in it go when the namespace's last process
        # ends.
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), "--build", args.build, "--work",
                               args.work, "--inner"], timeout=1500)
        return done.returncode
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
