"""nox from Python: a small ctypes binding of nox's C interface (nox.h).

    import nox
    lib = nox.Library()                      # libnox.so.1, or a path
    page = lib.fetch("127.0.0.1", 8080, "/index.html")
    page.result, page.http_status, page.body  # 1, 200, b"..."
    with lib.converter("iso-2022-jp") as out:
        out.write("日本語")                    # str: written as UTF-16
        out.write_int(42)
        out.end_line()
        data = out.take()                    # the bytes so far

fetch() never raises for a failed fetch: the result is nox's code (1 for
success, negative otherwise) with its text, the upstream's HTTP status, and
the failed step with the system's error. A converter raises NoxError when a
call fails (no memory). Strings are written as UTF-16, so any text goes in;
bytes are written as narrow text in the process's ANSI code page.

The library is found as NOX_LIBRARY says, or as "libnox.so.1" on the
loader's path (nox.dll on Windows).
"""
import ctypes
import os
import sys

__all__ = ["Library", "Response", "Converter", "NoxError",
           "QUESTION_MARK", "CHARACTER_REFERENCE"]

OK = 1
QUESTION_MARK = 0
CHARACTER_REFERENCE = 1
_TERMINATED = ctypes.c_size_t(-1).value


class NoxError(Exception):
    """A call of nox that failed: its code and nox's text for it."""

    def __init__(self, code, text):
        super().__init__("nox: %s (%d)" % (text, code))
        self.code = code


class _Request(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("host", ctypes.c_char_p), ("port", ctypes.c_int),
                ("path", ctypes.c_char_p), ("use_proxy", ctypes.c_int),
                ("proxy_host", ctypes.c_char_p), ("proxy_port", ctypes.c_int),
                ("proxy_user", ctypes.c_char_p), ("proxy_password", ctypes.c_char_p),
                ("proxy_auth", ctypes.c_int)]


class _Response(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("result", ctypes.c_int),
                ("http_status", ctypes.c_int), ("webfetch_code", ctypes.c_int),
                ("body", ctypes.c_void_p), ("body_length", ctypes.c_size_t),
                ("system_error", ctypes.c_uint), ("failed_step", ctypes.c_int)]


class Response:
    """What one fetch gave; body is bytes after success, else None."""

    def __init__(self, raw, text, body):
        self.result = raw.result
        self.text = text
        self.http_status = raw.http_status
        self.webfetch_code = raw.webfetch_code
        self.system_error = raw.system_error
        self.failed_step = raw.failed_step
        self.body = body

    @property
    def ok(self):
        return self.result == OK


# nox_sink: __cdecl on Windows too, so CFUNCTYPE everywhere.
_Sink = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)


def _default_name():
    if os.environ.get("NOX_LIBRARY"):
        return os.environ["NOX_LIBRARY"]
    return "nox.dll" if sys.platform == "win32" else "libnox.so.1"


