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
