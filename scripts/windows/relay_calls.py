#!/usr/bin/env python3
"""Lists the calls of one function in a Wine relay trace (WINEDEBUG=+relay).

usage: relay_calls.py TRACE MODULE.FUNCTION

One line per call, the arguments separated by " | ": a string argument as
Wine quotes it (backslashes doubled, a line feed as \\n), without its address;
any other argument as the low 32 bits of its value in 8 hex digits. Only the
low half counts because Wine shows whole 64-bit registers, and the upper half
of a 32-bit argument is whatever the register held before.
"""
import re
import sys

ARGUMENT = re.compile(r'\s*(?:(?:[0-9a-fA-F]+ )?(L?"(?:[^"\\]|\\.)*")|([0-9a-fA-F]+))\s*(,|$)')


def arguments(text):
    values, pos = [], 0
    while pos < len(text):
        match = ARGUMENT.match(text, pos)
        if not match:
            raise ValueError(f"cannot read the arguments {text!r}")
        string, number = match.group(1), match.group(2)
        values.append(string if string is not None else "%08x" % (int(number, 16) & 0xFFFFFFFF))
        pos = match.end()
    return values


def calls(path, name):
    """The argument lists of the calls of MODULE.FUNCTION `name` in the trace."""
    module, function = name.split(".", 1)
    call = re.compile(r'^[0-9a-fA-F]+:Call ' + re.escape(module) + r'\.' + re.escape(function) +
                      r'\((.*)\) ret=[0-9a-fA-F]+$', re.IGNORECASE)
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = call.match(line.rstrip("\n"))
            if match:
                yield arguments(match.group(1))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    for values in calls(sys.argv[1], sys.argv[2]):
        print(" | ".join(values))


if __name__ == "__main__":
    main()
