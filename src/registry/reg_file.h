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
    std::string path;   // below the root; empty for the root itself
    std::string name;   // the value's name; empty for the default value
    DWORD type = REG_NONE;
    std::string data;   // the value's bytes as stored
};

// "HKEY_LOCAL_MACHINE" and so on; nullptr for a key that is not a root.
const char* RegRootName(HKEY root);

// Splits "HKEY_LOCAL_MACHINE\Software\X" (short forms HKLM, HKCU, HKCR too)
// into its root and the path below it. Texts are in the system's code page,
// or in the one given.
bool ParseRegKeyName(const std::string& text, HKEY& root, std::string& path);
bool ParseRegKeyName(unsigned codePage, const std::string& text, HKEY& root, std::string& path);

// Parses a whole file. On failure `changes` is left empty and `error` reads
// "line N: what is wrong".
bool ParseRegFile(const std::string& text, std::vector<RegFileChange>& changes, std::string& error);
bool ParseRegFile(unsigned codePage, const std::string& text, std::vector<RegFileChange>& changes,
                  std::string& error);

// Applies parsed changes in order, through the registry calls. Deleting what
// does not exist is no error. Stops at the first failing call and returns its
// Win32 error code with `error` naming the line.
LONG ApplyRegFile(const std::vector<RegFileChange>& changes, std::string& error);

// Parses, then applies when the whole text is sound.
bool ImportRegFile(const std::string& text, std::string& error);

// The first lines of every file.
extern const char REG_FILE_HEADER[];

// Appends the key and everything below it (subkeys in enumeration order,
// each after its parent's values) without the header. A Win32 error code:
// ERROR_FILE_NOT_FOUND when the key does not exist.
LONG ExportRegKey(HKEY root, const std::string& path, std::string& text);
