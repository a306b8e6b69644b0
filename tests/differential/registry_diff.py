#!/usr/bin/env python3
"""Differential test of the registry tools: the Linux build against its own
store and the 64-bit Windows build under Wine against Wine's registry run the
same seeded steps (REGEDIT4 files for `pagevine-reg import`, and
`pagevine-regshell` commands). Each step's exit code must agree, and so must
the output of the regshell commands and, at every checkpoint, the exported
keys the steps may touch.

Inputs come in classes (CLASSES below), each switchable with --enable and
--disable. A class in KNOWN_DIFFERENCES is off by default: the two builds are
known to disagree on it until the product is mended. What Windows itself does
differently, and how the comparison allows for it, is WINDOWS_DIFFERENCES;
nothing else is normalised.

Both sides run in the Windows-1252 code page: the Linux tools in a locale of
that character set compiled into --locales (localedef), Wine from the same
locale, so names and arguments are the same bytes on both sides.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

# Class name -> what its inputs are.
CLASSES = {
    "keys": "a key already made named again in other letter case (every import makes keys)",
    "values": "values of every type: text, dword, hex and hex(0) to hex(b), the default value",
    "odd-types": "hex(N) with a type number above b, up to ffffffff",
    "deletions": "[-KEY] and \"name\"=- of what exists and of what does not",
    "odd-names": "names with spaces, brackets, quotes, backslashes (in value names), ;=@ and sort-order punctuation",
    "cp1252": "names and texts with Windows-1252 letters that have a case (é/É, š/Š, ÿ/Ÿ, œ/Œ ...)",
    "cp1252-unassigned": "the five bytes Windows-1252 leaves unassigned (81 8d 8f 90 9d) in names",
    "long-names": "key names of 254 and 255 characters, value names of 16382 to 16384",
    "over-long-key-names": "a key name of 257 characters, created or deleted (with long-names)",
    "deep-keys": "key paths 509 to 515 levels deep (not comparable under Wine: wine-ansi-path-260)",
    "nul-in-names": "a NUL byte inside a key name or a value name in the file",
    "control-chars": "tabs and lone carriage returns inside names and texts",
    "malformed": "files the reader must refuse whole (bad escape, no header, a root deletion ...)",
    "hive-deletions": "[-KEY] of a root or of a hive below one (HKLM\\Software, HKCU\\Control Panel ...) in every "
                      "spelling, after a good key: refused whole, nothing of the file applied",
    "utf8-names": "key and value names that Windows' upper-case table keeps apart or folds (ı I i, ſ S s, µ μ Μ, "
                  "ς σ Σ, ǅ Ǆ ǆ, characters beyond the Basic Multilingual Plane): the Linux tools in a UTF-8 locale, "
                  "Wine's own reg.exe on the other side (utf8-through-reg-exe)",
    "regshell": "pagevine-regshell set/add/remove/list/viewer with well-formed arguments",
    "regshell-malformed": "pagevine-regshell arguments it must refuse (exit 2)",
    "regshell-planted": "registrar state written by imports: types held elsewhere, half-written entries, removals left unfinished",
    "viewer-bare-folder": "pagevine-regshell viewer FOLDER without a trailing separator",
    "unterminated-text": "hex(1), hex(2) and hex(7) data without a terminating zero",
    "key-name-256": "a key name of exactly 256 characters (with long-names)",
}

# Classes where the two builds disagree until the product is mended: off by
# default, named with why. Switch one on with --enable once its fix is in.
# None at present: the last two (deleting a key name over 255 characters,
# text written without its terminating zero) agree since they were mended.
KNOWN_DIFFERENCES = {}

# What Windows (here: Wine) itself does differently from the Linux build by
# design, each with how the comparison allows for it. Nothing else is changed.
WINDOWS_DIFFERENCES = {
    "crlf-stdout": "the Windows C runtime writes standard output in text mode: every LF the tools print "
                   "comes out as CR LF; CR LF is read as LF on the Windows side only",
    "value-order": "Wine's registry enumerates the values of a key sorted by name, Windows and the Linux "
                   "store in the order they were first written: values are compared as a set per key",
    "viewer-separator": "viewer FOLDER without a trailing separator gets the platform's own (\\ on Windows, "
                        "/ on Linux): the class viewer-bare-folder is off by default for this reason",
    "wine-own-keys": "Wine's registry holds keys of its own: only the keys the steps may touch are compared",
    "wine-subkey-order": "Wine enumerates subkeys in lower-case order (_ before letters), Windows and the "
                         "Linux store in upper-case order: keys are compared by name, not by their place",
    "wine-ansi-path-260": "Wine's ANSI registry calls refuse a path of more than 260 characters below the key "
                          "they are given (error 234), so no key 512 levels deep can be made through them: "
                          "the class deep-keys is off for this reason, long key names are made at the root",
    "wine-key-name-256": "Wine takes a key name of exactly 256 characters, Windows and the Linux store stop at "
                         "255: the class key-name-256 is off for this reason",
    "utf8-through-reg-exe": "Wine's ANSI code page is 1252 whatever the locale, and the Windows build calls the ANSI "
                            "functions: names beyond code page 1252 (utf8-names) reach Wine's registry through its own "
                            "reg.exe (UTF-16 files), and are compared below their own key, apart from the exports",
}

DEFAULT_OFF = set(KNOWN_DIFFERENCES) | {"viewer-bare-folder", "key-name-256", "deep-keys"}

# Where the steps write. The registrar's keys are fixed by the registrar.
SCRATCH = [
    "HKEY_CURRENT_USER\\Software\\PagevineDiff",
    "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Diff",
    "HKEY_CLASSES_ROOT\\PagevineDiff",
]
EXTS = [".pva", ".pvb"]
LONG_KEY_PREFIX = "PagevineDiffLong"
# Where the names of utf8-names go, below a root: the exports above are in
# code page 1252, which cannot carry them.
UTF8_KEY = "HKEY_CLASSES_ROOT\\PagevineDiffUtf8"
PROGIDS = ["Pagevine.pva", "Pagevine.pvb", "PvOther.pva"]
FILE_EXTS = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts"
REGSHELL_KEY = "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell"
INSTALLED_KEY = "HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed"
# Every key a step may touch, and what is exported to compare them.
TRACKED = (SCRATCH + ["HKEY_CLASSES_ROOT\\" + n for n in EXTS + PROGIDS] +
           [FILE_EXTS + "\\" + e for e in EXTS] + [REGSHELL_KEY, INSTALLED_KEY])
# One export per key: a whole HKEY_CLASSES_ROOT under Wine is a megabyte and
# takes seconds. HKEY_CURRENT_USER\Software holds every tracked key of that
# root; the whole root would not do: Wine's prefix has a key under Control
# Panel named in characters no code page 1252 file can hold, which the export
# refuses.
EXPORTS = (["HKEY_CLASSES_ROOT\\" + n for n in ["PagevineDiff"] + EXTS + PROGIDS] +
           ["HKEY_CURRENT_USER\\Software", "HKEY_LOCAL_MACHINE\\Software\\Pagevine"])

# Windows-1252 letters with a case partner, as latin-1 code points of their bytes.
CP1252_LETTERS = "\xe9\xc9\x9a\x8a\xff\x9f\x9c\x8c\x9e\x8e\xe6\xc6\xf8\xd8\xdf\xb5\xe4\xc4\xfe\xde"
CP1252_OTHER = "\x80\xa9\xd7\xf7\xa0\xbf\x85"
UNASSIGNED = "\x81\x8d\x8f\x90\x9d"
PUNCTUATION = " []();=@,.-_~!#$%&{}^`+'"
# Letters that Unicode relates by case, a group each: Windows' table folds
# some of each group together and keeps the others apart (dotless i, long s,
# micro sign, final sigma, title-case digraph, Kelvin sign, characters beyond
# the Basic Multilingual Plane). Names of one group meet often.
UTF8_GROUPS = [["\u0131", "I", "i", "\u0130"], ["\u017f", "S", "s"], ["\u00b5", "\u03bc", "\u039c"],
               ["\u03c2", "\u03c3", "\u03a3"], ["\u01c5", "\u01c4", "\u01c6"], ["\u00df", "\u1e9e"],
               ["\u212a", "k", "K"], ["\U00010428", "\U00010400"], ["\u00e9", "\u00c9"]]
HIVE_DELETIONS = ["HKEY_LOCAL_MACHINE\\Software", "HKLM\\SOFTWARE", "hklm\\software", "HKEY_LOCAL_MACHINE\\SYSTEM",
                  "HKCU\\Software", "hkey_current_user\\Control Panel", "HKCU\\Environment", "HKEY_CLASSES_ROOT",
                  "HKCR", "hklm", "HKLM\\Software\\", "HKEY_CURRENT_USER\\Software\\\\"]


class Step:
    """One step: an import of `text` (bytes) or a regshell command."""

    def __init__(self, kind, text=b"", args=None, note=""):
        self.kind = kind  # "import" or "regshell"
        self.text = text
        self.args = args or []
        self.note = note

    def describe(self):
        if self.kind == "utf8":
            return "import of UTF-8 names (%s):\n%s" % (self.note, self.text)
        if self.kind == "import":
            return "import (%s):\n%s" % (self.note, self.text.decode("latin-1"))
        return "pagevine-regshell " + " ".join(repr(a) for a in self.args) + ("  (%s)" % self.note if self.note else "")


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Generator:
    """Writes steps from a seed. Names are latin-1 strings standing for their
    Windows-1252 bytes."""

    def __init__(self, seed, classes):
        self.rng = random.Random(seed)
        self.on = classes
        self.keys = []  # full key names made so far
        self.values = {}  # key -> value names set so far
        self.long_keys = []  # long keys at the root of HKEY_CLASSES_ROOT, exported as well

    def pick(self, items):
        return self.rng.choice(items)

    def chance(self, p):
        return self.rng.random() < p

    # -- names

    def plain_name(self):
        stock = ["alpha", "Beta", "gamma7", "Key one", "x", "ALPHA", "delta.d", "e-f"]
        if self.chance(0.5):
            return self.pick(stock)
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        return "".join(self.pick(letters) for _ in range(self.rng.randint(1, 12)))

    def odd_name(self, for_value):
        parts = [self.plain_name()]
        pool = []
        if "odd-names" in self.on:
            pool += list(PUNCTUATION) + (['"', "\\"] if for_value else ['"'])
        if "cp1252" in self.on:
            pool += list(CP1252_LETTERS + CP1252_OTHER)
        if "cp1252-unassigned" in self.on:
            pool += list(UNASSIGNED)
        if "control-chars" in self.on:
            pool += ["\t", "\r"]
        for _ in range(self.rng.randint(1, 4) if pool else 0):
            parts.insert(self.rng.randint(0, len(parts)), self.pick(pool))
        name = "".join(parts)
        if "nul-in-names" in self.on and self.chance(0.1):
            cut = self.rng.randint(0, len(name))
            name = name[:cut] + "\0" + name[cut:]
        return name

    def long_key(self):
        # At the root of HKEY_CLASSES_ROOT: below Software\... Wine's limit on
        # the whole path (wine-ansi-path-260) would come first.
        lengths = ([254, 255] + ([256] if "key-name-256" in self.on else []) +
                   ([257] if "over-long-key-names" in self.on else []))
        length = self.pick(lengths)
        key = "HKEY_CLASSES_ROOT\\" + LONG_KEY_PREFIX + "x" * (length - len(LONG_KEY_PREFIX))
        # One too long for any registry is neither exported nor cleared: Wine refuses to open it.
        if length <= 256 and key not in self.long_keys:
            self.long_keys.append(key)
        return key

    def key_level(self):
        name = self.odd_name(False) if self.chance(0.6) else self.plain_name()
        if name.startswith("-"):
            name = "n" + name  # "[-..." would read as a deletion
        return name.strip(" \t") or "k"

    def value_name(self):
        if "long-names" in self.on and self.chance(0.05):
            return "v" * self.rng.choice([16382, 16383, 16384])  # the reader refuses 16384
        return self.odd_name(True) if self.chance(0.6) else self.plain_name()

    def recase(self, name):
        # Windows-1252 case partners are at ±0x20 or ±0x10 (š/Š) or ÿ/Ÿ.
        out = []
        for c in name:
            swap = {"\x9a": "\x8a", "\x8a": "\x9a", "\x9c": "\x8c", "\x8c": "\x9c", "\x9e": "\x8e", "\x8e": "\x9e",
                    "\xff": "\x9f", "\x9f": "\xff"}
            if c in swap and self.chance(0.5):
                c = swap[c]
            elif c.isalpha() and c.isascii() and self.chance(0.5):
                c = c.swapcase()
            elif "\xc0" <= c <= "\xfe" and c not in "\xd7\xf7\xdf" and self.chance(0.5):
                c = chr(ord(c) ^ 0x20)
            out.append(c)
        return "".join(out)

    def existing_or_new_key(self):
        if "long-names" in self.on and self.chance(0.05):
            return self.long_key()
        if self.keys and self.chance(0.6):
            key = self.pick(self.keys)
            return self.recase(key) if "keys" in self.on and self.chance(0.3) else key
        parent = self.pick(self.keys) if self.keys and self.chance(0.5) else self.pick(SCRATCH)
        key = parent + "\\" + "\\".join(self.key_level() for _ in range(self.rng.randint(1, 3)))
        if len(key.split("\\", 1)[1]) > 240:  # well within wine-ansi-path-260
            key = self.pick(SCRATCH) + "\\" + self.plain_name()
        self.keys.append(key)
        return key

    # -- data

    def text(self):
        chars = "abc XYZ 019 %1 \"q\" \\b/ :;"
        if "cp1252" in self.on:
            chars += CP1252_LETTERS + CP1252_OTHER
        if "control-chars" in self.on:
            chars += "\t\r"
        return "".join(self.pick(chars) for _ in range(self.rng.randint(0, 24)))

    def hex_bytes(self, data):
        # A long list goes on over lines ending with a backslash, as the editor writes it.
        items = ["%02x" % b for b in data]
        if len(items) > 12 and self.chance(0.5):
            cut = self.rng.randint(1, len(items) - 1)
            return ",".join(items[:cut]) + ",\\\r\n  " + ",".join(items[cut:])
        return ",".join(items)

    def data(self):
        kind = self.rng.randint(0, 5)
        if kind == 0:
            return quote(self.text())
        if kind == 1:
            return "dword:%0*x" % (self.rng.randint(1, 8), self.rng.getrandbits(32) & ((1 << (4 * 8)) - 1))
        size = self.rng.choice([0, 1, 2, 3, 4, 7, 8, 16, 40])
        if kind == 5:  # text types written as bytes
            unterminated = "unterminated-text" in self.on and self.chance(0.5)
            raw = (self.text() + ("" if unterminated else "\0")).encode("latin-1")
            return "hex(%x):%s" % (self.pick([1, 2, 7]), self.hex_bytes(raw))
        raw = bytes(self.rng.getrandbits(8) for _ in range(size))
        if kind == 2:
            return "hex:" + self.hex_bytes(raw)
        if "odd-types" in self.on and self.chance(0.2):
            number = self.pick([0xc, 0x10, 0x100, 0x7fffffff, 0xffffffff])
        else:
            number = self.rng.randint(0, 0xb)
        # The text types hold text: random bytes in them are another test (kind 5).
        if number in (1, 2, 7):
            raw = self.text().encode("latin-1") + b"\0"
        return "hex(%x):%s" % (number, self.hex_bytes(raw))

    # -- steps

    def import_step(self):
        lines = ["REGEDIT4", ""]
        for _ in range(self.rng.randint(1, 4)):
            if "deletions" in self.on and self.chance(0.15):
                lines.append("[-%s]" % self.existing_or_new_key())
                lines.append("")
                continue
            key = self.existing_or_new_key()
            lines.append("[%s]" % key)
            if "values" in self.on:
                names = self.values.setdefault(key, [])
                for _ in range(self.rng.randint(0, 4)):
                    if names and self.chance(0.3):
                        name = self.pick(names)
                        name = self.recase(name) if self.chance(0.3) else name
                    else:
                        name = "" if self.chance(0.1) else self.value_name()
                        names.append(name)
                    shown = "@" if name == "" and self.chance(0.7) else quote(name)
                    if "deletions" in self.on and self.chance(0.15):
                        lines.append("%s=-" % shown)
                    else:
                        lines.append("%s=%s" % (shown, self.data()))
            lines.append("")
        return self.finish(lines, "keys and values")

    def deep_step(self):
        # Levels counted from the root: Software\PagevineDiff\deep makes 3.
        depth = self.rng.randint(509, 515)
        key = "HKEY_CURRENT_USER\\Software\\PagevineDiff\\deep\\" + "\\".join(["d"] * (depth - 3))
        lines = ["REGEDIT4", "", "[%s]" % key, '"depth"=dword:%08x' % depth, ""]
        return self.finish(lines, "a key %d levels deep" % depth)

    def malformed_step(self):
        key = self.pick(SCRATCH) + "\\bad"
        good = ["[%s]" % self.existing_or_new_key(), '"good"="1"', ""]
        bad_lines = [
            ['"v"="an \\n escape"'],
            ['"v"="no closing quote'],
            ['"v"=dword:123456789'],
            ['"v"=hex:0g'],
            ['"v"=hex(1x):00'],
            ["text"],
            ["[-HKEY_CURRENT_USER]"],
            ["[HKEY_NOWHERE\\x]"],
            ["[%s\\\\double]" % key],
        ]
        # The bad line comes after a good key, so that refusing whole is what is tested.
        if self.chance(0.1):
            lines = ["REGEDIT5", ""] + good
        else:
            lines = ["REGEDIT4", ""] + good + ["[%s]" % key] + self.pick(bad_lines)
        return self.finish(lines, "malformed")

    def hive_step(self):
        lines = ["REGEDIT4", "", "[%s]" % self.existing_or_new_key(), '"good"="1"', "",
                 "[-%s]" % self.pick(HIVE_DELETIONS), ""]
        return self.finish(lines, "a hive deletion")

    def utf8_step(self):
        """A file of names in UTF-8 (as text, not bytes): written in UTF-8 for the Linux tools and in UTF-16 for
        Wine's reg.exe."""
        def name():
            return "n" + self.pick(self.pick(UTF8_GROUPS))
        lines = ["Windows Registry Editor Version 5.00", ""]
        for _ in range(self.rng.randint(1, 4)):
            lines.append("[%s\\%s]" % (UTF8_KEY, name()))
            for _ in range(self.rng.randint(0, 3)):
                lines.append('%s="%d"' % (quote(name()), self.rng.randint(0, 999)))
            lines.append("")
        return Step("utf8", text="\r\n".join(lines) + "\r\n", note="UTF-8 names")

    def planted_step(self):
        ext = self.pick(EXTS)
        choices = [
            ("a type held elsewhere", ["[HKEY_CLASSES_ROOT\\%s]" % ext, '@="PvOther.pva"']),
            ("a half-written entry", ["[%s\\%s]" % (REGSHELL_KEY, ext), '@="Pagevine%s"' % ext]),
            ("a removal left unfinished", ["[%s\\%s]" % (REGSHELL_KEY, ext), '@="Pagevine%s"' % ext,
                                           '"NewCreated"=dword:00000000', '"Removing"=dword:00000001']),
            ("a user's choice of program", ["[%s\\%s]" % (FILE_EXTS, ext), '"Application"="Pagevine.exe"']),
            ("the viewer's folder", ["[%s]" % INSTALLED_KEY, '"InstalledPath"=%s' % quote(self.folder(True))]),
            ("a verb key gone", ["[-HKEY_CLASSES_ROOT\\%s\\shell\\ReadWithPagevine\\command]" % self.pick(PROGIDS)]),
        ]
        note, body = self.pick(choices)
        return self.finish(["REGEDIT4", ""] + body + [""], note)

    def finish(self, lines, note):
        ending = "\r\n" if self.chance(0.5) else "\n"
        return Step("import", ending.join(lines).encode("latin-1") + ending.encode(), note=note)

    def folder(self, with_separator):
        base = self.pick(["C:\\Program Files\\Pagevine Viewer", "C:\\Pv", "C:\\Pagevine (x86)\\Viewer 2"] +
                         (["C:\\Pr\xf6gramme\\Pagevine \xc9"] if "cp1252" in self.on else []))
        return base + "\\" if with_separator else base

    def type_arg(self):
        ext = self.pick(EXTS + [".PVB"])
        progid = self.pick(PROGIDS)
        flag = self.pick(["", "new"])
        descs = ["", "PVA Document", "A: with colon", 'with "quotes"'] + (["D\xe9j\xe0 vu"] if "cp1252" in self.on else [])
        desc = self.pick(descs)
        if desc:
            return "%s=%s:%s:%s" % (ext, progid, flag, desc)
        return "%s=%s" % (ext, progid) + (":" + flag if flag else "")

    def regshell_step(self):
        command = self.pick(["set", "set", "add", "add", "remove", "list", "viewer", "viewer-folder"])
        if "regshell-malformed" in self.on and self.chance(0.15):
            bad = self.pick([["set", ".pva=Page vine"], ["add", "pva=Pagevine.pva"], ["add"], ["remove", ".p.va"],
                             ["add", ".pva=Pagevine.pva:old"], ["viewer", ""], ["list", "x"],
                             ["add", ".pva=Pagevine.pva", ".PVA=Pagevine.pva"], ["nonsense"]])
            return Step("regshell", args=bad, note="malformed")
        if command in ("set", "add"):
            count = self.rng.randint(0 if command == "set" else 1, 3)
            args, seen = [], set()
            for _ in range(count):
                arg = self.type_arg()
                ext = arg.split("=")[0].lower()
                if ext not in seen:
                    seen.add(ext)
                    args.append(arg)
            return Step("regshell", args=[command] + args)
        if command == "remove":
            return Step("regshell", args=["remove"] + self.rng.sample(EXTS + [".PVA"], self.rng.randint(1, 2)))
        if command == "viewer-folder":
            bare = "viewer-bare-folder" in self.on and self.chance(0.3)
            return Step("regshell", args=["viewer", self.folder(not bare)])
        return Step("regshell", args=[command])

    def step(self):
        kinds = [("import", 6)]
        if "deep-keys" in self.on:
            kinds.append(("deep", 1))
        if "malformed" in self.on:
            kinds.append(("malformed", 1))
        if "regshell" in self.on:
            kinds.append(("regshell", 4))
        if "regshell-planted" in self.on:
            kinds.append(("planted", 2))
        if "hive-deletions" in self.on:
            kinds.append(("hive", 1))
        if "utf8-names" in self.on:
            kinds.append(("utf8", 2))
        total = sum(w for _, w in kinds)
        roll = self.rng.uniform(0, total)
        for kind, weight in kinds:
            roll -= weight
            if roll <= 0:
                break
        return {"import": self.import_step, "deep": self.deep_step, "malformed": self.malformed_step,
                "regshell": self.regshell_step, "planted": self.planted_step, "hive": self.hive_step,
                "utf8": self.utf8_step}[kind]()


