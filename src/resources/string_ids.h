// Numbers of the string table entries.
#pragma once

enum StringId : unsigned {
#define PV_STRING(number, name, text) name = number,
#include "strings.def"
#undef PV_STRING
};
