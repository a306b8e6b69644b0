#!/usr/bin/env python3
"""Lists the calls a program made itself, in a Wine relay trace, up to and
including the first call of one function.

usage: relay_first_calls.py PROGRAM.exe TRACE MODULE.FUNCTION

A call is the program's own when its return address lies in the program's
image (ImageBase and SizeOfImage from its PE header) and its thread is the
one Wine starts at the program's entry point (other programs, such as
Wine's own desktop process, may share the image address). One line per call:
MODULE.FUNCTION as the trace names it; the last line also gives the
arguments. Prints nothing when the function was not called.
"""
import re
import struct
import sys

CALL = re.compile(r"^([0-9a-fA-F]+):Call ([\w.-]+)\.(\w+)\((.*)\) ret=([0-9a-fA-F]+)$")
START = re.compile(r"^([0-9a-fA-F]+):Starting thread proc ([0-9a-fA-F]+) ")


def image_range(path):
    data = open(path, "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    base = struct.unpack_from("<I" if magic == 0x10B else "<Q", data, optional + (28 if magic == 0x10B else 24))[0]
    size, entry = struct.unpack_from("<I", data, optional + 56)[0], struct.unpack_from("<I", data, optional + 16)[0]
    return base, base + size, base + entry


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    low, high, entry = image_range(sys.argv[1])
    wanted = sys.argv[3].lower()
    calls, main_thread = {}, None
    with open(sys.argv[2], encoding="utf-8", errors="replace") as trace:
        for line in trace:
            line = line.rstrip("\n")
            start = START.match(line)
            if start and main_thread is None and int(start.group(2), 16) == entry:
                main_thread = start.group(1)
            match = CALL.match(line)
            if not match or not low <= int(match.group(5), 16) < high:
                continue
            thread, name = match.group(1), f"{match.group(2)}.{match.group(3)}"
            if thread == main_thread and name.lower() == wanted:
                print("\n".join(calls.get(thread, []) + [f"{name}({match.group(4)})"]))
                return
            calls.setdefault(thread, []).append(name)

if __name__ == "__main__":
    main()