def reset_text(extra=()):
    """A file that removes every key the steps may touch, the registrar's whole key too."""
    keys = TRACKED + ["HKEY_LOCAL_MACHINE\\Software\\Pagevine", UTF8_KEY] + list(extra)
    return ("REGEDIT4\r\n\r\n" + "".join("[-%s]\r\n" % key for key in keys)).encode("latin-1")


# -- running the two builds


class Side:
    def __init__(self, name, command, env, work, utf8=None):
        self.name = name
        self.command = command  # program name -> argv prefix
        self.env = env
        # How this side takes and gives the names of utf8-names: (import argv
        # for a file, export argv to a file or None for standard output, file
        # encoding).
        self.utf8 = utf8
        self.work = work
        self.runs = 0
        self.seconds = 0.0
        self.by_command = {}  # "program command" -> [runs, seconds]
        os.makedirs(work, exist_ok=True)

    def run(self, program, args, argv=None, env=None):
        started = time.monotonic()
        try:
            done = subprocess.run(argv or self.command(program) + [a.encode("latin-1") for a in args], cwd=self.work,
                                  env=env or self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=300)
        finally:
            spent = time.monotonic() - started
            self.runs += 1
            self.seconds += spent
            tally = self.by_command.setdefault("%s %s" % (program, args[0] if args else ""), [0, 0.0])
            tally[0] += 1
            tally[1] += spent
        out = done.stdout
        if self.name == "windows":
            out = out.replace(b"\r\n", b"\n")  # crlf-stdout
        return done.returncode, out, done.stderr

    def import_text(self, text, number):
        name = "step%04d.reg" % number
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(text)
        return self.run("pagevine-reg", ["import", name])

    def import_utf8(self, text, number):
        argv, _, encoding, env = self.utf8("import")
        name = "utf8-%04d.reg" % number
        with open(os.path.join(self.work, name), "wb") as f:
            if encoding == "utf-16":
                f.write(b"\xff\xfe" + text.encode("utf-16-le"))
            else:
                f.write(text.replace("Windows Registry Editor Version 5.00", "REGEDIT4", 1).encode("utf-8"))
        return self.run(argv[0], ["import"], argv=argv + [name], env=env)

    def export_utf8(self):
        """The exit code of exporting UTF8_KEY and its sections."""
        argv, to_file, encoding, env = self.utf8("export")
        if to_file and os.path.exists(os.path.join(self.work, to_file)):
            os.remove(os.path.join(self.work, to_file))
        code, out, _ = self.run(argv[0], ["export"], argv=argv, env=env)
        if code != 0:
            return code, {}
        if to_file:
            with open(os.path.join(self.work, to_file), "rb") as f:
                out = f.read()
        text = out.decode("utf-16") if encoding == "utf-16" else out.decode("utf-8")
        return code, parse_export_text(text.replace("\r\n", "\n"))

    def export(self, extra):
        """The exit codes of exporting EXPORTS and `extra`, and the tracked keys: {key: value lines}."""
        sections, codes = {}, []
        for key in EXPORTS + extra:
            code, out, err = self.run("pagevine-reg", ["export", key])
            codes.append((code, err.decode("latin-1").strip()[:300]))
            if code == 0:
                sections.update(parse_export(out))
        return codes, {k: v for k, v in sections.items() if is_tracked(k)}


