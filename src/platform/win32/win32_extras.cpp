// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"

// No stop signals: see process.h.
void PvStopOnSignals(void) {}
bool PvStopRequested(void) { return false; }
void PvEndByStopSignal(void) {}

BOOL PvEmptyAsNew(HANDLE file) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// The temporary folder is the user's own on Windows.
PvFolderPrivacy PvCheckPrivateFolder(LPCSTR) { return PvFolderPrivacy::kPrivate; }
PvFolderTrust PvCheckFolderChain(LPCSTR, std::string&) { return PvFolderTrust::kTrusted; }

DWORD PvRegistryLocation(LPSTR buffer, DWORD size) {
    static const char kLocation[] = "the Windows registry";
    if (buffer && size) lstrcpynA(buffer, kLocation, static_cast<int>(size));
    return static_cast<DWORD>(sizeof kLocation - 1);
}

std::string PvRegistryRefusal(LONG) { return std::string(); }

DWORD PvRegistryDamage(LPSTR buffer, DWORD size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

LONG PvRegistryBeginBatch(void) { return ERROR_NOT_SUPPORTED; }
LONG PvRegistryEndBatch(BOOL) { return ERROR_SUCCESS; }
LONG PvRegistryBeginSnapshot(void) { return ERROR_NOT_SUPPORTED; }
void PvRegistrySetBusyWait(DWORD) {}
DWORD PvRegistryConversionNotes(LPSTR buffer, DWORD size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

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

bool PvDecodeCharacter(UINT codePage, const char* bytes, size_t length, unsigned& code) {
    if (length == 0 || length > 4) return false;
    WCHAR wide[2];
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), wide, 2);
    if (count == 1) {
        code = wide[0];
        return true;
    }
    if (count == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
        code = 0x10000 + ((wide[0] - 0xD800u) << 10) + (wide[1] - 0xDC00u);
        return true;
    }
    return false;
}

unsigned PvUpperCaseCharacter(unsigned code) {
    // The file system's case table covers the first 65536 code points only.
    if (code > 0xFFFF) return code;
    WCHAR in = static_cast<WCHAR>(code), out = 0;
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return code;
    return out;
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
