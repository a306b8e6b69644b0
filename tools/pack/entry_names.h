// Entry names in words, shared by create, list and verify: the rules
// themselves are the archive's (archive/archive_names.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_names.h"
#include "common/shown_text.h"

// Why Windows would not write a name with such a fault as given, in words.
// kNone and kNotAFileName have none: their callers say it their own way.
std::string NameFaultReason(EntryNameFault fault, const std::string& bareName);

// A stored name for a terminal: converted from `codePage` (0: shown as
// stored) to this system's character set, then as ShowName shows it; where it
// does not convert, its bytes beyond ASCII are shown as \xNN.
std::string ShowStoredName(const std::string& storedName, unsigned codePage);

// `"key": "text"` for a JSON object. Text that is not UTF-8 is shown with
// U+FFFD for the bytes that are not, and followed by `"keyHex": "..."`,
// every byte as two hex digits, so that nothing is lost.
std::string JsonField(const std::string& key, const std::string& text);

// The same for a name shown converted: `text` as above, and `bytes`, the name
// as stored, in `"keyHex"` whenever it differs from the text shown.
std::string JsonField(const std::string& key, const std::string& text, const std::string& bytes);
