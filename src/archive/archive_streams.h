// The streams of a parsed archive as verify judges them, more strictly than
// the installer: where each lies against its neighbours and the directory,
// and how it inflates, stopping one byte past its stored sizes. Read through
// the archive's own open handle, as the installer reads; the wrapper of each
// stream is judged here as the installer judges it, around a raw inflater.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/sfx_archive.h"
#include "common/binary_file.h"

// Where an entry's inflation stopped.
enum class StreamEnd { kComplete, kDamaged, kOverSize, kOverLength };

class CArchiveStreams {
public:
    // `archive` parsed; it must outlive this object.
    explicit CArchiveStreams(CSfxArchive& archive);

    // The entries as their streams follow each other in the file (the
    // reverse of the reader's order).
    const std::vector<const CArchiveEntry*>& InFileOrder() const { return m_inFileOrder; }
    // Where the directory starts, which the last stream must end at.
    uint64_t DirectoryStart() const { return m_directoryStart; }
    // The archive's file, open since the parse.
    CBinaryFile& File() { return m_archive.GetFile(); }

    // Inflates the entry's stream, counting what it gives and what it takes
    // (header and check included), but never more than one byte past its
    // stored sizes: that byte is enough to tell a wrong size, and a stream
    // that inflates without end is not followed. `progress` hears of every
    // piece given.
    StreamEnd Inflate(const CArchiveEntry& entry, uint64_t& produced, uint64_t& consumed,
                      const std::function<void(uint64_t)>& progress);

private:
    CSfxArchive& m_archive;
    std::vector<const CArchiveEntry*> m_inFileOrder;
    uint64_t m_directoryStart = 0;
};
