// Unpacking the archive's entries into the extraction folder.
#include <cstring>

#include "archive/archive_names.h"
#include "archive/crc/file_crc.h"
#include "archive/file_stamp.h"
#include "archive/sfx_archive.h"
#include "archive/sfx_work.h"
#include "common/in_use_retry.h"
#include "common/memory_reserve.h"
#include "common/path_util.h"
#include "platform/fast_inflate.h"
#include "platform/files.h"

namespace {

// The system's faster inflater for the length of one ExtractAll: its state
// is allocated once for all entries, not per entry.
class FastInflaterHold {
public:
    explicit FastInflaterHold(PvFastInflater*& slot) : m_slot(slot) { m_slot = PvFastInflaterOpen(); }
    ~FastInflaterHold() {
        PvFastInflaterClose(m_slot);
        m_slot = nullptr;
    }
    FastInflaterHold(const FastInflaterHold&) = delete;
    FastInflaterHold& operator=(const FastInflaterHold&) = delete;

private:
    PvFastInflater*& m_slot;
};

// zlib's state for the length of one ExtractAll: allocated before the first
// file is written, reset for each entry.
class InflaterHold {
public:
    explicit InflaterHold(z_stream& stream, bool& ready) : m_stream(stream), m_ready(ready) {
        m_stream.zalloc = Z_NULL;
        m_stream.zfree = Z_NULL;
        m_stream.opaque = Z_NULL;
        m_stream.avail_in = 0;
        m_stream.next_in = Z_NULL;
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK && TakeWindow();
    }
    ~InflaterHold() {
        if (m_ready) inflateEnd(&m_stream);
        m_ready = false;
    }
    InflaterHold(const InflaterHold&) = delete;
    InflaterHold& operator=(const InflaterHold&) = delete;

private:
    // zlib allocates its window at the first output, not at the start: one
    // stored byte inflated now takes it, and each reset keeps it.
    bool TakeWindow() {
        unsigned char storedByte[] = {0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'};
        unsigned char out[1];
        m_stream.next_in = storedByte;
        m_stream.avail_in = sizeof storedByte;
        m_stream.next_out = out;
        m_stream.avail_out = sizeof out;
        if (inflate(&m_stream, Z_NO_FLUSH) == Z_STREAM_END) return true;
        inflateEnd(&m_stream);
        return false;
    }

    z_stream& m_stream;
    bool& m_ready;
};

}  // namespace

BOOL CSfxArchive::ExtractAll(CExtractTarget& target, ArchiveFailure& failure) {
    // The handle the directory was read from: unpacking reads the file that
    // was checked, whatever the path names by now.
    if (!m_parsed && !Parse(failure, FALSE)) return FALSE;
    FastInflaterHold fastInflater(m_work->fastInflater);
    InflaterHold inflater(m_work->stream, m_work->inflaterReady);
    // Everything whose size the archive decides is had before the first file
    // is written: past that point, running out of memory is the rare case.
    const size_t count = m_entries.size();
    if (!m_work->inflaterReady || !m_work->written.Reserve(count) || !target.ReserveFiles(count) ||
        CMemoryReserve::RanShort())
        return Fail(failure, ArchiveFault::kNoMemory, m_path, ERROR_NOT_ENOUGH_MEMORY);
    m_work->stamp = SfxFileStamp(m_fileTime);
    std::string folderPath = target.GetFolder();
    AppendPathSeparator(folderPath);
    BOOL extracted = TRUE;
    for (const auto& entry : m_entries) {
        extracted = ExtractEntry(m_file, *entry, target, failure);
        // Whatever else the entry's failure seemed to be, memory running out
        // caused it: said as such, never as a damaged file.
        if (CMemoryReserve::RanShort()) {
            const std::string path = folderPath + entry->GetFileName();
            extracted = Fail(failure, ArchiveFault::kNoMemory, path, ERROR_NOT_ENOUGH_MEMORY);
        }
        if (!extracted) break;
    }
    m_work->written.Clear();
    return extracted;
}

BOOL CSfxArchive::ExtractEntry(CBinaryFile& archive, const CArchiveEntry& entry, CExtractTarget& target,
                               ArchiveFailure& failure) {
    std::string folderPath = target.GetFolder();
    AppendPathSeparator(folderPath);
    const std::string name = entry.GetFileName();
    const std::string outputPath = folderPath + name;
    CBinaryFile output;
    // Opened without truncating, so that a file this run wrote under another
    // name (letter case, a trailing dot: whatever the file system folds) is
    // known by its identity before it loses a byte.
    if (!IsPlainEntryName(name)) return Fail(failure, ArchiveFault::kCannotWrite, outputPath, 0);
    CInUseRetry retry;
    while (!output.Open(outputPath, CBinaryFile::kOpenWrite)) {
        const DWORD error = GetLastError();
        if (!CInUseRetry::IsInUse(error) || !retry.Pause())
            return Fail(failure, ArchiveFault::kCannotWrite, outputPath, error);
    }
    PvFileId id;
    uint32_t links = 0;
    // Without its identity the file could not be told from another put under
    // its name later, so the clean-up could not remove it: nothing is written
    // into it. One this run has just made goes at once, by name: nobody else
    // can enter the folder and setup.exe has not started.
    if (!output.Identity(id, &links)) {
        const DWORD error = GetLastError();
        const bool made = !output.Found();
        output.Close();
        if (made) DeleteFileA(outputPath.c_str());
        return Fail(failure, ArchiveFault::kCannotWrite, outputPath, error);
    }
    // A file with a second name may be one outside the folder, linked in by
    // someone else: writing it would change that file. Left as it is, and not
    // recorded, so that the cleanup does not remove it either.
    if (links > 1) return Fail(failure, ArchiveFault::kCannotWrite, outputPath, 0);
    // Some network file systems give every file the index 0: no identity to compare.
    const bool comparable = id.index != 0;
    if (comparable && m_work->written.Contains(id.volume, id.index))
        return Fail(failure, ArchiveFault::kSameFile, outputPath, 0);
    // Recorded before the first byte, so a file left by a failure below is
    // still removed with the folder.
    target.RecordFile(name, id);
    // Room for every entry was made beforehand.
    if (comparable) m_work->written.Insert(id.volume, id.index);
    // A file of that name left by an earlier run is replaced; one this run
    // created is empty already.
    if (output.Found() && !output.EmptyAsNew())
        return Fail(failure, ArchiveFault::kCannotWrite, outputPath, GetLastError());

    IoError ioError = IoError::kNone;
    DWORD systemError = 0;
    BOOL complete = FALSE;
    m_work->readPosition = entry.m_dataOffset;
    if (!archive.Seek(entry.m_dataOffset)) {
        ioError = IoError::kRead;
        systemError = GetLastError();
    } else if (m_work->fastInflater != nullptr) {
        complete = InflateEntryFast(archive, output, entry.m_uncompressedSize, ioError, systemError);
    } else {
        complete = InflateEntry(archive, output, entry.m_uncompressedSize, ioError, systemError);
    }
    // Through the handle that wrote it, before the close: no second open by name.
    if (complete) SfxStampFile(output.Handle(), m_work->stamp);
    // A system that defers writes may report their failure only at the close.
    if (!output.Close() && ioError == IoError::kNone) {
        ioError = IoError::kWrite;
        systemError = GetLastError();
        complete = FALSE;
    }
    if (!complete) {
        // A damaged stream is not an unpacked file: setup.exe must not run on it.
        if (ioError == IoError::kRead) return Fail(failure, ArchiveFault::kCannotRead, m_path, systemError);
        if (ioError == IoError::kWrite) return Fail(failure, ArchiveFault::kCannotWrite, outputPath, systemError);
        if (ioError == IoError::kNoMemory)
            return Fail(failure, ArchiveFault::kNoMemory, outputPath, ERROR_NOT_ENOUGH_MEMORY);
        return Fail(failure, ArchiveFault::kDamaged);
    }
    return TRUE;
}

BOOL CSfxArchive::InflateEntry(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError,
                               DWORD& systemError) {
    z_stream& stream = m_work->stream;
    unsigned char* const outBuffer = m_work->outBuffer;
    // zlib inflates the bare deflate data; the wrapper around it is checked
    // here, so that the Adler-32 of the output comes from the fastest
    // routine the build has rather than zlib's own.
    if (!m_work->inflaterReady || inflateReset(&stream) != Z_OK) return FALSE;
    stream.avail_in = 0;
    stream.next_in = m_work->inBuffer;
    stream.next_out = outBuffer;
    stream.avail_out = SFX_BUFFER_SIZE;

    EntryProgress progress;
    progress.budget = expected;
    // Bytes of the wrapper, which may lie on either side of a buffer refill.
    auto take = [&](unsigned char* to, uint32_t count) {
        while (count != 0) {
            if (FillInput(archive, progress) == 0) return false;
            const uint32_t part = count < stream.avail_in ? count : stream.avail_in;
            std::memcpy(to, stream.next_in, part);
            stream.next_in += part;
            stream.avail_in -= part;
            to += part;
            count -= part;
        }
        return true;
    };
    unsigned char header[2];
    int result = take(header, 2) && IsZlibStreamHeader(header) ? Z_OK : Z_DATA_ERROR;
    uint32_t adler = 1;  // of no data
    if (result == Z_OK && FillInput(archive, progress) != 0) {
        do {
            result = inflate(&stream, Z_NO_FLUSH);
            adler = SfxAdler32(adler, outBuffer, FlushOutput(output, progress));
        } while (result == Z_OK && progress.Ok() && FillInput(archive, progress) != 0);
    }
    // Drain what the inflater still holds once the input has run out.
    while (result == Z_OK && progress.Ok()) {
        result = inflate(&stream, Z_FINISH);
        const uint32_t flushed = FlushOutput(output, progress);
        if (flushed == 0) break;
        adler = SfxAdler32(adler, outBuffer, flushed);
    }
    // The Adler-32, big-endian behind the data; a stream without it is damaged.
    unsigned char trailer[4];
    if (result == Z_STREAM_END && progress.Ok()) {
        if (!take(trailer, 4)) result = Z_DATA_ERROR;
        else if (ReadBe32(trailer) != adler)
            result = Z_DATA_ERROR;
    }

    if (progress.readFailed) ioError = IoError::kRead;
    else if (progress.writeFailed) ioError = IoError::kWrite;
    else if (result == Z_MEM_ERROR) ioError = IoError::kNoMemory;
    systemError = progress.systemError;
    // The stream's end, not the compressed size, decides where the data stops:
    // bytes read past it (the next stream, the directory) are ignored. A stream
    // that stops short, fails its check or gives another size is damaged.
    return result == Z_STREAM_END && progress.Ok() && progress.budget == 0;
}

BOOL CSfxArchive::InflateEntryFast(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError,
                                   DWORD& systemError) {
    PvFastInflaterReset(m_work->fastInflater);
    EntryProgress progress;
    progress.budget = expected;
    const unsigned char* in = m_work->inBuffer;
    uint32_t availIn = 0;
    bool outputFull = false;
    PvInflateResult result = PV_INFLATE_MORE;
    while (result == PV_INFLATE_MORE && progress.Ok()) {
        // After a full output buffer the inflater may still hold output:
        // it gets the chance to give it before more input is read.
        if (availIn == 0 && !outputFull) {
            in = m_work->inBuffer;
            if (!ReadArchive(archive, availIn)) {
                progress.readFailed = true;
                progress.systemError = GetLastError();
            }
            if (availIn == 0) break;  // the file ends inside the stream
        }
        unsigned char* out = m_work->outBuffer;
        uint32_t availOut = SFX_BUFFER_SIZE;
        const uint32_t inBefore = availIn;
        result = PvFastInflate(m_work->fastInflater, &in, &availIn, &out, &availOut);
        const uint32_t produced = SFX_BUFFER_SIZE - availOut;
        if (produced != 0) WriteBlock(output, produced, progress);
        outputFull = availOut == 0;
        // Input that is neither taken nor turned into output would be
        // offered for ever.
        if (result == PV_INFLATE_MORE && produced == 0 && availIn != 0 && availIn == inBefore)
            result = PV_INFLATE_DAMAGED;
    }
    if (progress.readFailed) ioError = IoError::kRead;
    else if (progress.writeFailed) ioError = IoError::kWrite;
    systemError = progress.systemError;
    return result == PV_INFLATE_END && progress.Ok() && progress.budget == 0;
}

uint32_t CSfxArchive::FillInput(CBinaryFile& archive, EntryProgress& progress) {
    if (m_work->stream.avail_in == 0) {
        uint32_t got = 0;
        m_work->stream.next_in = m_work->inBuffer;
        if (!ReadArchive(archive, got)) {
            progress.readFailed = true;
            progress.systemError = GetLastError();
        }
        m_work->stream.avail_in = got;
    }
    return m_work->stream.avail_in;
}

// Never past the archive's end: what a signing tool appended behind it (its
// padding and certificate table, which the signature does not cover) is no
// part of any entry.
bool CSfxArchive::ReadArchive(CBinaryFile& archive, uint32_t& got) {
    got = 0;
    if (m_work->readPosition >= m_archiveEnd) return true;
    const uint64_t left = m_archiveEnd - m_work->readPosition;
    if (!archive.Read(m_work->inBuffer, left < SFX_BUFFER_SIZE ? static_cast<uint32_t>(left) : SFX_BUFFER_SIZE, got))
        return false;
    m_work->readPosition += got;
    return true;
}

uint32_t CSfxArchive::FlushOutput(CBinaryFile& output, EntryProgress& progress) {
    const uint32_t pending = SFX_BUFFER_SIZE - m_work->stream.avail_out;
    if (pending == 0) return 0;
    m_work->stream.next_out = m_work->outBuffer;
    m_work->stream.avail_out = SFX_BUFFER_SIZE;
    WriteBlock(output, pending, progress);
    return progress.Ok() ? pending : 0;
}

void CSfxArchive::WriteBlock(CBinaryFile& output, uint32_t size, EntryProgress& progress) {
    // Never more than the entry's stored size: the free-space check counted that.
    if (size > progress.budget) {
        progress.oversized = true;
        return;
    }
    if (!output.Write(m_work->outBuffer, size)) {
        progress.writeFailed = true;
        progress.systemError = GetLastError();
        return;
    }
    progress.budget -= size;
}
