// Rules and forms of entry names shared by create, list and verify.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_names.h"

// For every name equal to an earlier one ignoring letter case, the pair
// (its index, the index of the first name it equals), in index order. Letter
// case is folded by the running locale, as the installer compares names, and
// as Windows does in each of PackerCodePages(): names that are one file on
// any of those systems are the same. Sorting keeps this n log n: pairwise
// comparison was quadratic. Names stored in the code page of a Windows the
// user named (`codePage`, 0 for none) are compared as that Windows alone
// compares them, and by the running locale only when it is of that code page.
std::vector<std::pair<size_t, size_t>> FindSameNames(const std::vector<std::string>& names, unsigned codePage = 0);

// The first fault of a bare name in any of PackerCodePages(), or in
// `codePage` alone when one was named.
EntryNameFault FindPackerNameFault(const std::string& bareName, unsigned codePage = 0);

// The part of a stored name after its last backslash, in `codePage` (0: the
// system's), whose trail bytes may have the backslash's value.
std::string PackerBareName(const std::string& storedName, unsigned codePage);

// Why Windows would not write a name with such a fault as given, in words.
// kNone and kNotAFileName have none: their callers say it their own way.
std::string NameFaultReason(EntryNameFault fault, const std::string& bareName);

// The name for a terminal: control characters (a newline, an escape that
// would drive the terminal) shown as \xNN, everything else as stored.
std::string ShowName(const std::string& name);

// A stored name for a terminal: converted from `codePage` (0: shown as
// stored) to this system's character set, then as ShowName shows it; where it
// does not convert, its bytes beyond ASCII are shown as \xNN.
std::string ShowStoredName(const std::string& storedName, unsigned codePage);

bool IsValidUtf8(const std::string& text);

// `"key": "text"` for a JSON object. Text that is not UTF-8 is shown with
// U+FFFD for the bytes that are not, and followed by `"keyHex": "..."`,
// every byte as two hex digits, so that nothing is lost.
std::string JsonField(const std::string& key, const std::string& text);

// The same for a name shown converted: `text` as above, and `bytes`, the name
// as stored, in `"keyHex"` whenever it differs from the text shown.
std::string JsonField(const std::string& key, const std::string& text, const std::string& bytes);
