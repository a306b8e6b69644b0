#!/usr/bin/env python3
"""Says where two builds of one program differ.

usage: compare_builds.py FILE_A FILE_B

Exits 0 when the files are byte for byte the same. Otherwise prints the sizes,
the number of differing bytes and the first runs of differing bytes, each
named by what holds it: a header field (the PE time stamp and checksum, the
debug directory, the resource directory's stamp) or the section of a PE or
ELF file it lies in; for a PE file also both files' time stamps and
checksums. Exits 1 when they differ, 2 on bad usage or an unreadable file.
"""
import datetime
import struct
import sys

MAX_RUNS = 12
# Differences this close together are reported as one run.
RUN_GAP = 16

PE32_FIELDS = [  # offset from the optional header, size, name
    (0, 2, "Magic"), (4, 4, "SizeOfCode"), (8, 4, "SizeOfInitializedData"),
    (16, 4, "AddressOfEntryPoint"), (56, 4, "SizeOfImage"), (60, 4, "SizeOfHeaders"),
    (64, 4, "CheckSum")]
DIRECTORY_NAMES = ["export", "import", "resource", "exception", "certificate", "base relocation",
                   "debug", "architecture", "global pointer", "TLS", "load config", "bound import",
                   "import address table", "delay import", "CLR", "reserved"]


def stamp_text(value):
    if value == 0:
        return "0"
    moment = datetime.datetime.fromtimestamp(value, datetime.timezone.utc)
    return f"{value:#010x} ({moment:%Y-%m-%d %H:%M:%S} UTC)"


class Regions:
    """Named byte ranges of a file, the narrowest one naming an offset."""

    def __init__(self):
        self.ranges = []

    def add(self, start, size, name):
        if size > 0:
            self.ranges.append((start, start + size, name))

    def name(self, offset):
        best = None
        for start, end, name in self.ranges:
            if start <= offset < end and (best is None or end - start < best[1] - best[0]):
                best = (start, end, name)
        if best is None:
            return "outside every section"
        return f"{best[2]} +{offset - best[0]:#x}"


def pe_layout(data):
    regions = Regions()
    facts = {}
    pe_at = struct.unpack_from("<I", data, 0x3C)[0]
    regions.add(0, 0x40, "DOS header")
    regions.add(pe_at, 24, "COFF header")
    regions.add(pe_at + 8, 4, "COFF header TimeDateStamp")
    facts["TimeDateStamp"] = stamp_text(struct.unpack_from("<I", data, pe_at + 8)[0])
    section_count, optional_size = struct.unpack_from("<H", data, pe_at + 6)[0], struct.unpack_from(
        "<H", data, pe_at + 20)[0]
    optional_at = pe_at + 24
    magic = struct.unpack_from("<H", data, optional_at)[0]
    regions.add(optional_at, optional_size, "optional header")
    for offset, size, name in PE32_FIELDS:
        regions.add(optional_at + offset, size, f"optional header {name}")
    facts["CheckSum"] = f"{struct.unpack_from('<I', data, optional_at + 64)[0]:#010x}"
    directories_at = optional_at + (96 if magic == 0x10B else 112)
    directory_count = struct.unpack_from("<I", data, directories_at - 4)[0]
    directories = []
    for index in range(min(directory_count, len(DIRECTORY_NAMES))):
        rva, size = struct.unpack_from("<II", data, directories_at + 8 * index)
        directories.append((rva, size))
        regions.add(directories_at + 8 * index, 8, f"{DIRECTORY_NAMES[index]} directory entry")
    sections_at = optional_at + optional_size
    sections = []
    for index in range(section_count):
        entry = sections_at + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
        virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((address, max(virtual_size, raw_size), raw_at))
        regions.add(entry, 40, f"section header {name}")
        regions.add(raw_at, raw_size, f"section {name}")

    def file_offset(rva):
        for address, size, raw_at in sections:
            if address <= rva < address + size:
                return raw_at + rva - address
        return None

    # Time stamps the linker and the resource compiler may write besides the COFF header's.
    for index, label in ((0, "export directory"), (2, "resource directory")):
        if index < len(directories) and directories[index][0]:
            at = file_offset(directories[index][0])
            if at is not None:
                regions.add(at + 4, 4, f"{label} TimeDateStamp")
    if len(directories) > 6 and directories[6][0]:
        at = file_offset(directories[6][0])
        if at is not None:
            for entry in range(directories[6][1] // 28):
                regions.add(at + 28 * entry, 28, f"debug directory entry {entry}")
                regions.add(at + 28 * entry + 4, 4, f"debug directory entry {entry} TimeDateStamp")
    return regions, facts


def elf_layout(data):
    regions = Regions()
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    regions.add(0, 64 if wide else 52, "ELF header")
    if wide:
        shoff = struct.unpack_from(order + "Q", data, 0x28)[0]
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x3A)
    else:
        shoff = struct.unpack_from(order + "I", data, 0x20)[0]
        shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", data, 0x2E)
    headers = []
    for index in range(shnum):
        entry = shoff + index * shentsize
        if wide:
            name, kind, _, _, offset, size = struct.unpack_from(order + "IIQQQQ", data, entry)
        else:
            name, kind, _, _, offset, size = struct.unpack_from(order + "IIIIII", data, entry)
        headers.append((name, kind, offset, size))
        regions.add(entry, shentsize, f"section header {index}")
    names_at = headers[shstrndx][2] if shstrndx < len(headers) else None
    for name, kind, offset, size in headers:
        label = "?"
        if names_at is not None:
            end = data.find(b"\0", names_at + name)
            label = data[names_at + name:end].decode("latin-1")
        if kind != 8:  # SHT_NOBITS takes no room in the file
            regions.add(offset, size, f"section {label}")
    return regions, {}


