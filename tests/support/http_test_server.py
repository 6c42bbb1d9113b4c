#!/usr/bin/env python3
"""Local HTTP peers for the tests and the demo, all on 127.0.0.1 with
ephemeral ports, so that parallel runs never clash and nothing leaves the
machine:

  origin  an HTTP server with fixed routes (see Origin.ROUTES, oversized
          headers among them), bodies that never end (/endless fast,
          /dribble a byte every 0.2 s), /echo (the request line and
          headers), /seen (every request line received so far, this one
          last) and, with --pages DIR, the files of DIR under /pages/<name>
  proxy   a forwarding HTTP proxy that asks for Basic credentials
          (--proxy-user / --proxy-password) and forwards only to 127.0.0.1
  silent  accepts connections and never answers
  closed  a port on which nothing listens

Usage:
  http_test_server.py [options] -- COMMAND...   run COMMAND with the ports in
      NOX_TEST_HTTP_PORT, NOX_TEST_PROXY_PORT, NOX_TEST_SILENT_PORT and
      NOX_TEST_CLOSED_PORT, stop the servers and exit with its status
  http_test_server.py [options] --ports-file F  write "name port" lines to F
      and serve until SIGTERM or SIGINT
"""
import argparse
import base64
import http.client
import http.server
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

OK_BODY = b"hello from the origin\n"
BINARY_BODY = b"before\x00after\x00\xff\xfe end"


