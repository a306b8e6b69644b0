// The document types of pagevine-regshell's command line.
#pragma once

#include <string>

#include "common/shown_text.h"
#include "shell_verbs/doc_type_entry.h"

// Reads EXT=PROGID[:FLAG[:DESCRIPTION]] into `type`. FALSE with `problem`
// naming the faulty part when the argument is malformed.
bool ParseTypeArgument(const std::string& argument, CDocTypeEntry& type, std::string& problem);

// The same form, as `list` prints it.
std::string FormatTypeArgument(const CDocTypeEntry& type);
