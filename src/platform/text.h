// The system's code page and the multibyte C runtime's string calls.
#pragma once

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