class Origin(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    pages_dir = None
    SLOW_REDIRECT_PAUSE = 0.4

    ROUTES = {
        "/ok": (200, {}, OK_BODY),
        "/empty": (200, {}, b""),
        "/binary": (200, {}, BINARY_BODY),
        "/error500": (500, {}, b"server error\n"),
        "/redirect-same": (302, {"Location": "/ok"}, b"moved\n"),
        "/dir/redirect-relative": (302, {"Location": "../ok"}, b"moved\n"),
        "/redirect-other-host": (302, {"Location": "http://other.invalid/ok"}, b"moved\n"),
        "/redirect-other-port": (302, {"Location": "http://127.0.0.1:1/ok"}, b"moved\n"),
        "/redirect-https": (302, {"Location": "https://127.0.0.1/ok"}, b"moved\n"),
        "/redirect-loop": (302, {"Location": "/redirect-loop"}, b"again\n"),
        # A redirect whose own body is longer than the page it leads to.
        "/redirect-long-body": (302, {"Location": "/ok"}, b"moved " * 2000),
        # A Location longer than any string kept without the heap.
        "/redirect-long": (302, {"Location": "/ok?" + "p" * 200}, b"moved\n"),
        "/huge-header": (200, {"X-Filler": "x" * (1024 * 1024)}, OK_BODY),
        "/many-headers": (200, {"X-Filler-%d" % i: "x" * 100 for i in range(1000)}, OK_BODY),
    }

    def log_message(self, *args):
        pass

    def send(self, status, headers, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def stream(self, chunk, pause):
        """A 200 whose body never ends: `chunk` again and again, `pause`
        seconds apart, until the client goes away."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            while True:
                self.wfile.write(chunk)
                self.wfile.flush()
                if pause:
                    time.sleep(pause)
        except OSError:
            pass

    def slow_redirect(self, hops):
        """Answers after SLOW_REDIRECT_PAUSE seconds with a redirect to
        /slow-redirect/<hops - 1>, and at 0 with /ok's page."""
        time.sleep(self.SLOW_REDIRECT_PAUSE)
        left = int(hops) if hops.isdigit() else 0
        try:
            if left > 0:
                self.send(302, {"Location": "/slow-redirect/%d" % (left - 1)}, b"moved\n")
            else:
                self.send(*self.ROUTES["/ok"])
        except OSError:
            self.close_connection = True  # the client gave up waiting

    seen = []  # every request line, in the order of arrival
    seen_lock = threading.Lock()

    def do_GET(self):
        with Origin.seen_lock:
            Origin.seen.append(self.requestline)
        path = urllib.parse.urlsplit(self.path).path
        if path == "/seen":
            with Origin.seen_lock:
                lines = list(Origin.seen)
            self.send(200, {}, ("\n".join(lines) + "\n").encode("latin-1"))
        elif path == "/endless":
            self.stream(b"x" * 65536, 0)
        elif path == "/dribble":
            self.stream(b"x", 0.2)
        elif path.startswith("/slow-redirect/"):
            self.slow_redirect(path[len("/slow-redirect/"):])
        elif path == "/echo":
            lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
            self.send(200, {}, ("\n".join(lines) + "\n").encode("latin-1"))
        elif path.startswith("/pages/") and self.pages_dir:
            name = os.path.basename(path[len("/pages/"):])
            file = os.path.join(self.pages_dir, name)
            if name and os.path.isfile(file):
                with open(file, "rb") as f:
                    self.send(200, {}, f.read(), "text/html")
            else:
                self.send(404, {}, b"no such page\n")
        elif path in self.ROUTES:
            self.send(*self.ROUTES[path])
        else:
            self.send(404, {}, b"not found\n")


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    credentials = None  # the expected "Basic ..." value

    def log_message(self, *args):
        pass

    def answer(self, status, headers, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.headers.get("Proxy-Authorization") != self.credentials:
            self.answer(407, [("Proxy-Authenticate", 'Basic realm="test proxy"')],
                        b"proxy authentication required\n")
            return
        target = urllib.parse.urlsplit(self.path)
        if target.scheme != "http" or target.hostname != "127.0.0.1":
            self.answer(403, [], b"this proxy forwards only to 127.0.0.1\n")
            return
        upstream = http.client.HTTPConnection("127.0.0.1", target.port or 80, timeout=10)
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        path = target.path or "/"
        if target.query:
            path += "?" + target.query
        try:
            upstream.request("GET", path, headers=headers)
            reply = upstream.getresponse()
            body = reply.read()
            keep = [(k, v) for k, v in reply.getheaders()
                    if k.lower() not in ("content-length", "transfer-encoding", "connection")]
            self.answer(reply.status, keep, body)
        except OSError:
            self.answer(502, [], b"upstream unreachable\n")
        finally:
            upstream.close()


class Threaded(http.server.ThreadingHTTPServer):
    daemon_threads = True


def silent_server():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            held.append(conn)  # read nothing, answer nothing

    threading.Thread(target=accept, daemon=True).start()
    return listener


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start(args):
    Origin.pages_dir = args.pages
    token = base64.b64encode(("%s:%s" % (args.proxy_user, args.proxy_password)).encode())
    Proxy.credentials = "Basic " + token.decode()
    origin = Threaded(("127.0.0.1", args.port), Origin)
    proxy = Threaded(("127.0.0.1", 0), Proxy)
    for server in (origin, proxy):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    silent = silent_server()
    return {
        "NOX_TEST_HTTP_PORT": origin.server_address[1],
        "NOX_TEST_PROXY_PORT": proxy.server_address[1],
        "NOX_TEST_SILENT_PORT": silent.getsockname()[1],
        "NOX_TEST_CLOSED_PORT": closed_port(),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", help="folder served under /pages/")
    parser.add_argument("--port", type=int, default=0, help="origin port (default: ephemeral)")
    parser.add_argument("--proxy-user", default="proxyuser")
    parser.add_argument("--proxy-password", default="proxy-secret")
    parser.add_argument("--ports-file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    ports = start(args)
    if args.ports_file:
        with open(args.ports_file + ".new", "w") as f:
            for name, port in ports.items():
                f.write("%s %d\n" % (name, port))
        os.replace(args.ports_file + ".new", args.ports_file)
        stop = threading.Event()
        signal.signal(signal.SIGTERM, lambda *a: stop.set())
        signal.signal(signal.SIGINT, lambda *a: stop.set())
        while not stop.wait(3600):
            pass
        return 0
    if not command:
        parser.error("give a command after -- or --ports-file")
    env = dict(os.environ, **{k: str(v) for k, v in ports.items()})
    child = subprocess.Popen(command, env=env)
    # A test runner that stops us (its time limit) stops the command too.
    def stop(signum, frame):
        child.kill()
        sys.exit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
