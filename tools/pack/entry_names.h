// Rules and forms of entry names shared by create, list and verify.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// For every name equal to an earlier one ignoring letter case, the pair
// (its index, the index of the first name of its kind), in index order.
// Sorting keeps this n log n: pairwise comparison was quadratic.
std::vector<std::pair<size_t, size_t>> FindSameNames(const std::vector<std::string>& names);

// The name for a terminal: control characters (a newline, an escape that
// would drive the terminal) shown as \xNN, everything else as stored.
std::string ShowName(const std::string& name);

bool IsValidUtf8(const std::string& text);

// `"key": "text"` for a JSON object. Text that is not UTF-8 is shown with
// U+FFFD for the bytes that are not, and followed by `"keyHex": "..."`,
// every byte as two hex digits, so that nothing is lost.
std::string JsonField(const std::string& key, const std::string& text);
