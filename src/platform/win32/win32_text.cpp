// Text conversions between code pages and the console check, for the tools:
// kept apart from what the installer program links, which converts nothing
// and prints nothing.
#include <io.h>
#include <stdio.h>

#include "platform/platform.h"
#include "platform/safe_files.h"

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

BOOL PvStderrIsTerminal(void) { return _isatty(_fileno(stderr)) ? TRUE : FALSE; }

int PvStderrTerminalWidth(void) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

// ANSI text as UTF-16; FALSE for bytes that are no character of the code page.
BOOL ToWide(UINT codePage, const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return TRUE;
    const int size = static_cast<int>(text.size());
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0) return FALSE;
    wide.resize(static_cast<size_t>(units));
    units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], units);
    return units > 0 && static_cast<size_t>(units) == wide.size() ? TRUE : FALSE;
}

}  // namespace

BOOL PvIsConvertibleCodePage(UINT codePage) { return codePage != CP_ACP && IsValidCodePage(codePage) ? TRUE : FALSE; }

BOOL PvConvertText(UINT from, UINT to, const std::string& text, std::string& out) {
    out.clear();
    if ((from != CP_ACP && !PvIsConvertibleCodePage(from)) || (to != CP_ACP && !PvIsConvertibleCodePage(to)))
        return FALSE;
    if (to == CP_ACP) to = GetACP();
    std::wstring wide, back;
    if (!ToWide(from, text, wide)) return FALSE;
    if (wide.empty()) return TRUE;
    // UTF-8 takes no flags and no default character.
    const bool utf8 = to == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int units = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(to, flags, wide.data(), units, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return FALSE;
    out.resize(static_cast<size_t>(size));
    size = WideCharToMultiByte(to, flags, wide.data(), units, &out[0], size, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return FALSE;
    out.resize(static_cast<size_t>(size));
    // What comes back as another character was a best fit after all.
    return ToWide(to, out, back) && back == wide ? TRUE : FALSE;
}

UINT PvOwnWindowsCodePage(void) { return GetACP(); }
