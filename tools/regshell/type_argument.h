// The document types of pagevine-regshell's command line.
#pragma once

#include <string>

#include "shell_verbs/doc_type_entry.h"

// Reads EXT=PROGID[:FLAG[:DESCRIPTION]] into `type`. FALSE with `problem`
// naming the faulty part when the argument is malformed.
bool ParseTypeArgument(const std::string& argument, CDocTypeEntry& type, std::string& problem);

// Whether `name` holds a control character (a line break, a tab, any byte
// below 0x20, or 0x7F): a name a registry export cannot carry as it is.
bool HasControlCharacter(const std::string& name);
// `text` with its control characters shown as \xNN.
std::string ShowControlCharacters(const std::string& text);

// The same form, as `list` prints it.
std::string FormatTypeArgument(const CDocTypeEntry& type);
