// Loading texts from the program's string table by number.
#pragma once

#include <string>

#include "resources/string_ids.h"

// The text of string `id`; empty when the table has no such entry.
std::string LoadText(unsigned id);

// String `id` used as a printf-style format with the one string argument it
// holds (or none, when the text has no %s).
std::string FormatText(unsigned id, const std::string& argument);
