// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"

BOOL PvMarkExecutable(LPCSTR) { return TRUE; }

// The temporary folder is the user's own on Windows.
BOOL PvIsPrivateFolder(LPCSTR) { return TRUE; }

DWORD PvRegistryLocation(LPSTR buffer, DWORD size) {
    static const char kLocation[] = "the Windows registry";
    if (buffer && size) lstrcpynA(buffer, kLocation, static_cast<int>(size));
    return static_cast<DWORD>(sizeof kLocation - 1);
}

LONG PvRegistryBeginBatch(void) { return ERROR_NOT_SUPPORTED; }
LONG PvRegistryEndBatch(BOOL) { return ERROR_SUCCESS; }

size_t PvUtf16Length(UINT codePage, const std::string& text) {
    if (text.empty()) return 0;
    int units = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    return units > 0 ? static_cast<size_t>(units) : text.size();
}

BOOL PvUtf16ToCodePage(UINT codePage, const std::u16string& text, std::string& out) {
    out.clear();
    if (text.empty()) return TRUE;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    if (codePage == CP_ACP) codePage = GetACP();
    // UTF-8 takes no flags and no default character (a lone surrogate is
    // looked for below); other code pages tell when they used one.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(codePage, flags, wide, units, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return FALSE;
    out.resize(static_cast<size_t>(size));
    size = WideCharToMultiByte(codePage, flags, wide, units, &out[0], size, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return FALSE;
    out.resize(static_cast<size_t>(size));
    // A lone surrogate has no character to become.
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return FALSE;
    }
    return TRUE;
}

#include <io.h>
#include <stdio.h>

BOOL PvStderrIsTerminal(void) { return _isatty(_fileno(stderr)) ? TRUE : FALSE; }

// The installer starts setup.exe with a STARTUPINFOA whose size field is the
// structure's size: 68 bytes in the 32-bit layout that ships.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68, "unexpected STARTUPINFOA layout");
static_assert(sizeof(FILETIME) == 8, "unexpected FILETIME layout");
