// Names and other text from files or the registry, made safe for a
// terminal: a control character (a newline, an escape that would drive the
// terminal) and a byte that is no character of the process's character set
// (a Latin-1 name on a UTF-8 terminal) show as \xNN, and so do the bytes of
// a C1 control or a bidirectional override, mark or isolate; everything
// else as it is. One rule for every tool, so a name reads the same wherever it shows.
#pragma once

#include <string>

// `text` as a terminal may show it.
std::string ShowName(const std::string& text);

// Whether ShowName shows any byte of `text` as \xNN that is no control
// character: text of another character set, whose code page would show it.
bool HasForeignBytes(const std::string& text);

// Whether `name` holds a control character (a byte below 0x20, or 0x7F).
bool HasControlCharacter(const std::string& name);
