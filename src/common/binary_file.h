// A file opened for one operation and closed when the object goes out of
// scope. Every failure is a result, never an exception.
#pragma once

#include <cstdint>
#include <string>

#include "platform/safe_files.h"
#include "platform/types.h"

class CBinaryFile {
public:
    enum Mode {
        kReadShared,      // read; others may read and write meanwhile
        kCreateWrite,     // write; created or truncated; others may read and write
        kReadRegular,     // as kReadShared, but only a regular file; others refused at once
        kReadDenyWrite,   // read; others may read, but not write, rename or delete it meanwhile
        kOpenWrite,       // write; created when missing, kept as it is otherwise; others may read and write
    };

    CBinaryFile() = default;
    ~CBinaryFile() { Close(); }
    CBinaryFile(const CBinaryFile&) = delete;
    CBinaryFile& operator=(const CBinaryFile&) = delete;

    bool Open(const std::string& path, Mode mode);
    // False if the system reports a failed write only now.
    bool Close();
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Whether a mode that creates the file found one of that name instead.
    bool Found() const { return m_found; }

    // Reads up to `size` bytes; `got` is 0 at the end of the file.
    bool Read(void* buffer, uint32_t size, uint32_t& got);
    // Reads exactly `size` bytes; a short read is a failure.
    bool ReadExact(void* buffer, uint32_t size);
    // Reads exactly `size` bytes from `offset` on.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t size) { return Seek(offset) && ReadExact(buffer, size); }
    bool Write(const void* buffer, uint32_t size);
    bool Seek(uint64_t offset);
    bool Length(uint64_t& length);
    // Empties the file as a create would that replaces it.
    bool EmptyAsNew();
    // Which file the handle stands for, however it was named, and how many
    // names it has.
    bool Identity(PvFileId& id, uint32_t* links = nullptr);

    HANDLE Handle() const { return m_handle; }
    // Takes over a handle opened elsewhere, or hands the handle back.
    void Attach(HANDLE handle) {
        Close();
        m_handle = handle;
    }
    HANDLE Detach() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    bool m_found = false;
};
