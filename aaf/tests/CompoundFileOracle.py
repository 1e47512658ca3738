#!/usr/bin/python3
"""Lists a compound file as an outside reader sees it, for the tests.

Usage: CompoundFileOracle.py olefile|gsf|olefile-classes FILE [fnv|blake2b]
       CompoundFileOracle.py --each olefile|gsf|olefile-classes fnv|blake2b FILE...

One line per storage ("D /path") and per stream ("F /path size fnv"), sorted,
where fnv is the 64-bit FNV-1a hash of the stream's bytes in hex (or, when
asked for, their BLAKE2b digest: much faster, for comparing two files with
each other rather than with our own listing); or, for
olefile-classes, one line per storage and for the root ("C /path CLSID") with
the class ID as olefile writes it (empty when all zero). With --each, every
file's listing follows a line "== FILE", so that one run lists many files.
"""
import hashlib
import re
import subprocess
import sys


def blake2b(data):
    return hashlib.blake2b(data, digest_size=8).hexdigest()


def fnv(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def with_olefile(path):
    import olefile
    lines = []
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir(streams=True, storages=True):
            name = "/" + "/".join(entry)
            if ole.get_type(entry) == olefile.STGTY_STORAGE:
                lines.append("D " + name)
            else:
                data = ole.openstream(entry).read()
                lines.append("F %s %d %s" % (name, len(data), digest(data)))
    return lines


def with_olefile_classes(path):
    import olefile
    lines = []
    with olefile.OleFileIO(path) as ole:
        lines.append("C / " + ole.root.clsid)
        for entry in ole.listdir(streams=False, storages=True):
            lines.append("C /%s %s" % ("/".join(entry), ole.getclsid(entry)))
    return lines


def with_gsf(path):
    listing = subprocess.run(["gsf", "list", path], check=True, capture_output=True, text=True).stdout
    lines, streams = [], []
    for line in listing.splitlines()[1:]:
# kind, an optional time stamp, size, and the path(which may hold blanks)
        match = re.match(r"^([df]) +(.*?) +(\d+) (.+)$", line)
        if not match or match.group(4) == "*root*":
            continue
        kind, size, name = match.group(1), int(match.group(3)), match.group(4)
        if kind == "d":
            lines.append("D /" + name)
        else:
            streams.append((name, size))
    if streams:
        data = subprocess.run(["gsf", "cat", path] + [n for n, _ in streams], check=True,
                              capture_output=True).stdout
        at = 0
        for name, size in streams:
            lines.append("F /%s %d %s" % (name, size, digest(data[at:at + size])))
            at += size
        if at != len(data):
            lines.append("! gsf cat gave %d bytes, the listing %d" % (len(data), at))
    return lines


def listing(reader, path):
    try:
        return "\n".join(sorted(reader(path)))
    except Exception as error:  # the failure is the listing: the test shows it
        return "! %s: %s" % (type(error).__name__, error)


if __name__ == "__main__":
    readers = {"olefile": with_olefile, "gsf": with_gsf, "olefile-classes": with_olefile_classes}
    digests = {"fnv": fnv, "blake2b": blake2b}
    if sys.argv[1] == "--each":
        digest = digests[sys.argv[3]]
        for path in sys.argv[4:]:
            print("== " + path)
            print(listing(readers[sys.argv[2]], path))
    else:
        digest = digests[sys.argv[3] if len(sys.argv) > 3 else "fnv"]
        print("\n".join(sorted(readers[sys.argv[1]](sys.argv[2]))))
