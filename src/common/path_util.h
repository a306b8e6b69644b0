// Path helpers shared by the installer's subsystems.
#pragma once

#include <string>

// Appends the platform's path separator to a non-empty path that does not
// already end with one; an empty path stays empty.
void AppendPathSeparator(std::string& path);

// The program's own file and the system's temporary folder, whole however
// long they are: a path cut to a fixed buffer names another file, or none.
// Empty only when the system cannot tell.
std::string OwnModuleFileName();
std::string SystemTempFolder();

// The part of an archive entry name after its last backslash (names in the
// archive always use backslashes), or the whole name when it has none. The
// name is taken to be in the system's code page, or in `codePage`: in a
// double-byte one a trail byte may have the backslash's value (CP932's 0x5C).
std::string EntryBareName(const std::string& storedName);
std::string EntryBareName(const std::string& storedName, unsigned codePage);
