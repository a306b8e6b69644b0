#!/usr/bin/env python3
"""Tells what an installer run showed and started, from Wine's relay trace.

usage: relay_report.py TRACE [CODE-PAGE]

For each call of user32.MessageBoxA, the box's caption and text; for each call
of kernel32.CreateProcessA, the program started and its current folder. The
strings are the ANSI bytes the program passed, read in CODE-PAGE (Wine's ANSI
code page, 1252 by default).
"""
import sys

from relay_calls import calls

ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", '"': b'"'}


def text(quoted, code_page):
    """A string argument as Wine quotes it (debugstr_a), back as text."""
    if not quoted.startswith('"'):
        return None  # a null pointer
    body, raw, pos = quoted[1:-1], bytearray(), 0
    while pos < len(body):
        if body[pos] != "\\":
            raw += body[pos].encode("latin-1", errors="replace")
            pos += 1
        elif body[pos + 1] == "x":
            raw.append(int(body[pos + 2:pos + 4], 16))
            pos += 4
        else:
            raw += ESCAPES.get(body[pos + 1], body[pos + 1].encode("latin-1", errors="replace"))
            pos += 2
    return raw.decode("cp%d" % code_page if code_page != 65001 else "utf-8", errors="replace")


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    code_page = int(sys.argv[2]) if len(sys.argv) == 3 else 1252
    boxes = 0
    for values in calls(sys.argv[1], "user32.MessageBoxA"):
        boxes += 1
        caption = text(values[2], code_page)
        print("message box%s:" % (' "%s"' % caption if caption is not None else ""))
        for line in (text(values[1], code_page) or "").split("\n"):
            print("    " + line)
    if boxes == 0:
        print("message box: none")
    for values in calls(sys.argv[1], "kernel32.CreateProcessA"):
        print("started: %s" % (text(values[0], code_page) or text(values[1], code_page)))
        folder = text(values[7], code_page)
        if folder is not None:
            print("    in the folder %s" % folder)


if __name__ == "__main__":
    main()
