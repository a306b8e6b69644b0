// The archive reader's working state, kept out of its public header: the
// inflater, its buffers and what one ExtractAll keeps track of. Only the
// reader's own sources include this.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "archive/file_id_set.h"
#include "archive/sfx_archive.h"
#include "archive/sfx_format.h"

struct PvFastInflater;

struct CSfxArchive::Work {
    Work() { stream = z_stream(); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    z_stream stream;
    // Inflater input and output, and the CRC pass's reads.
    unsigned char inBuffer[SFX_BUFFER_SIZE];
    unsigned char outBuffer[SFX_BUFFER_SIZE];
    uint64_t readPosition = 0;  // of the archive while an entry is unpacked
    // The files the running ExtractAll has written, by volume and file index.
    CFileIdSet written;
    bool inflaterReady = false;  // `stream` initialised, for the running ExtractAll
    PvFastInflater* fastInflater = nullptr;  // set only while ExtractAll runs
    FILETIME stamp = FILETIME();              // every file's times, set by ExtractAll
};

// Fills `failure` and returns FALSE, for `return Fail(...)` at each failure.
BOOL Fail(ArchiveFailure& failure, ArchiveFault fault);
BOOL Fail(ArchiveFailure& failure, ArchiveFault fault, const std::string& path, DWORD systemError);
