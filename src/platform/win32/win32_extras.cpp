// The few helpers the Win32 API has no single call for.
#include "platform/platform.h"
#include "platform/safe_files.h"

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
void PvRegistrySetBusyWait(DWORD) {}
DWORD PvRegistryConversionNotes(LPSTR buffer, DWORD size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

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
