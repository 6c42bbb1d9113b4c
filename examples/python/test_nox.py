"""The binding's test: nox through ctypes, its bytes held to Python's own
codecs. Needs an install folder of the product whose webfetch.dll reaches a
web server with the pages /ok, /binary, /empty and no /no-such-page (the
project's tests/support/http_test_server.py), set up by the caller:

    NOX_LIBRARY=.../libnox.so.1 NOX_CHECK_PORT=<port of the server> \
    NOX_REGISTRY_FILE=<registry with Local_Path> python3 test_nox.py
"""
import os
import unittest

import nox

# The charsets and the Python codecs of the code pages that nox writes them in.
CODECS = {"us-ascii": "ascii", "iso-8859-1": "cp1252", "utf-8": "utf-8", "x-sjis": "cp932",
          "big5": "cp950", "euc-kr": "cp949", "gb2312": "cp936", "iso-2022-jp": "iso2022_jp"}
TEXT = "Grüße, 日本語 한국 中文 € 😀"


# Windows' code page 936 holds the euro sign as the single byte 80, which
# Python's codec for it lacks.
WINDOWS_EXTRAS = {("gb2312", "\u20ac"): b"\x80"}


def encoded(text, charset, choice):
    """`text` as nox writes it: each character in the charset's code page,
    or, where it has none, "?" for each UTF-16 unit (QUESTION_MARK) or its
    numeric character reference; and the count of such characters."""
    out, lost = [], 0
    for c in text:
        try:
            out.append(WINDOWS_EXTRAS.get((charset, c)) or c.encode(CODECS[charset]))
        except UnicodeEncodeError:
            lost += 1
            units = len(c.encode("utf-16-le", "surrogatepass")) // 2
            out.append(b"?" * units if choice == nox.QUESTION_MARK else b"&#%d;" % ord(c))
    return b"".join(out), lost


class FetchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = nox.Library()
        cls.port = int(os.environ["NOX_CHECK_PORT"])

    def test_pages(self):
        cases = [("/ok", 1, 200, b"hello from the origin\n"),
                 ("/binary", 1, 200, b"before\x00after\x00\xff\xfe end"),
                 ("/empty", 1, 200, b""),
                 ("/no-such-page", -11, 404, None)]
        for path, result, status, body in cases:
            with self.subTest(path=path):
                page = self.lib.fetch("127.0.0.1", self.port, path)
                self.assertEqual((page.result, page.http_status, page.body),
                                 (result, status, body))
                self.assertEqual(page.text, self.lib.result_text(result))

    def test_no_server(self):
        # Port 1 of the loopback: nothing listens there.
        page = self.lib.fetch("127.0.0.1", 1, "/ok")
        self.assertEqual(page.result, -5)
        self.assertEqual(page.text, "connection to the server failed")
        self.assertIsNone(page.body)


class ConverterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = nox.Library()

    def converted(self, charset, choice, sink=None):
        with self.lib.converter(charset, sink) as out:
            out.set_unmappable(choice)
            out.write(TEXT)
            out.write(b" = ")
            out.write_int(-42)
            out.end_line()
            count = out.unmappable_count
            return (out.take() if sink is None else None), count

    def test_every_charset_as_pythons_codecs(self):
        for charset in CODECS:
            for choice in (nox.QUESTION_MARK, nox.CHARACTER_REFERENCE):
                with self.subTest(charset=charset, choice=choice):
                    data, count = self.converted(charset, choice)
                    expected, lost = encoded(TEXT, charset, choice)
                    expected += b" = -42\n"
                    if charset == "iso-2022-jp":
                        # Python writes ESC ( B where nox writes JIS X 0201
                        # Roman (ESC ( J): held to the decoded text.
                        self.assertEqual(data.decode("iso2022_jp"), expected.decode("iso2022_jp"))
                    else:
                        self.assertEqual(data, expected)
                    self.assertEqual(count, lost)

    def test_sink_gets_the_same_bytes(self):
        for charset in CODECS:
            with self.subTest(charset=charset):
                pieces = []
                self.converted(charset, nox.CHARACTER_REFERENCE, pieces.append)
                buffered, _ = self.converted(charset, nox.CHARACTER_REFERENCE)
                self.assertEqual(b"".join(pieces), buffered)

    def test_sink_that_raises_fails_the_converter(self):
        def refuse(_data):
            raise IOError("full")
        with self.lib.converter("utf-8", refuse) as out:
            out.write("text")
            with self.assertRaises(nox.NoxError) as caught:
                out.end_line()
            self.assertEqual(caught.exception.code, -30)

    def test_unknown_charset_is_us_ascii(self):
        with self.lib.converter("shift_jis") as out:
            self.assertEqual(out.charset, "us-ascii")


if __name__ == "__main__":
    unittest.main()
