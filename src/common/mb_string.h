// Multibyte-aware string helpers for texts in an ANSI code page.
//
// In the double-byte code pages (Shift-JIS, GBK, Korean, Big5) the second
// byte of a character may have the value of an ASCII character such as the
// backslash; every search here walks whole characters so such a trail byte
// is never taken for one. Each helper takes the code page; the *Acp forms use
// the system's ANSI code page.
#pragma once

#include <cstddef>
#include <string>

// The code page the system's texts are in (Windows: the active code page;
// Linux: the locale's, UTF-8 when it cannot be told).
unsigned SystemCodePage();

// Number of bytes of the character starting at text[pos] (at least 1).
size_t MbCharLength(unsigned codePage, const std::string& text, size_t pos);

// Position of the last character equal to `ch` (a single-byte character),
// or std::string::npos.
size_t MbFindLast(unsigned codePage, const std::string& text, char ch);

// Position of the last character that is one of `chars` (single-byte
// characters), or std::string::npos.
size_t MbFindLastOf(unsigned codePage, const std::string& text, const std::string& chars);

// Position of the first character that is one of `chars` (single-byte
// characters), or std::string::npos.
size_t MbFindFirstOf(unsigned codePage, const std::string& text, const std::string& chars);

// Position of the first occurrence of `needle` starting on a character
// boundary of `text`, or std::string::npos.
size_t MbFind(unsigned codePage, const std::string& text, const std::string& needle);

// Lowered by the C runtime's rules (_mbslwr) when `codePage` is the
// process's own, double-byte and other non-ASCII letters included. In any
// other code page only ASCII letters are lowered. A trail byte is never
// lowered as a letter.
std::string MbToLower(unsigned codePage, const std::string& text);

// Equality, exact or ignoring letter case by the rules of MbToLower.
bool MbEqual(const std::string& a, const std::string& b);
bool MbEqualNoCase(unsigned codePage, const std::string& a, const std::string& b);

// Ordering by characters: single bytes by unsigned value, double-byte
// characters by their 16-bit code (lead byte high); a prefix sorts first.
int MbCompare(unsigned codePage, const std::string& a, const std::string& b);

// White space (space, tab, line feed, vertical tab, form feed, carriage
// return) removed from the start or the end.
std::string MbTrimLeft(const std::string& text);
std::string MbTrimRight(unsigned codePage, const std::string& text);

// The same helpers in the system's code page.
size_t MbFindLastAcp(const std::string& text, char ch);
std::string MbToLowerAcp(const std::string& text);
bool MbEqualNoCaseAcp(const std::string& a, const std::string& b);
