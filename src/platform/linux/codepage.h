// Texts between the process's code page and UTF-8, the form the registry
// store keeps names in. Windows keeps them in Unicode and converts each ANSI
// call the same way, so a name means one key whatever the caller's code page.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

// Text of the code page as UTF-8. A byte that is no character of the code page
// becomes U+FFFD, as Windows converts it; with `strict` the conversion fails
// instead (false, `out` unspecified).
bool PvCodePageToUtf8(UINT codePage, const std::string& text, std::string& out, bool strict = false);

// UTF-8 text in the code page; a character the code page lacks, and a byte
// that is no UTF-8, becomes '?', as Windows' default character.
std::string PvUtf8ToCodePage(UINT codePage, const std::string& text);

// The same, failing (false, `out` unspecified) where a character has no form
// in the code page or a byte is no UTF-8.
bool PvUtf8ToCodePageExact(UINT codePage, const std::string& text, std::string& out);

// Each byte as the Latin-1 character of that value: every byte string has one.
std::string PvLatin1ToUtf8(const std::string& text);