def parse_export(text):
    """Sections of an exported file: key name -> list of value lines (continuations joined)."""
    return parse_export_text(text.decode("latin-1"))


def parse_export_text(text):
    sections, current = {}, None
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            sections[current] = []
        elif current is not None and line:
            while line.endswith("\\") and i < len(lines) and lines[i].startswith("  "):
                line = line[:-1] + lines[i][2:]
                i += 1
            sections[current].append(line)
    return sections


def is_tracked(key):
    folded = key.upper()
    if folded.startswith(("HKEY_CLASSES_ROOT\\" + LONG_KEY_PREFIX).upper()):
        return True
    return any(folded == t.upper() or folded.startswith(t.upper() + "\\") for t in TRACKED)


def compare_trees(linux, windows):
    """Differences between two exports, as text lines; empty when they agree."""
    problems = []
    for key in sorted(set(linux) | set(windows)):
        if key not in windows:
            problems.append("only on Linux: [%s] %s" % (key, linux[key]))
        elif key not in linux:
            problems.append("only on Windows: [%s] %s" % (key, windows[key]))
        elif sorted(linux[key]) != sorted(windows[key]):  # value-order
            a, b = set(linux[key]), set(windows[key])
            problems.append("[%s]: Linux alone %s; Windows alone %s" % (key, sorted(a - b), sorted(b - a)))
    return problems


