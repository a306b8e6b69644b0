// What a registry name may be and still travel as REGEDIT4 text: the tools'
// import and export, and the registrar's check of the names it is given,
// ask the same questions here.
#pragma once

#include <cstddef>
#include <string>

// Windows' limits, which the Linux store keeps too: names in UTF-16 units
// (as PvUtf16Length counts them), depth in levels below the root.
const size_t REG_MAX_KEY_NAME_CHARS = 255;
const size_t REG_MAX_VALUE_NAME_CHARS = 16383;
const size_t REG_MAX_KEY_DEPTH = 512;

// True when the key or value name holds no NUL byte, carriage return or
// line feed. The registry calls cut a name at a NUL, and a line break ends
// the line of a REGEDIT4 file; such a name cannot be written as text that
// reads back as the same name.
bool IsRegTextName(const std::string& name);
