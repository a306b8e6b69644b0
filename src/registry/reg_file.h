// REGEDIT4 files: the text form of registry keys and values that Windows'
// registry editor reads and writes. Reading a file only parses it; the
// changes are applied in a second step, so a malformed file changes nothing.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Pagevine]
//   @="default text"
//   "name"="text with \"quotes\" and \\ backslashes"
//   "count"=dword:0000002a
//   "blob"=hex:01,02,ff
//   "other"=hex(7):61,00,00
//   "gone"=-
//
//   [-HKEY_CURRENT_USER\Software\Old]
//
// The reader also takes what Windows' registry editor saves by default: a
// UTF-16LE file behind its byte order mark whose first line is "Windows
// Registry Editor Version 5.00", converted line by line to the code page
// (a line holding a character the code page lacks is refused by its
// number); its hex(1), hex(2) and hex(7) data are UTF-16 and converted too.
// Names are checked against Windows' limits (reg_names.h) while reading.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

// One change of a REGEDIT4 file, in file order.
struct RegFileChange {
    enum Kind {
        kOpenKey,      // [KEY]: created when missing; the values below go to it
        kDeleteKey,    // [-KEY]: deleted with everything below it
        kSetValue,     // "name"=data or @=data
        kDeleteValue,  // "name"=- or @=-
    };
    Kind kind = kOpenKey;
    int line = 0;       // where it stands in the file, from 1
    HKEY root = nullptr;
    // Of a key line, below the root; empty for the root itself. A value line
    // leaves it empty: its key is the key line above it. A file may give one
    // long key thousands of values, and memory is to grow with the file.
    std::string path;
    std::string name;   // the value's name; empty for the default value
    DWORD type = REG_NONE;
    std::string data;   // the value's bytes as stored
};

// "HKEY_LOCAL_MACHINE" and so on; nullptr for a key that is not a root.
const char* RegRootName(HKEY root);

// Whether deleting the key would take a root or a whole hive with it: a
// root, or a key directly below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
// (Software, SYSTEM, Control Panel...). Windows deletes what it can of such
// a tree before it fails, so a three-line file could empty
// HKEY_LOCAL_MACHINE\Software. The keys directly below HKEY_CLASSES_ROOT
// are file types and ProgIDs, which files do delete. `path` as
// ParseRegKeyName gives it.
bool IsRegHiveDeletion(unsigned codePage, HKEY root, const std::string& path);

// Splits "HKEY_LOCAL_MACHINE\Software\X" (short forms HKLM, HKCU, HKCR too)
// into its root and the path below it. Texts are in the system's code page,
// or in the one given.
bool ParseRegKeyName(const std::string& text, HKEY& root, std::string& path);
bool ParseRegKeyName(unsigned codePage, const std::string& text, HKEY& root, std::string& path);

// Parses a whole file. On failure `changes` is left empty and `error` reads
// "line N: what is wrong".
// The registry the tools work on, in words: "the registry
// /path/registry.sqlite3" (Linux), or "the Windows registry".
std::string RegistryPlace();

bool ParseRegFile(const std::string& text, std::vector<RegFileChange>& changes, std::string& error);
bool ParseRegFile(unsigned codePage, const std::string& text, std::vector<RegFileChange>& changes,
                  std::string& error);

// Applies parsed changes in order, through the registry calls, as one batch
// (PvRegistryBeginBatch). Deleting what does not exist is no error. Stops at
// the first failing call and returns its Win32 error code with `error` naming
// the line, the key, the reason (RegistryErrorText) and saying whether the
// changes above it stay (Windows) or none was made (where the registry undoes
// the batch). A change that would reach another key than it names (a name
// holding a NUL) or remove a hive (IsRegHiveDeletion) is refused as a failing
// call, before any change, on every build.
LONG ApplyRegFile(const std::vector<RegFileChange>& changes, std::string& error);

// Whether the first bytes of a file already show that it does not start with
// a header the parser takes (a reader can stop there: /dev/zero would
// otherwise be read until memory runs out). False while they may still.
bool RegFileHeaderRuledOut(const std::string& start);

// Parses, then applies when the whole text is sound.
bool ImportRegFile(const std::string& text, std::string& error);

// The first lines of every file.
extern const char REG_FILE_HEADER[];

// Appends the key and everything below it (subkeys in enumeration order,
// each after its parent's values) without the header. A Win32 error code:
// ERROR_FILE_NOT_FOUND when the key does not exist; ERROR_INVALID_DATA, with
// `problem` naming the key or value, when a name cannot be written as text
// that imports back as the same name (a line break, see IsRegTextName; a
// character the code page lacks; beyond Windows' limits, reg_names.h); any
// other code with `problem` naming the key whose call failed. On failure
// nothing is appended.
//
// A subkey that the registry will not open or read for this user (access
// denied, or a key that is no key of the registry, as Windows' performance
// keys below Perflib are) is left out, as Windows' registry editor leaves it
// out, and named in `skipped`.
LONG ExportRegKey(HKEY root, const std::string& path, std::string& text, std::string& problem,
                  std::vector<std::string>& skipped);
LONG ExportRegKey(HKEY root, const std::string& path, std::string& text, std::string& problem);
LONG ExportRegKey(HKEY root, const std::string& path, std::string& text);