def check_comparer():
    """The comparison must see a planted difference of each kind."""
    base = parse_export(b"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\PagevineDiff]\n\"a\"=\"1\"\n\"b\"=hex:01,\\\n  02\n\n")
    assert not compare_trees(base, dict(base)), "equal exports compared unequal"
    tampered = [
        {k: v + ['"c"="2"'] for k, v in base.items()},
        {k: [v[0].replace("1", "2"), v[1]] for k, v in base.items()},
        dict(base, **{"HKEY_CURRENT_USER\\Software\\PagevineDiff\\x": []}),
        {},
    ]
    for other in tampered:
        assert compare_trees(base, other) and compare_trees(other, base), "a planted difference went unseen"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=30)
    parser.add_argument("--checkpoint", type=int, default=10, help="compare the exports every N steps")
    parser.add_argument("--linux-bin", default="build/bin")
    parser.add_argument("--windows-bin", default="build-win64/bin")
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--work", required=True, help="a folder of its own for the files of the run")
    parser.add_argument("--locales", required=True, help="where the en_US.CP1252 locale is (made when missing)")
    parser.add_argument("--enable", action="append", default=[], help="switch a class of inputs on (or 'all')")
    parser.add_argument("--disable", action="append", default=[], help="switch a class of inputs off")
    parser.add_argument("--plant", type=int, default=0,
                        help="after step N, change the Linux store alone (shows that the test can fail)")
    parser.add_argument("--keep-going", action="store_true", help="after a difference, reset both and go on")
    parser.add_argument("--list", action="store_true", help="list the classes and the known differences")
    args = parser.parse_args()

    if args.list:
        for name, text in CLASSES.items():
            print("%-20s %s %s" % (name, "off" if name in DEFAULT_OFF else "on ", text))
        print("\nknown differences (off until mended):")
        for name, text in KNOWN_DIFFERENCES.items():
            print("  %s: %s" % (name, text))
        if not KNOWN_DIFFERENCES:
            print("  none")
        print("\nWindows' own differences, allowed for:")
        for name, text in WINDOWS_DIFFERENCES.items():
            print("  %s: %s" % (name, text))
        return 0

    classes = set(CLASSES) - DEFAULT_OFF
    for name in args.enable + args.disable:
        if name != "all" and name not in CLASSES:
            parser.error("unknown class %s (see --list)" % name)
    if "all" in args.enable:
        classes = set(CLASSES)
    classes |= set(args.enable) - {"all"}
    classes -= set(args.disable)

    check_comparer()
    locale = make_locale(args.locales)
    root = os.getcwd()
    clear_work(args.work)
    env = dict(os.environ, LC_ALL="en_US.CP1252", LOCPATH=locale)
    env.pop("PAGEVINE_SHELL_NOTIFY_LOG", None)
    linux_env = dict(env, PAGEVINE_REGISTRY=os.path.join(os.path.abspath(args.work), "linux", "registry.sqlite3"))
    linux_utf8_env = dict(linux_env, LC_ALL="C.UTF-8")
    linux_reg = os.path.join(root, args.linux_bin, "pagevine-reg")
    linux = Side("linux", lambda p: [os.path.join(root, args.linux_bin, p)], linux_env,
                 os.path.join(args.work, "linux"),
                 utf8=lambda what: ([linux_reg, "import"] if what == "import" else [linux_reg, "export", UTF8_KEY],
                                    None, "utf-8", linux_utf8_env))
    # Wine answers a change of file associations by starting winemenubuilder,
    # which takes seconds and writes the desktop's associations in $HOME.
    overrides = [o for o in env.get("WINEDLLOVERRIDES", "").split(";") if o] + ["winemenubuilder.exe=d"]
    wine_env = dict(env, WINEDLLOVERRIDES=";".join(overrides))
    windows = Side("windows", lambda p: [args.wine, os.path.join(root, args.windows_bin, p + ".exe")], wine_env,
                   os.path.join(args.work, "windows"),
                   utf8=lambda what: ([args.wine, "reg", "import"] if what == "import" else
                                      [args.wine, "reg", "export", UTF8_KEY, "utf8-export.reg", "/y"],
                                      "utf8-export.reg" if what == "export" else None, "utf-16", wine_env))
    print("registry-diff: seed %d, %d steps, classes: %s" % (args.seed, args.steps, " ".join(sorted(classes))))
    print("registry-diff: off: %s" % " ".join(sorted(set(CLASSES) - classes)))

    started = time.monotonic()
    differences = run(args, classes, linux, windows)
    elapsed = time.monotonic() - started
    print("registry-diff: %d steps, %d differences; %.1f s (Linux %d runs %.1f s, Wine %d runs %.1f s)" %
          (args.steps, differences, elapsed, linux.runs, linux.seconds, windows.runs, windows.seconds))
    for side in (linux, windows):
        print("registry-diff: %s: %s" % (side.name, ", ".join(
            "%s %d x %.2f s" % (k, n, t / n) for k, (n, t) in sorted(side.by_command.items()))))
    return 1 if differences else 0


