// Path helpers shared by the installer's subsystems.
#pragma once

#include <string>

// Appends the platform's path separator to a non-empty path that does not
// already end with one; an empty path stays empty.
void AppendPathSeparator(std::string& path);

// The part of an archive entry name after its last backslash (names in the
// archive always use backslashes), or the whole name when it has none.
std::string EntryBareName(const std::string& storedName);
