"""The API reference: Doxygen reads the public headers without a single
warning (the Doxyfile makes any warning fail the run), and the reference
has a page for each part of the interface.

    api_reference_check.py --doxygen PROGRAM --doxyfile FILE --work DIR
"""
import argparse
import os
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
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doxygen", required=True)
    parser.add_argument("--doxyfile", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