def run(args, classes, linux, windows):
    gen = Generator(args.seed, classes)
    differences = 0
    window = []  # the steps since the last checkpoint that agreed

    prefix = ("HKEY_CLASSES_ROOT\\" + LONG_KEY_PREFIX).upper()

    def own_long_keys(side):
        """Every key of the test's own long-key prefix on that side, whichever run made it: a Wine prefix may be
        used again."""
        if side is windows:
            _, out, _ = side.run("reg", ["query"], argv=[args.wine, "reg", "query", "HKEY_CLASSES_ROOT"])
            keys = [line.strip() for line in out.decode("latin-1").splitlines()]
        else:
            _, out, _ = side.run("pagevine-reg", ["export", "HKEY_CLASSES_ROOT"])
            keys = list(parse_export(out))
        return [k for k in keys if k.upper().startswith(prefix) and "\\" not in k[len("HKEY_CLASSES_ROOT\\"):]]

    def reset():
        for side in (linux, windows):
            # A name beyond 255 characters no file of the tools can name (only Wine takes one of 256).
            long_keys = set(own_long_keys(side)) | set(gen.long_keys)
            named = sorted(k for k in long_keys if len(k) - len("HKEY_CLASSES_ROOT\\") <= 255)
            code, _, err = side.import_text(reset_text(named), 0)
            if code != 0:
                sys.exit("registry-diff: cannot clear the keys on %s: %s" % (side.name, err.decode("latin-1")))
            for key in sorted(long_keys - set(named)):
                if side is windows:
                    side.run("reg", ["delete"], argv=[args.wine, "reg", "delete", key.encode("latin-1"), "/f"])

    def report(number, what):
        nonlocal differences, window
        differences += 1
        print("DIFFERENCE after step %d: %s" % (number, what))
        print("  steps since the last agreement (%s/repro-%d):" % (args.work, number))
        folder = os.path.join(args.work, "repro-%d" % number)
        os.makedirs(folder, exist_ok=True)
        for n, step in window:
            print("  -- step %d: %s" % (n, step.describe().replace("\n", "\n     ")))
            if step.kind == "utf8":
                with open(os.path.join(folder, "step%04d-utf8.reg" % n), "wb") as f:
                    f.write(step.text.encode("utf-8"))
            elif step.kind == "import":
                with open(os.path.join(folder, "step%04d.reg" % n), "wb") as f:
                    f.write(step.text)
            else:
                with open(os.path.join(folder, "step%04d.args" % n), "wb") as f:
                    f.write(b"\0".join(a.encode("latin-1") for a in step.args))
        if not args.keep_going:
            return True
        reset()
        window = []
        return False

    reset()
    for number in range(1, args.steps + 1):
        step = gen.step()
        window.append((number, step))
        if step.kind == "import":
            results = [side.import_text(step.text, number) for side in (linux, windows)]
        elif step.kind == "utf8":
            results = [side.import_utf8(step.text, number) for side in (linux, windows)]
        else:
            results = [side.run("pagevine-regshell", step.args) for side in (linux, windows)]
        (lcode, lout, lerr), (wcode, wout, werr) = results
        if lcode != wcode:
            if report(number, "exit code %d on Linux, %d on Windows\n  Linux: %s\n  Windows: %s" %
                      (lcode, wcode, lerr.decode("latin-1").strip()[:600], werr.decode("latin-1").strip()[:600])):
                break
            continue
        if step.kind == "regshell" and lout != wout:
            if report(number, "output differs\n  Linux: %r\n  Windows: %r" % (lout, wout)):
                break
            continue
        if number == args.plant:
            linux.import_text(b"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\PagevineDiff\\planted]\n", 99999)
        if number % args.checkpoint == 0 or number == args.steps:
            lcodes, ltree = linux.export(gen.long_keys)
            wcodes, wtree = windows.export(gen.long_keys)
            problems = compare_trees(ltree, wtree)
            if [c for c, _ in lcodes] != [c for c, _ in wcodes]:
                problems.insert(0, "export exit codes and messages: Linux %s, Windows %s" % (lcodes, wcodes))
            if "utf8-names" in classes:
                (lcode, lutf8), (wcode, wutf8) = linux.export_utf8(), windows.export_utf8()
                if lcode != wcode:
                    problems.append("export of %s: exit code %d on Linux, %d on Windows" % (UTF8_KEY, lcode, wcode))
                problems += compare_trees(lutf8, wutf8)
            if problems:
                if report(number, "exports differ\n  " + "\n  ".join(p[:2000] for p in problems[:20])):
                    break
                continue
            print("registry-diff: step %d: %d keys agree" % (number, len(ltree) + len(lutf8 if "utf8-names" in classes
                                                                                      else {})))
            window = []
    return differences


WORK_MARK = ".registry-diff-work"


def clear_work(folder):
    """Empties the work folder of an earlier run; a folder this test did not make is left alone."""
    if os.path.isdir(folder) and os.listdir(folder):
        if not os.path.isfile(os.path.join(folder, WORK_MARK)):
            sys.exit("registry-diff: %s is not empty and not the work folder of an earlier run" % folder)
        shutil.rmtree(folder)
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, WORK_MARK), "w").close()


def make_locale(folder):
    path = os.path.join(os.path.abspath(folder), "en_US.CP1252")
    if not os.path.exists(os.path.join(path, "LC_CTYPE")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["localedef", "-c", "-i", "en_US", "-f", "CP1252", path], stdout=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(path, "LC_CTYPE")):
            sys.exit("registry-diff: localedef could not make en_US.CP1252 in %s" % folder)
    return os.path.abspath(folder)


if __name__ == "__main__":
    sys.exit(main())
