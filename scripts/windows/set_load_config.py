#!/usr/bin/env python3
"""Points a PE file's load-config directory at its _load_config_used structure.

usage: set_load_config.py PROGRAM.exe PROGRAM.map

The linker of this toolchain places the structure but leaves the directory
entry empty. The structure's address comes from the linker's map file, its
size from its own first field; the PE checksum is recomputed when the linker
wrote one. Exits 1 with a message when the file or the map is not as
expected.
"""
import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10


def fail(message):
    raise SystemExit(f"set_load_config.py: {message}")


def symbol_address(map_path):
    pattern = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_{1,2}load_config_used\s*$")
    for line in open(map_path, encoding="utf-8", errors="replace"):
        match = pattern.match(line)
        if match:
            return int(match.group(1), 16)
    fail(f"no _load_config_used in {map_path}")


def file_offset(data, sections_at, section_count, rva):
    for index in range(section_count):
        entry = sections_at + 40 * index
        virtual_size, virtual_address, raw_size, raw_at = struct.unpack_from("<IIII", data, entry + 8)
        if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
            return raw_at + rva - virtual_address
    fail(f"RVA {rva:#x} lies in no section's file data")


def checksum(data, checksum_at):
    total = 0
    for pos in range(0, len(data) - len(data) % 2, 2):
        if pos in (checksum_at, checksum_at + 2):
            continue
        total += data[pos] | data[pos + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    data = bytearray(open(sys.argv[1], "rb").read())
    (pe_at,) = struct.unpack_from("<I", data, 0x3C)
    if data[:2] != b"MZ" or data[pe_at:pe_at + 4] != b"PE\0\0":
        fail(f"{sys.argv[1]} is not a PE file")
    section_count, = struct.unpack_from("<H", data, pe_at + 6)
    optional_size, = struct.unpack_from("<H", data, pe_at + 20)
    optional_at = pe_at + 24
    magic, = struct.unpack_from("<H", data, optional_at)
    if magic == 0x10B:
        (image_base,) = struct.unpack_from("<I", data, optional_at + 28)
        directories_at = optional_at + 96
    elif magic == 0x20B:
        (image_base,) = struct.unpack_from("<Q", data, optional_at + 24)
        directories_at = optional_at + 112
    else:
        fail(f"unknown optional header magic {magic:#x}")
    (directory_count,) = struct.unpack_from("<I", data, directories_at - 4)
    if directory_count <= LOAD_CONFIG_ENTRY:
        fail("the header has no load-config directory entry")
    rva = symbol_address(sys.argv[2]) - image_base
    (size,) = struct.unpack_from("<I", data, file_offset(data, optional_at + optional_size, section_count, rva))
    struct.pack_into("<II", data, directories_at + 8 * LOAD_CONFIG_ENTRY, rva, size)
    checksum_at = optional_at + 64
    if struct.unpack_from("<I", data, checksum_at)[0] != 0:
        struct.pack_into("<I", data, checksum_at, checksum(data, checksum_at))
    open(sys.argv[1], "wb").write(data)


if __name__ == "__main__":
    main()
