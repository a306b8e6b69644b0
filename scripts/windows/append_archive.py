#!/usr/bin/env python3
"""Writes an installer from a stub program and files without the packer's
checks, for installers the packer rightly refuses (one without setup.exe).

usage: append_archive.py STUB OUTPUT FILE...

Layout: the stub, one zlib stream per file, one directory record per file
(data offset, uncompressed size, compressed size, name, name length), the
entry count, the format version 100, the signature and the CRC-32 of all
bytes before it; integers are 32-bit little-endian. Files are stored under
their bare names.
"""
import os
import struct
import sys
import zlib

SIGNATURE = bytes([0x86, 0x83, 0x60, 0x86, 0xF4, 0xC6, 0xCD, 0x46,
                   0x81, 0x7F, 0x53, 0x10, 0xB4, 0x19, 0x78, 0xD5])
VERSION = 100


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    stub, output, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    body = bytearray(open(stub, "rb").read())
    records = bytearray()
    for path in files:
        data = open(path, "rb").read()
        stream = zlib.compress(data, 6)
        name = os.path.basename(path).encode("ascii")
        records += struct.pack("<III", len(body), len(data), len(stream)) + name + struct.pack("<I", len(name))
        body += stream
    body += records + struct.pack("<II", len(files), VERSION) + SIGNATURE
    body += struct.pack("<I", zlib.crc32(body))
    with open(output, "wb") as out:
        out.write(body)


if __name__ == "__main__":
    main()
