#!/usr/bin/env python3
"""Writes avb/AVBParameterNameTable.inc, the display names of effect parameters.

An Avid bin names an effect parameter only by its identifier (the "uuid" of a
PRIT object). An AAF file defines every parameter its effects use in its
dictionary, one ParameterDefinition object each: its
DefinitionObjectIdentification an AUID, its DefinitionObjectName a text; and
Media Composer writes there the same identifiers its bins hold. This script
reads those dictionaries from every AAF file below a folder and writes one row
per identifier, with the numbers of the files that name it as the row's
source.

The class and property identifiers it looks for are taken from the SMPTE
metadictionaries (the AAF object model as RegXML), so that nothing here is
typed in from memory.

Where files disagree on a name, the one most files give wins (then the first
in text order); the others are listed in the row's comment. An identifier
whose definitions all have an empty name gets no row.

Run it again only when the sample files change; the table it writes is
committed, so the build needs neither the samples nor the registers:

    avb/tools/avb_parameter_names.py ../shared/samples ../shared/registers > avb/AVBParameterNameTable.inc

Only the Python standard library is used. The compound-file reader below reads
what this script needs from well-formed files and stops with an error on
anything else; it is not a general reader.
"""

import os
import struct
import sys
import uuid
import xml.etree.ElementTree as ElementTree
from collections import defaultdict

# Rows this table carried before it was generated from the dictionaries, kept
# for identifiers that no dictionary names.
KEPT_ROWS = {
    "0082b859-87f0-426d-85de-ff14e5c9080b": "Blue",
    "024dec42-0502-443f-b01d-2072afffe645": "Display Label",
    "fde432b4-d1f6-3a38-9c02-0aa820963f76": "AFX_YCKEY_FILTERLIST",
}

METADICT = "{http://www.smpte-ra.org/schemas/2001-1b/2013/metadict}"


class FormatError(Exception):
    pass


# --- The SMPTE metadictionaries ------------------------------------------------


def register_definitions(registers):
    """Symbol → (UL bytes, local identification or None) over every file."""
    out = {}
    for name in sorted(os.listdir(registers)):
        if not name.endswith(".xml"):
            continue
        root = ElementTree.parse(os.path.join(registers, name)).getroot()
        for definition in root.iter():
            symbol = definition.find(METADICT + "Symbol")
            ident = definition.find(METADICT + "Identification")
            if symbol is None or ident is None or not ident.text.startswith("urn:smpte:ul:"):
                continue
            ul = bytes.fromhex(ident.text[len("urn:smpte:ul:"):].replace(".", ""))
            local = definition.find(METADICT + "LocalIdentification")
            out.setdefault(symbol.text, (ul, int(local.text) if local is not None else None))
    return out


def auid_of_ul(ul):
    """A UL as an AAF file stores it: its two halves swapped, the first three
    fields of the AUID little-endian."""
    swapped = ul[8:] + ul[:8]
    return uuid.UUID(bytes=swapped).bytes_le


# --- Compound files ------------------------------------------------------------

FREE_OR_END = (0xFFFFFFFF, 0xFFFFFFFE)
STORAGE_TYPES = (1, 5)
STREAM_TYPE = 2


