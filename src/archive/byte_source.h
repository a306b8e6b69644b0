// Bytes read at any offset, from a file or from something made on the way
// (an archive entry inflated as it is read), for code that judges a file by
// a few of its fields.
#pragma once

#include <cstdint>

#include "platform/types.h"

class CByteSource {
public:
    // FALSE unless all `size` bytes at `offset` were read; a read the system
    // refused leaves its reason in GetLastError.
    virtual BOOL ReadAt(uint64_t offset, void* buffer, uint32_t size) = 0;

protected:
    ~CByteSource() = default;
};
