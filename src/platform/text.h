// The system's code page and the multibyte C runtime's string calls.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

#ifdef _WIN32

#include <windows.h>
#include <mbstring.h>

#else  // the Linux port

#define CP_ACP 0
#define CP_UTF8 65001

UINT GetACP(void);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
int lstrlenA(LPCSTR text);

// The multibyte C runtime's lower-casing and case-blind comparison, by the
// rules of the process's code page (double-byte characters included).
unsigned char* _mbslwr(unsigned char* text);
int _mbsicmp(const unsigned char* first, const unsigned char* second);

#endif  // _WIN32

// What Windows makes of one character of `codePage` (its one to four bytes,
// a multibyte form where the code page has one): its Unicode code point, as
// the system converts an ANSI name to the name on disk. False when the bytes
// are no character of that code page, or the code page is not known here.
bool PvDecodeCharacter(UINT codePage, const char* bytes, size_t length, unsigned& code);

// The upper case of a Unicode character, as the file system compares names
// regardless of letter case: one character for one (no "SS" for a sharp s),
// the character itself where it has none.
unsigned PvUpperCaseCharacter(unsigned code);

// Names as the registry measures them: Windows keeps names in UTF-16 and
// limits them in its units, whatever code page the caller uses. A byte that
// is no character of the code page counts as one unit (it becomes U+FFFD).
size_t PvUtf16Length(UINT codePage, const std::string& text);

// UTF-16LE text as text of the code page. FALSE when a character has no
// exact form in it (no best fit, no default character) or the UTF-16 is
// malformed; `out` is then unspecified.
BOOL PvUtf16ToCodePage(UINT codePage, const std::u16string& text, std::string& out);

// Text of code page `from` as text of code page `to`, exactly: FALSE when the
// text is not text of `from`, when a character has no form of its own in `to`
// (no best fit, no default character: what would come back as another
// character counts as none), or when this build cannot convert one of the
// code pages; `out` is then unspecified. CP_ACP is the process's own
// character set: the ANSI code page on Windows, the locale's on Linux, where
// the C locale's ASCII is taken for UTF-8 as everywhere in these tools.
BOOL PvConvertText(UINT from, UINT to, const std::string& text, std::string& out);

// Whether PvConvertText converts to and from `codePage`.
BOOL PvIsConvertibleCodePage(UINT codePage);

// The code page of the Windows the process's own file names are meant for
// when nobody names one: its own where that is a Windows ANSI code page (on
// Windows; on Linux a Latin-1 or Shift-JIS locale, say), 0 where it is UTF-8
// on Linux, whose names may be meant for any Windows.
UINT PvOwnWindowsCodePage(void);