class CompoundFile:
    def __init__(self, data):
        if data[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            raise FormatError("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        fat_count, dir_start, self.cutoff, mini_fat_start, _, difat_start, _ = struct.unpack_from(
            "<I I 4x I I I I I", data, 0x2C)
        difat = list(struct.unpack_from("<109I", data, 0x4C))
        seen = set()
        n = difat_start
        while n not in FREE_OR_END:
            if n in seen:
                raise FormatError("DIFAT chain loops")
            seen.add(n)
            words = self._words(n)
            difat += words[:-1]
            n = words[-1]
        self.fat = []
        for sector in difat[:fat_count]:
            self.fat += self._words(sector)
        self.mini_fat = []
        for sector in self._chain(mini_fat_start, self.fat):
            self.mini_fat += self._words(sector)
        directory = b"".join(self._sector(s) for s in self._chain(dir_start, self.fat))
        self.entries = [self._entry(directory[i:i + 128]) for i in range(0, len(directory) - 127, 128)]
        if not self.entries:
            raise FormatError("no directory")
        root = self.entries[0]
        self.mini_stream = self._read(root["start"], root["size"], self.fat, self._sector)

    def _sector(self, n):
        begin = (n + 1) * self.sector_size
        if begin + self.sector_size > len(self.data):
            raise FormatError("sector %d past the end" % n)
        return self.data[begin:begin + self.sector_size]

    def _words(self, n):
        return list(struct.unpack("<%dI" % (self.sector_size // 4), self._sector(n)))

    @staticmethod
    def _chain(start, table):
        seen = set()
        n = start
        while n not in FREE_OR_END:
            if n in seen or n >= len(table):
                raise FormatError("broken sector chain")
            seen.add(n)
            yield n
            n = table[n]

    def _read(self, start, size, table, sector):
        out = bytearray()
        for n in self._chain(start, table):
            if len(out) >= size:
                break
            out += sector(n)
        if len(out) < size:
            raise FormatError("stream shorter than its size")
        return bytes(out[:size])

    def _mini_sector(self, n):
        begin = n * self.mini_size
        if begin + self.mini_size > len(self.mini_stream):
            raise FormatError("mini sector %d past the end" % n)
        return self.mini_stream[begin:begin + self.mini_size]

    def _entry(self, raw):
        length = struct.unpack_from("<H", raw, 64)[0]
        left, right, child = struct.unpack_from("<III", raw, 68)
        size = struct.unpack_from("<Q", raw, 120)[0]
        if self.sector_size == 512:
            size &= 0xFFFFFFFF
        return {
            "name": raw[:max(length - 2, 0)].decode("utf-16-le", "replace"),
            "type": raw[66],
            "left": left,
            "right": right,
            "child": child,
            "class": raw[80:96],
            "start": struct.unpack_from("<I", raw, 116)[0],
            "size": size,
        }

    def children(self, entry):
        out = []
        pending = [entry["child"]]
        seen = set()
        while pending:
            n = pending.pop()
            if n >= len(self.entries) or n in seen:
                continue
            seen.add(n)
            out.append(self.entries[n])
            pending += [self.entries[n]["left"], self.entries[n]["right"]]
        return out

    def stream(self, entry):
        if entry["size"] < self.cutoff:
            return self._read(entry["start"], entry["size"], self.mini_fat, self._mini_sector)
        return self._read(entry["start"], entry["size"], self.fat, self._sector)


def properties_of(data):
    """pid → value bytes of an AAF "properties" stream (little-endian only)."""
    if len(data) < 4 or data[0] != 0x4C:
        raise FormatError("not a little-endian properties stream")
    count = struct.unpack_from("<H", data, 2)[0]
    at = 4 + 6 * count
    if at > len(data):
        raise FormatError("properties stream shorter than its table")
    out = {}
    for i in range(count):
        pid, _, length = struct.unpack_from("<HHH", data, 4 + 6 * i)
        if at + length > len(data):
            raise FormatError("property 0x%04x past the end of its stream" % pid)
        out[pid] = data[at:at + length]
        at += length
    return out


# --- The table -----------------------------------------------------------------


def parameter_definitions(path, class_id, ident_pid, name_pid):
    """(identifier text, name) of every ParameterDefinition in the file."""
    with open(path, "rb") as f:
        cfb = CompoundFile(f.read())
    out = []
    for entry in cfb.entries:
        if entry["type"] not in STORAGE_TYPES or not same_class(entry["class"], class_id):
            continue
        streams = [c for c in cfb.children(entry) if c["type"] == STREAM_TYPE and c["name"] == "properties"]
        if not streams:
            continue
        props = properties_of(cfb.stream(streams[0]))
        ident = props.get(ident_pid)
        if ident is None or len(ident) != 16:
            raise FormatError("%s: a parameter definition without its identifier" % entry["name"])
        name = props.get(name_pid, b"").decode("utf-16-le").split("\0")[0].strip()
        out.append((str(uuid.UUID(bytes_le=ident)), name))
    return out


def same_class(stored, class_id):
    # The registry version byte (the 14th of a UL) differs between writers.
    return stored[:8] == class_id[:8] and stored[8:13] == class_id[8:13] and stored[14:] == class_id[14:]


def ranges(numbers):
    out = []
    for n in sorted(numbers):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return " ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in out)


def c_string(text):
    escaped = ""
    for ch in text:
        if ch in '"\\':
            escaped += "\\" + ch
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            escaped += "\\%03o" % ord(ch)
        else:
            escaped += ch
    return '"' + escaped + '"'


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: %s SAMPLES_FOLDER REGISTERS_FOLDER > avb/AVBParameterNameTable.inc\n" % argv[0])
        return 2
    samples, registers = argv[1], argv[2]
    defs = register_definitions(registers)
    class_id = auid_of_ul(defs["ParameterDefinition"][0])
    ident_pid = defs["DefinitionObjectIdentification"][1]
    name_pid = defs["DefinitionObjectName"][1]

    files = []
    for folder, dirs, names in os.walk(samples):
        dirs.sort()
        files += [os.path.join(folder, n) for n in sorted(names) if n.lower().endswith(".aaf")]
    files.sort(key=lambda p: os.path.relpath(p, samples))

    found = defaultdict(lambda: defaultdict(set))  # identifier → name → file numbers
    sources = []
    for path in files:
        rows = parameter_definitions(path, class_id, ident_pid, name_pid)
        if not rows:
            continue
        sources.append(os.path.relpath(path, samples))
        for ident, name in rows:
            found[ident][name].add(len(sources))

    table = {}
    for ident, names in found.items():
        named = sorted(((-len(n), name) for name, n in names.items() if name))
        if not named:
            continue
        chosen = named[0][1]
        comment = ranges(names[chosen])
        for _, other in named[1:]:
            comment += ' (also %s: %s)' % (c_string(other), ranges(names[other]))
        table[ident] = (chosen, comment)
    for ident, name in KEPT_ROWS.items():
        table.setdefault(ident, (name, "kept"))

    lines = [
        "// clang-format off",
        "// Generated by avb/tools/avb_parameter_names.py: effect parameter identifier",
        "// (lower case, hyphenated, no braces) and display name, ascending. Do not edit",
        "// by hand. The comment of each row lists the files below whose dictionaries",
        "// name the parameter so; \"kept\" marks a row from before the table was",
        "// generated, which no dictionary names.",
        "//",
        "// The files, by their path in the samples folder:",
    ]
    for number, source in enumerate(sources, 1):
        lines.append("// %2d %s" % (number, source))
    for ident in sorted(table):
        name, comment = table[ident]
        lines.append('{"%s", %s},  // %s' % (ident, c_string(name), comment))
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stderr.write("%d rows from %d files\n" % (len(table), len(sources)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
