/*
 * Wraps one system file handle: Open turns a mode into access, sharing and creation flags, and the
 * other calls work on that handle, reading and writing from its current position. ReadExact and
 * Write loop until the whole count has moved, since a single system call may move less. Failures
 * come back as false, and the reason is left in the system's last error, which the next call may
 * replace.
 */
#include "common/binary_file.h"

#include "platform/files.h"
#include "platform/safe_files.h"

// A handle still held is closed first, so one object can open several files in turn.
bool CBinaryFile::Open(const std::string& path, Mode mode) {
    Close();
    if (mode == kReadRegular)
        m_handle = PvOpenRegularFile(path.c_str());
    else if (mode == kReadShared)
        m_handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    else if (mode == kReadDenyWrite)
        m_handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    else if (mode == kOpenWrite)
        // The attribute right lets the identity be read through the handle.
        m_handle = CreateFileA(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    else
        m_handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A successful create or open-always leaves this code when the name was already there, so it
    // is read before another system call can change it.
    m_found = IsOpen() && GetLastError() == ERROR_ALREADY_EXISTS;
    return IsOpen();
}

bool CBinaryFile::Close() {
    const bool closed = !IsOpen() || CloseHandle(m_handle);
    // Forgotten even when closing failed, so the destructor does not close the same handle again.
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
}

bool CBinaryFile::Read(void* buffer, uint32_t size, uint32_t& got) {
    DWORD read = 0;
    got = 0;
    if (!ReadFile(m_handle, buffer, size, &read, nullptr)) return false;
    got = read;
    return true;
}

bool CBinaryFile::ReadExact(void* buffer, uint32_t size) {
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        uint32_t got = 0;
        if (!Read(out, size, got)) return false;
        // Told apart from a read the system refused: the file is short.
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        // A request for 10 bytes may be met by 6 and then 4; the second pass asks only for the
        // rest.
        out += got;
        size -= got;
    }
    return true;
}

bool CBinaryFile::Write(const void* buffer, uint32_t size) {
    const char* in = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD written = 0;
        // A write that takes no bytes counts as failed, or the loop would never end.
        if (!WriteFile(m_handle, in, size, &written, nullptr) || written == 0) return false;
        in += written;
        size -= written;
    }
    return true;
}

// An offset behind the end is no failure here; the ReadExact that follows reports the short file.
bool CBinaryFile::Seek(uint64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(m_handle, distance, nullptr, FILE_BEGIN) != 0;
}

bool CBinaryFile::Length(uint64_t& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_handle, &size)) return false;
    length = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool CBinaryFile::EmptyAsNew() { return PvEmptyAsNew(m_handle) != 0; }

bool CBinaryFile::Identity(PvFileId& id, uint32_t* links) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(m_handle, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    // The two 32-bit halves make one number: high 1 and low 2 give 0x100000002.
    id.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    if (links) *links = info.nNumberOfLinks;
    return true;
}
