"""Python's reading of byte strings that are UTF-8 or nearly so, as the
reference for the UTF-8 decoder (platform/unicode.h) and the log server's
escapes. Reads one byte string per line, in hex; writes for each a line of
two fields, TAB-separated:

  the code points of bytes.decode("utf-8", "replace"), in hex, space-separated
  bytes.decode("utf-8", "backslashreplace") in UTF-8, in hex

  python3 utf8_reference.py IN OUT
"""
import sys

with open(sys.argv[1]) as cases, open(sys.argv[2], "w") as out:
    for line in cases:
        data = bytes.fromhex(line.strip())
        replaced = " ".join("%X" % ord(c) for c in data.decode("utf-8", "replace"))
        shown = data.decode("utf-8", "backslashreplace").encode("utf-8").hex()
        out.write(replaced + "\t" + shown + "\n")
