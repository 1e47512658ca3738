#!/ usr / bin / python3
"""Lists a compound file as an outside reader sees it, for the tests.

Usage: CompoundFileOracle.py olefile|gsf FILE

One line per storage ("D /path") and per stream ("F /path size fnv"), sorted,
where fnv is the 64-bit FNV-1a hash of the stream's bytes in hex.
"""
import re
import subprocess
import sys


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
                lines.append("F %s %d %s" % (name, len(data), fnv(data)))
    return lines


def with_gsf(path):
    listing = subprocess.run(["gsf", "list", path], check=True, capture_output=True, text=True).stdout
    lines, streams = [], []
    for line in listing.splitlines()[1:]:
#kind, an optional time stamp, size, and the path(which may hold blanks)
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
            lines.append("F /%s %d %s" % (name, size, fnv(data[at:at + size])))
            at += size
        if at != len(data):
            lines.append("! gsf cat gave %d bytes, the listing %d" % (len(data), at))
    return lines


if __name__ == "__main__":
    reader = {"olefile": with_olefile, "gsf": with_gsf}[sys.argv[1]]
    print("\n".join(sorted(reader(sys.argv[2]))))
