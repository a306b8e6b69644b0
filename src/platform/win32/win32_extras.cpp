// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"
#include "platform/safe_files.h"

// No stop signals: see process.h.
void PvStopOnSignals(void) {}
bool PvStopRequested(void) { return false; }
void PvEndByStopSignal(void) {}

BOOL PvEmptyAsNew(HANDLE file) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

namespace {

// Deletion through a handle needs Windows Vista; looked up, not imported, so
// that older systems still start the installer. There the name is deleted
// while the handle that was checked holds the file.
typedef BOOL(WINAPI* SetFileInformationFunction)(HANDLE, int, LPVOID, DWORD);
const int kFileDispositionInfo = 4;  // FILE_INFO_BY_HANDLE_CLASS
struct DispositionInfo {
    BOOLEAN deleteFile;
};

SetFileInformationFunction SetFileInformation() {
    static SetFileInformationFunction function = nullptr;
    static bool looked = false;
    if (!looked) {
        looked = true;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel != nullptr)
            function = reinterpret_cast<SetFileInformationFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")));
    }
    return function;
}

// Opens `path` itself, a link as the link, for deleting it, and checks that
// it is the file or folder `expected`; INVALID_HANDLE_VALUE with the last
// error otherwise (ERROR_FILE_NOT_FOUND for another one).
HANDLE OpenOwn(const std::string& path, const PvFileId& expected, bool folder) {
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    HANDLE handle = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    PvFileId id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!(id == expected) || isFolder != folder || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Deletes what `handle` holds, falling back to `path` where the system cannot
// delete through a handle; then closes the handle.
BOOL DeleteOwn(HANDLE handle, const std::string& path, bool folder) {
    BOOL deleted = FALSE;
    if (SetFileInformationFunction setInformation = SetFileInformation()) {
        DispositionInfo disposition = {TRUE};
        deleted = setInformation(handle, kFileDispositionInfo, &disposition, sizeof disposition);
    } else {
        deleted = folder ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(deleted ? ERROR_SUCCESS : error);
    return deleted;
}

}  // namespace

// The folder handle (opened without FILE_SHARE_DELETE) keeps the folder from
// being renamed or replaced, so its path still leads into it.
BOOL PvDeleteOwnFile(HANDLE, LPCSTR folderPath, LPCSTR name, const PvFileId& written) {
    const std::string path = std::string(folderPath) + name;
    HANDLE file = OpenOwn(path, written, false);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return DeleteOwn(file, path, false);
}

BOOL PvRemoveOwnFolder(LPCSTR path, const PvFileId& made) {
    HANDLE folder = OpenOwn(path, made, true);
    if (folder == INVALID_HANDLE_VALUE) return FALSE;
    return DeleteOwn(folder, path, true);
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
