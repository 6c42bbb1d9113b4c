"""Checks the VERSIONINFO resource of Windows binaries without Windows: the
fixed file info (signature 0xFEEF04BD) must carry the expected version as
file and product version, and the string table the same text.

    versioninfo_check.py 1.0.0 nox.dll webfetch.dll logserver.exe ...
"""
import struct
import sys

SIGNATURE = 0xFEEF04BD


def fixed_versions(data):
    """(file version, product version) of the one VS_FIXEDFILEINFO in data,
    each as (major, minor, patch, build)."""
    at = data.find(struct.pack("<I", SIGNATURE))
    if at < 0 or data.find(struct.pack("<I", SIGNATURE), at + 4) >= 0:
        raise ValueError("not exactly one VS_FIXEDFILEINFO")
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)

    def split(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return split(file_ms, file_ls), split(product_ms, product_ls)


def string_value(data, key):
    """The UTF-16 text that follows `key` in the string table."""
    marker = key.encode("utf-16-le") + b"\0\0"
    at = data.find(marker)
    if at < 0:
        return None
    at += len(marker)
    at += (4 - at % 4) % 4  # values start on a 32-bit boundary
    end = data.find(b"\0\0", at)
    while end >= 0 and (end - at) % 2:
        end = data.find(b"\0\0", end + 1)
    return data[at:end].decode("utf-16-le")


def main():
    expected = sys.argv[1]
    want = tuple(int(part) for part in expected.split(".")) + (0,)
    failed = False
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        try:
            file_version, product_version = fixed_versions(data)
        except ValueError as error:
            print("%s: %s" % (path, error))
            failed = True
            continue
        texts = [string_value(data, key) for key in ("FileVersion", "ProductVersion")]
        ok = file_version == want and product_version == want and texts == [expected] * 2
        print("%s: file %s, product %s, texts %s: %s" % (
            path, ".".join(map(str, file_version)), ".".join(map(str, product_version)),
            texts, "ok" if ok else "WRONG"))
        failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
