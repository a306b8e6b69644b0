// The packer's file calls on Windows that the installer program shares: file
// identities, plain files only, the system's words for an error.
#include "platform/safe_files.h"

#include "platform/platform.h"

BOOL PvGetFileId(LPCSTR path, PvFileId* id) {
    // Access 0 asks for attributes only, so a file others hold open for exclusive use can still be
    // identified. Backup semantics are what lets a folder be opened; a link is followed, giving
    // its target's identity.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    // Read before CloseHandle, which may replace the last error.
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
    // Without delete sharing, nobody can delete or rename the file while this handle is open.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    // CreateFileA also opens devices and pipes, such as NUL; those are turned away here.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

std::string PvErrorText(DWORD error) {
    char text[512] = {};
    // Inserts are ignored because no arguments are passed for placeholders in the message. A
    // length of 0 means the system has no text for the code.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    if (length != 0) return text;
    // By hand: std::to_string would bring a formatted-print runtime into the
    // installer program.
    std::string digits;
    // Digits go in from the last to the first; testing after the step makes code 0 yield "0".
    do digits.insert(digits.begin(), static_cast<char>('0' + error % 10));
    while ((error /= 10) != 0);
    return "error " + digits;
}
