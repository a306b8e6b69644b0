// The packer's temporary output on Windows: kept apart from the calls the
// installer program shares, so that it carries neither the random-name nor
// the rename imports.
#include "platform/safe_files.h"

#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/temporary_name.h"

#include <ntsecapi.h>

namespace {

// The temporary output's ticket on the list a signal removes.
int g_temporaryTicket = -1;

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

void Unlist() {
    PvKeepOnSignal(g_temporaryTicket);
    g_temporaryTicket = -1;
}

}  // namespace

HANDLE PvCreateTemporaryBeside(LPCSTR finalPath, std::string& temporaryPath) {
    const std::string folder = FolderOf(finalPath);
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS; ++attempt) {
        std::string name;
        if (!RandomName(name)) return INVALID_HANDLE_VALUE;
        temporaryPath = folder + name;
        // CREATE_NEW fails on any existing name, a link included.
        file = CreateFileA(temporaryPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(error);
        return file;
    }
    g_temporaryTicket = PvRemoveOnSignal(temporaryPath.c_str(), nullptr);
    return file;
}

BOOL PvCommitTemporary(HANDLE file, LPCSTR temporaryPath, LPCSTR finalPath) {
    CloseHandle(file);
    BOOL ok = MoveFileExA(temporaryPath, finalPath, MOVEFILE_REPLACE_EXISTING);
    const DWORD error = GetLastError();
    if (!ok) DeleteFileA(temporaryPath);
    Unlist();
    SetLastError(ok ? ERROR_SUCCESS : error);
    return ok;
}

void PvDiscardTemporary(HANDLE file, LPCSTR temporaryPath) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(temporaryPath);
    Unlist();
}
