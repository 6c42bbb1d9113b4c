#!/usr/bin/env python3
"""Holds the verdicts of host_cases.txt for addresses against Python's
ipaddress module, an implementation of the address syntax that owes nothing
to webfetch.dll's: a bracketed host must be an IPv6 address without a zone, a
host of digits and dots an IPv4 address. Names are held against urllib's
split of the URL, which must find the same host."""
import ipaddress
import re
import sys
import urllib.parse


def reference(host):
    """True or False for an address, None for a registered name."""
    if host.startswith("[") and host.endswith("]"):
        inner = host[1:-1]
        if "%" in inner:
            return False  # zones are not taken
        try:
            ipaddress.IPv6Address(inner)
            return True
        except ValueError:
            return False
    if re.fullmatch(r"[0-9.]+", host):
        try:
            ipaddress.IPv4Address(host)
            return True
        except ValueError:
            return False
    return None


def main(path):
    failures = 0
    addresses = 0
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.decode("latin-1").rstrip("\n")
            if not line or line.startswith("#"):
                continue
            verdict, host = line.split(" ", 1)
            expected = reference(host)
            if expected is None:
                if verdict == "ok":
                    split = urllib.parse.urlsplit("http://" + host + "/x").hostname
                    if split != host.lower():
                        print("%d: %r: urllib finds the host %r" % (number, host, split))
                        failures += 1
                continue
            addresses += 1
            if (verdict == "ok") != expected:
                print("%d: %r is %s, ipaddress says %s" % (number, host, verdict, expected))
                failures += 1
    print("%d addresses held against ipaddress, %d differences" % (addresses, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