def layout(data):
    try:
        if data[:2] == b"MZ" and len(data) > 0x40:
            pe_at = struct.unpack_from("<I", data, 0x3C)[0]
            if data[pe_at:pe_at + 4] == b"PE\0\0":
                return pe_layout(data)
        if data[:4] == b"\x7fELF":
            return elf_layout(data)
    except (struct.error, IndexError):
        pass
    return Regions(), {}


def differing_runs(a, b):
    runs = []
    for offset in range(min(len(a), len(b))):
        if a[offset] != b[offset]:
            if runs and offset - runs[-1][1] <= RUN_GAP:
                runs[-1][1] = offset
            else:
                runs.append([offset, offset])
    return runs


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        a = open(sys.argv[1], "rb").read()
        b = open(sys.argv[2], "rb").read()
    except OSError as error:
        print(f"compare_builds.py: {error}", file=sys.stderr)
        return 2
    if a == b:
        return 0
    print(f"  sizes {len(a)} and {len(b)} bytes")
    regions_a, facts_a = layout(a)
    regions_b, facts_b = layout(b)
    for key in facts_a:
        if key in facts_b:
            same = "" if facts_a[key] == facts_b[key] else "   <- differs"
            print(f"  {key}: {facts_a[key]} and {facts_b[key]}{same}")
    if len(a) != len(b):
        print("  (different sizes: offsets past the first difference may be shifted)")
    runs = differing_runs(a, b)
    count = sum(1 for x, y in zip(a, b) if x != y)
    print(f"  {count} differing bytes in {len(runs)} run(s) over the common length")
    for first, last in runs[:MAX_RUNS]:
        where_a, where_b = regions_a.name(first), regions_b.name(first)
        where = where_a if where_a == where_b else f"{where_a} / {where_b}"
        print(f"  {first:#x}..{last:#x} ({last - first + 1} bytes): {where}: "
              f"{a[first:min(last + 1, first + 8)].hex()} vs {b[first:min(last + 1, first + 8)].hex()}")
    if len(runs) > MAX_RUNS:
        print(f"  ... and {len(runs) - MAX_RUNS} more run(s)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
