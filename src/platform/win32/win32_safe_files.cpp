// The packer's file calls on Windows.
#include "platform/safe_files.h"

#include "platform/platform.h"
#include "platform/temporary_name.h"

#include <ntsecapi.h>

namespace {

// What a closed console or Ctrl+C removes. The file is opened with delete
// sharing, so the removal takes effect when the process lets go of it.
std::string g_temporaryPath;

BOOL WINAPI RemoveTemporary(DWORD) {
    if (!g_temporaryPath.empty()) DeleteFileA(g_temporaryPath.c_str());
    return FALSE;  // the default handler ends the process
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool RandomName(std::string& name) {
    unsigned char bytes[8];
    if (!RtlGenRandom(bytes, sizeof bytes)) return false;
    name = PvTemporaryName(bytes);
    return true;
}

void Disarm() {
    SetConsoleCtrlHandler(RemoveTemporary, FALSE);
    g_temporaryPath.clear();
}

}  // namespace

BOOL PvGetFileId(LPCSTR path, PvFileId* id) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        SetLastError(error);
        return FALSE;
    }
    id->volume = info.dwVolumeSerialNumber;
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return TRUE;
}

HANDLE PvOpenRegularFile(LPCSTR path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

HANDLE PvCreateTemporaryBeside(LPCSTR finalPath, std::string& temporaryPath) {
    const std::string folder = FolderOf(finalPath);
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string name;
        if (!RandomName(name)) return INVALID_HANDLE_VALUE;
        temporaryPath = folder + name;
        // CREATE_NEW fails on any existing name, a link included.
        file = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(error);
        return file;
    }
    g_temporaryPath = temporaryPath;
    SetConsoleCtrlHandler(RemoveTemporary, TRUE);
    return file;
}

BOOL PvCommitTemporary(HANDLE file, LPCSTR temporaryPath, LPCSTR finalPath) {
    CloseHandle(file);
    BOOL ok = MoveFileExA(temporaryPath, finalPath, MOVEFILE_REPLACE_EXISTING);
    const DWORD error = GetLastError();
    if (!ok) DeleteFileA(temporaryPath);
    Disarm();
    SetLastError(ok ? ERROR_SUCCESS : error);
    return ok;
}

void PvDiscardTemporary(HANDLE file, LPCSTR temporaryPath) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(temporaryPath);
    Disarm();
}

std::string PvErrorText(DWORD error) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    if (length != 0) return text;
    // By hand: std::to_string would bring a formatted-print runtime into the
    // installer program.
    std::string digits;
    do digits.insert(digits.begin(), static_cast<char>('0' + error % 10));
    while ((error /= 10) != 0);
    return "error " + digits;
}