class Library:
    """libnox loaded with ctypes, its functions given their C types."""

    def __init__(self, path=None):
        self._lib = ctypes.CDLL(path or _default_name())
        signatures = {
            "nox_version": (ctypes.c_char_p, []),
            "nox_result_text": (ctypes.c_char_p, [ctypes.c_int]),
            "nox_free": (None, [ctypes.c_void_p]),
            "nox_fetch": (ctypes.c_int, [ctypes.POINTER(_Request), ctypes.POINTER(_Response)]),
            "nox_converter_create": (ctypes.c_void_p, [ctypes.c_char_p, _Sink, ctypes.c_void_p]),
            "nox_converter_create_buffer": (ctypes.c_void_p, [ctypes.c_char_p]),
            "nox_converter_write": (ctypes.c_int,
                                    [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]),
            "nox_converter_write_utf16": (ctypes.c_int,
                                          [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]),
            "nox_converter_write_int": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
            "nox_converter_end_line": (ctypes.c_int, [ctypes.c_void_p]),
            "nox_converter_flush": (ctypes.c_int, [ctypes.c_void_p]),
            "nox_converter_set_unmappable": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
            "nox_converter_unmappable_count": (ctypes.c_size_t, [ctypes.c_void_p]),
            "nox_converter_charset": (ctypes.c_char_p, [ctypes.c_void_p]),
            "nox_converter_take": (ctypes.c_void_p,
                                   [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]),
            "nox_converter_release": (None, [ctypes.c_void_p]),
        }
        for name, (restype, argtypes) in signatures.items():
            function = getattr(self._lib, name)
            function.restype = restype
            function.argtypes = argtypes
        self.c = self._lib

    def version(self):
        return self.c.nox_version().decode("ascii")

    def result_text(self, code):
        return self.c.nox_result_text(code).decode("ascii")

    def fetch(self, host, port, path, proxy=None, proxy_user=None, proxy_password=None,
              proxy_auth=False):
        """One GET of http://<host><path> from host:port; proxy is (host, port)."""
        request = _Request(size=ctypes.sizeof(_Request), host=host.encode(), port=port,
                           path=path.encode())
        if proxy:
            request.use_proxy = 1
            request.proxy_host = proxy[0].encode()
            request.proxy_port = proxy[1]
            request.proxy_user = proxy_user.encode() if proxy_user else None
            request.proxy_password = proxy_password.encode() if proxy_password else None
            request.proxy_auth = 1 if proxy_auth else 0
        response = _Response(size=ctypes.sizeof(_Response))
        self.c.nox_fetch(ctypes.byref(request), ctypes.byref(response))
        body = None
        if response.body:
            body = ctypes.string_at(response.body, response.body_length)
            self.c.nox_free(response.body)
        return Response(response, self.result_text(response.result), body)

    def converter(self, charset, sink=None):
        """A Converter for charset; its bytes go to sink(bytes) as they come,
        or stay in its buffer for take()."""
        return Converter(self, charset, sink)


class Converter:
    """nox's charset converter; use it in a with block or call release()."""

    def __init__(self, library, charset, sink=None):
        self._c = library.c
        self._library = library
        name = charset.encode("ascii")
        if sink is None:
            self._callback = None
            self._handle = self._c.nox_converter_create_buffer(name)
        else:
            def forward(bytes_address, length, _user):
                try:
                    sink(ctypes.string_at(bytes_address, length))
                except Exception:  # a sink that raises refuses the bytes
                    return 0
                return length
            self._callback = _Sink(forward)
            self._handle = self._c.nox_converter_create(name, self._callback, None)
        if not self._handle:
            raise MemoryError("nox: no converter")

    def _check(self, code):
        if code != OK:
            raise NoxError(code, self._library.result_text(code))

    @property
    def charset(self):
        return self._c.nox_converter_charset(self._handle).decode("ascii")

    def write(self, text):
        """A str as UTF-16; bytes as narrow text of the ANSI code page."""
        if isinstance(text, str):
            units = text.encode("utf-16-le", "surrogatepass")
            self._check(self._c.nox_converter_write_utf16(self._handle, units, len(units) // 2))
        else:
            self._check(self._c.nox_converter_write(self._handle, bytes(text), len(text)))

    def write_int(self, value):
        self._check(self._c.nox_converter_write_int(self._handle, value))

    def end_line(self):
        self._check(self._c.nox_converter_end_line(self._handle))

    def flush(self):
        self._check(self._c.nox_converter_flush(self._handle))

    def set_unmappable(self, choice):
        self._check(self._c.nox_converter_set_unmappable(self._handle, choice))

    @property
    def unmappable_count(self):
        return self._c.nox_converter_unmappable_count(self._handle)

    def take(self):
        """The bytes of a buffer converter so far (the buffer starts anew)."""
        length = ctypes.c_size_t(0)
        address = self._c.nox_converter_take(self._handle, ctypes.byref(length))
        if not address:
            raise NoxError(-2, "nothing to take (a sink converter, or no memory)")
        data = ctypes.string_at(address, length.value)
        self._c.nox_free(address)
        return data

    def release(self):
        if self._handle:
            self._c.nox_converter_release(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
