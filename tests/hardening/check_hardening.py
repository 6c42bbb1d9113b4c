#!/usr/bin/env python3
"""Checks that built binaries carry the hardening of cmake/NoxHardening.cmake.

  check_hardening.py --tool READELF_OR_OBJDUMP [--compile-commands JSON]
                     [--expect-missing A,B] FILE[=TARGET]...

ELF files (read with readelf):
  stack-protector  __stack_chk_fail is referenced
  fortify          a fortified C library call (__*_chk) is referenced; in a
                   binary where the compiler found no call to check, every
                   object of TARGET was compiled with _FORTIFY_SOURCE and
                   optimisation (from the build's compile_commands.json)
  relro            a GNU_RELRO segment
  bind-now         BIND_NOW in the dynamic section (with relro: full RELRO)
  pie              a program is position-independent (a library always is)
  nx-stack         the GNU_STACK segment is not executable
PE files (read with objdump -p -t, which needs the symbol table):
  stack-protector  __stack_chk_fail is in the image, not imported from libssp
  dynamicbase      ASLR: DYNAMIC_BASE, with a .reloc section to move by
  high-entropy     HIGH_ENTROPY_VA, for 64-bit images (32-bit ones have none)
  nxcompat         DEP: NX_COMPAT

Prints one line per file. Exits 0 when every check passes or, with
--expect-missing, when exactly the named checks fail on every file (for
probes built without hardening, to show that the check sees each one).
"""
import argparse
import json
import re
import subprocess
import sys


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def fortified_objects(compile_commands, target):
    """True when the build compiled every object of `target` with
    _FORTIFY_SOURCE at a level above 0 and with optimisation."""
    if not compile_commands or not target:
        return False
    with open(compile_commands) as f:
        entries = json.load(f)
    commands = [e["command"] for e in entries if "/%s.dir/" % target in e["command"]]
    return bool(commands) and all(
        re.search(r"-D_FORTIFY_SOURCE=[1-9]", c) and re.search(r"\s-O[1-3s]\b", c)
        and not re.search(r"-U_FORTIFY_SOURCE", c) for c in commands)


def elf_checks(tool, path, fortified_build):
    text = run([tool, "-W", "--file-header", "--program-headers", "--dynamic", "--dyn-syms", path])
    segments = re.findall(r"^\s+(GNU_STACK|GNU_RELRO)\s.*?\s([RWE ]{3})\s+0x[0-9a-f]+$", text,
                          re.M)
    flags = dict(segments)
    imported = set(re.findall(r"\sUND\s+([^\s@]+)", text))
    program = re.search(r"Type:\s+EXEC", text) or re.search(r"^\s+INTERP\s", text, re.M)
    results = {
        "stack-protector": "__stack_chk_fail" in imported,
        "fortify": any(re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail"
                       for name in imported) or fortified_build(),
        "relro": "GNU_RELRO" in flags,
        "bind-now": bool(re.search(r"\((?:FLAGS|FLAGS_1)\).*\bNOW\b|\(BIND_NOW\)", text)),
        "nx-stack": "GNU_STACK" in flags and "E" not in flags["GNU_STACK"],
    }
    if program:
        results["pie"] = bool(re.search(r"Type:\s+DYN", text)
                              and re.search(r"\(FLAGS_1\).*\bPIE\b", text))
    checked = sorted(n for n in imported if re.fullmatch(r"__\w+_chk", n) and n != "__stack_chk_fail")
    return results, "%s; checked calls: %s" % ("program" if program else "library",
                                               " ".join(checked) or "none" + (
                                                   ", flags from the build" if results["fortify"] else ""))


def pe_checks(tool, path, fortified_build):
    text = run([tool, "-p", "-t", path])
    characteristics = text[text.find("DllCharacteristics"):text.find("SizeOfStackReserve")]
    dlls = re.findall(r"DLL Name: (\S+)", text)
    symbols = set(re.findall(r"\(scl\s+\d+\) \(nx \d\) 0x[0-9a-f]+ (\S+)$", text, re.M))
    if not symbols:
        raise SystemExit("%s: no symbol table (stripped?): the stack protector cannot be seen"
                         % path)
    pe32_plus = re.search(r"^Magic\s+020b", text, re.M)
    results = {
        "stack-protector": bool({"___stack_chk_fail", "__stack_chk_fail"} & symbols)
                           and not any(d.lower().startswith("libssp") for d in dlls),
        "dynamicbase": "DYNAMIC_BASE" in characteristics and " .reloc " in run([tool, "-h", path]),
        "nxcompat": "NX_COMPAT" in characteristics,
    }
    if pe32_plus:
        results["high-entropy"] = "HIGH_ENTROPY_VA" in characteristics
    return results, "imports " + " ".join(dlls)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="readelf (ELF) or objdump (PE)")
    parser.add_argument("--expect-missing", default="", help="checks that must fail")
    parser.add_argument("--compile-commands", help="the build's compile_commands.json")
    parser.add_argument("files", nargs="+", metavar="FILE[=TARGET]")
    args = parser.parse_args()
    expected = set(filter(None, args.expect_missing.split(",")))
    good = True
    for argument in args.files:
        path, _, target = argument.partition("=")
        with open(path, "rb") as f:
            magic = f.read(4)
        results, note = (elf_checks if magic == b"\x7fELF" else pe_checks)(
            args.tool, path, lambda: fortified_objects(args.compile_commands, target))
        missing = {name for name, ok in results.items() if not ok}
        if missing != expected:
            good = False
        print("%s %s: %s (%s)" % ("ok  " if missing == expected else "FAIL", path,
                                  ", ".join("%s %s" % (n, "yes" if ok else "MISSING")
                                            for n, ok in results.items()), note))
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
