// UTF-8 by hand, the same on both builds: the form the Linux registry store
// keeps names in, the key by which the packer compares names, and the text
// JSON carries. Well-formed means RFC 3629's: no overlong forms, no
// surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>

// Appends the code point `code` (at most U+10FFFF) as UTF-8.
void PvAppendUtf8(std::string& out, unsigned code);

// The length of the well-formed sequence at text[pos], its code point in
// `code`; 0 where there is none (`code` then unspecified).
size_t PvDecodeUtf8(const std::string& text, size_t pos, unsigned& code);

// Whether all of `text` is well-formed UTF-8.
bool PvIsUtf8(const std::string& text);
