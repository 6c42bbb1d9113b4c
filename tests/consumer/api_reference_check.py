"""The API reference: Doxygen reads the public headers without a single
warning (the Doxyfile makes any warning fail the run), and the reference
has a page for each part of the interface. In the generated HTML: each
deleted insertion of the converter says what it refuses (not one text for
all), the quick start is a page of the reference and names no iconv, and
the page on webfetch.dll gives its http-only rule and each WEBFETCH_* limit
with its default.

    api_reference_check.py --doxygen PROGRAM --doxyfile FILE --work DIR
"""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys

# Page, and what it must name.
PAGES = [
    ("cgi__HTTPAccess_8h.html", ["httpAccess", "httpAccess_free", "HttpAccessResult",
                                 "kHttpAccessNoLibrary", "httpAccessResultText"]),
    ("classOutputStreamConverter.html", ["getCharEncodingName", "flush", "operator&lt;&lt;",
                                         "one thread at a time"]),
    ("OutputStreamConverter_8h.html", ["CharEncoding", "ISO_2022_JP", "endl"]),
    ("nox__version_8h.html", ["NOX_VERSION_MAJOR", "NOX_VERSION_STRING"]),
    ("nox__api_8h.html", ["NOX_API", "NOX_WIDE", "WideChar"]),
    ("md_nox_cgi_quickstart.html", ["NOX_ANSI_CODEPAGE", "65001", "/var/lib/nox/Temp"]),
    ("webfetch.html", ["WEBFETCH_CONNECT_TIMEOUT_MS", "WEBFETCH_MAX_BODY_BYTES"]),
]

# Each deleted insertion, and a word that its own description must hold.
DELETED_INSERTIONS = [
    ("bool", "bool"), ("float", "floating-point"), ("double", "floating-point"),
    ("long double", "floating-point"), ("long", "wider than int"), ("unsigned", "unsigned"),
    ("unsigned long", "wider than int"), ("long long", "wider than int"),
    ("unsigned long long", "wider than int"), ("wchar_t", "wide character"),
    ("char16_t", "wide character"), ("char32_t", "UTF-32"), ("const void *", "pointer"),
]

# webfetch's settings and their defaults, as webfetch/request.h sets them.
WEBFETCH_LIMITS = [("WEBFETCH_CONNECT_TIMEOUT_MS", "10000"), ("WEBFETCH_RECEIVE_TIMEOUT_MS", "30000"),
                   ("WEBFETCH_TOTAL_TIMEOUT_MS", "120000"),
                   ("WEBFETCH_MAX_BODY_BYTES", "67108864")]


def text_of(fragment):
    return html.unescape(re.sub(r"<[^>]+>", "", fragment)).strip()


def check_deleted_insertions(page):
    """Each deleted row's brief, from the member list of the class page."""
    rows = re.findall(r'<b>operator&lt;&lt;</b> \(([^)]*)\)=delete</td></tr>\s*'
                      r'<tr class="memdesc:[^"]*"><td class="mdescLeft">&#160;</td>'
                      r'<td class="mdescRight">(.*?)<br />', page, re.S)
    described = {html.unescape(kind): text_of(text) for kind, text in rows}
    failures = []
    for kind, word in DELETED_INSERTIONS:
        text = described.get(kind)
        if text is None:
            failures.append("no described deleted operator<<(%s)" % kind)
        elif not text.startswith("Deleted:") or word not in text:
            failures.append("deleted operator<<(%s) reads %r" % (kind, text))
    if len(set(described.values())) < 6:
        failures.append("the deleted insertions share their texts: %s" % sorted(described.values()))
    return failures


def check_webfetch_page(page):
    failures = []
    if "only <code>http:</code>" not in page:
        failures.append("webfetch.html does not say it speaks only http:")
    cells = [[text_of(cell) for cell in re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)]
             for row in re.findall(r"<tr[^>]*>(.*?)</tr>", page, re.S)]
    for name, default in WEBFETCH_LIMITS:
        if not any(len(row) >= 2 and row[0] == name and row[1].split()[0] == default
                   for row in cells):
            failures.append("webfetch.html has no row %s with the default %s" % (name, default))
    return failures


def check_no_iconv(folder):
    return ["%s speaks of iconv" % name for name in sorted(os.listdir(folder))
            if name.endswith(".html") and "iconv" in open(os.path.join(folder, name),
                                                          encoding="utf-8").read()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doxygen", required=True)
    parser.add_argument("--doxyfile", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    # Doxygen makes only the last folder of its output path.
    os.makedirs(args.work)
    env = dict(os.environ, NOX_DOXYGEN_OUTPUT=args.work)
    done = subprocess.run([args.doxygen, args.doxyfile], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    warnings = done.stderr.decode("utf-8", "replace").strip()
    if done.returncode != 0 or warnings:
        print("FAILED: doxygen exit %d\n%s" % (done.returncode, warnings))
        return 1
    print("ok: doxygen without warnings")
    failed = False
    for page, names in PAGES:
        path = os.path.join(args.work, "html", page)
        if not os.path.exists(path):
            print("FAILED: no page %s" % page)
            failed = True
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        missing = [name for name in names if name not in text]
        if missing:
            print("FAILED: %s lacks %s" % (page, ", ".join(missing)))
            failed = True
        else:
            print("ok: %s" % page)
    folder = os.path.join(args.work, "html")
    checks = [("the deleted insertions", check_deleted_insertions,
               "classOutputStreamConverter.html"),
              ("webfetch's page", check_webfetch_page, "webfetch.html")]
    for what, check, page in checks:
        path = os.path.join(folder, page)
        if not os.path.exists(path):
            continue  # reported above
        with open(path, encoding="utf-8") as f:
            problems = check(f.read())
        for problem in problems:
            print("FAILED: " + problem)
        print("ok: %s" % what if not problems else "FAILED: %s" % what)
        failed = failed or bool(problems)
    problems = check_no_iconv(folder)
    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        print("ok: no page speaks of iconv")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main())
