"""Holds the exports of nox.dll or libnox.so to the committed list
(packaging/nox.exports): every listed symbol of the platform is exported,
and nothing else is. On Windows the MSVC import library nox.lib must offer
each C function under the names that an MSVC-built caller links against
(_name and __imp__name: cdecl, undecorated but for the underscore).

    check_exports.py --list FILE --library FILE --platform win32|posix
                     [--objdump TOOL] [--import-library nox.lib]
"""
import argparse
import re
import subprocess
import sys


def listed(path, platform):
    names = set()
    with open(path) as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if len(fields) >= 2 and fields[0] in ("c", platform):
                names.add(fields[1])
    return names


def c_names(path):
    return listed(path, "c") - listed(path, "win32") - listed(path, "posix")


def dll_exports(objdump, library):
    text = subprocess.run([objdump, "-p", library], stdout=subprocess.PIPE, check=True,
                          universal_newlines=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = set()
    for line in table.splitlines()[1:]:
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
        if not match:
            break
        names.add(match.group(1))
    return names


def so_exports(library):
    text = subprocess.run(["nm", "-D", "--defined-only", library], stdout=subprocess.PIPE,
                          check=True, universal_newlines=True).stdout
    return {line.split()[-1] for line in text.splitlines() if line.strip()}


def import_library_symbols(library):
    text = subprocess.run(["llvm-nm", library], stdout=subprocess.PIPE, check=True,
                          universal_newlines=True).stdout
    return {line.split()[-1] for line in text.splitlines() if " T " in line or " I " in line
            or " D " in line or re.search(r"\s[A-Z]\s", line)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--platform", required=True, choices=("win32", "posix"))
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--import-library")
    args = parser.parse_args()

    expected = listed(args.list, args.platform)
    if args.platform == "win32":
        actual = dll_exports(args.objdump, args.library)
    else:
        actual = so_exports(args.library)
    failures = 0
    for name in sorted(expected - actual):
        print("missing export: " + name)
        failures += 1
    for name in sorted(actual - expected):
        print("export not in %s: %s" % (args.list, name))
        failures += 1
    if args.import_library:
        symbols = import_library_symbols(args.import_library)
        for name in sorted(c_names(args.list)):
            for wanted in ("_" + name, "__imp__" + name):
                if wanted not in symbols:
                    print("nox.lib lacks " + wanted)
                    failures += 1
    print("%d exports checked, %d failed" % (len(expected), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
