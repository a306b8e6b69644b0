#!/usr/bin/env python3
"""Lists the calls a program made itself, in a Wine relay trace, up to and
including the first call of one function.

usage: relay_first_calls.py PROGRAM.exe TRACE MODULE.FUNCTION

A call is the program's own when its return address lies in the program's
image (ImageBase and SizeOfImage from its PE header). One line per call:
MODULE.FUNCTION as the trace names it; the last line also gives the
arguments. Prints nothing when the function was not called.
"""
import re
import struct
import sys

CALL = re.compile(r"^[0-9a-fA-F]+:Call ([\w.-]+)\.(\w+)\((.*)\) ret=([0-9a-fA-F]+)$")


def image_range(path):
    data = open(path, "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    base = struct.unpack_from("<I" if magic == 0x10B else "<Q", data, optional + (28 if magic == 0x10B else 24))[0]
    size = struct.unpack_from("<I", data, optional + 56)[0]
    return base, base + size


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    low, high = image_range(sys.argv[1])
    wanted = sys.argv[3].lower()
    calls = []
    with open(sys.argv[2], encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = CALL.match(line.rstrip("\n"))
            if not match or not low <= int(match.group(4), 16) < high:
                continue
            name = f"{match.group(1)}.{match.group(2)}"
            if name.lower() == wanted:
                print("\n".join(calls + [f"{name}({match.group(3)})"]))
                return
            calls.append(name)


if __name__ == "__main__":
    main()
