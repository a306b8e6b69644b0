#!/usr/bin/env python3
"""Checks that a Windows program loads the DLLs it depends on from the system
folder only.

usage: check_dll_search.py PROGRAM.exe

Read from the file, without the build's help: the load-config directory, the
DependentLoadFlags field of the structure it points at (offset 0x36 in PE32,
0x4E in PE32+, inside the size the structure gives itself), which must be
LOAD_LIBRARY_SEARCH_SYSTEM32 alone, and the PE checksum, which must match the
file when it is not zero. Prints one line per problem and exits 1 when there
is any.
"""
import struct
import sys

LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def problems_of(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        return ["not a PE file"]
    sections, header_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories, flags_at = {0x10B: (optional + 96, 0x36), 0x20B: (optional + 112, 0x4E)}.get(magic, (None, None))
    if directories is None:
        return [f"unknown optional header magic {magic:#x}"]
    problems = []
    stored = struct.unpack_from("<I", data, optional + 64)[0]
    if stored and stored != pe_checksum(data, optional + 64):
        problems.append(f"checksum {stored:#x} does not match the file")
    rva, size = struct.unpack_from("<II", data, directories + 8 * 10)
    if rva == 0:
        return problems + ["no load-config directory"]
    at = None
    for index in range(sections):
        entry = optional + header_size + 40 * index
        virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, entry + 8)
        if address <= rva and rva + size <= address + min(virtual_size, raw_size):
            at = raw_at + rva - address
    if at is None:
        return problems + [f"load-config directory at {rva:#x} is not in the file"]
    own_size = struct.unpack_from("<I", data, at)[0]
    if own_size != size or own_size < flags_at + 2:
        return problems + [f"load-config sizes {size:#x} (directory) and {own_size:#x} (structure) "
                           f"do not cover the dependent-load flags"]
    flags = struct.unpack_from("<H", data, at + flags_at)[0]
    if flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        problems.append(f"dependent-load flags are {flags:#06x}, wanted {LOAD_LIBRARY_SEARCH_SYSTEM32:#06x}")
    return problems


def pe_checksum(data, field):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    total -= sum(struct.unpack_from("<HH", data, field))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    problems = problems_of(open(sys.argv[1], "rb").read())
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}")
    if problems:
        return 1
    print(f"{sys.argv[1]}: DLLs it depends on come from the system folder only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
