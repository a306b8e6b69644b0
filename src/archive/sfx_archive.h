// The installer's view of the archive appended to its own file: validation,
// the directory, and unpacking the entries into the extraction folder.
//
// Operations that can fail return BOOL and describe the failure in the
// caller's ArchiveFailure (what went wrong and the file concerned); the
// application chooses the words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/archive_failure.h"
#include "archive/extract_target.h"
#include "archive/sfx_format.h"
#include "common/binary_file.h"
#include "platform/types.h"

// Inflater input and output, and the CRC pass's reads. 128 KiB, not 4 KiB:
// writing 4 KiB at a time cost the installer more than a quarter of its time.
// Both buffers are fixed and allocated once per archive object.
const uint32_t SFX_BUFFER_SIZE = 128 << 10;

// The archive's file, named outright.
struct SfxArchiveFile {
    std::string path;
};

class CSfxArchive {
public:
    CSfxArchive(const SfxArchiveFile& file, uint32_t version);
    // An empty path means the program's own file.
    CSfxArchive(const std::string& path, uint32_t version);
    virtual ~CSfxArchive();
    CSfxArchive(const CSfxArchive&) = delete;
    CSfxArchive& operator=(const CSfxArchive&) = delete;

    // Validates the file and reads its directory, last record of the file
    // first. Without `force` a parsed archive is not read again. The file
    // opened by the first call stays open for the object's life and every
    // later read, unpacking included, goes through that one handle: a file
    // put in the path's place after the check is never read. Others may read
    // it meanwhile, but not write, rename or delete it (where the system
    // enforces sharing).
    BOOL Parse(ArchiveFailure& failure, BOOL force);
    // For the packer's list and verify, which show and judge every name
    // themselves: Parse then also reads a directory whose names Windows
    // would write elsewhere, which the installer refuses.
    void AcceptAnyNames() { m_checkNames = FALSE; }

    // The sum of the uncompressed sizes, without 32-bit wrap-around, for the
    // free-space check.
    uint64_t GetTotalUncompressedSize() const;

    void ClearEntries();

    // Unpacks every entry, in reading order, into the target. An entry that
    // would open a file this call has already written (two names the file
    // system takes for one) is damage: nothing is overwritten.
    BOOL ExtractAll(CExtractTarget& target, ArchiveFailure& failure);

    const std::string& GetPath() const { return m_path; }
    const std::vector<std::unique_ptr<CArchiveEntry>>& GetEntries() const { return m_entries; }
    BOOL IsParsed() const { return m_parsed; }
    uint32_t GetFileCrc() const { return m_fileCrc; }
    // The file the first Parse opened, for readers that judge more than the
    // installer does; and where its archive ends (before a signature).
    CBinaryFile& GetFile() { return m_file; }
    uint32_t GetArchiveEnd() const { return m_archiveEnd; }
    __time64_t GetFileTime() const { return m_fileTime; }

private:
    // The inflater and its two buffers (SFX_BUFFER_SIZE each), and what one
    // ExtractAll keeps track of: allocated by the first Parse and kept for
    // the object's life, so that no includer sees zlib and no caller's stack
    // holds the buffers.
    struct Work;
    struct WorkDeleter {
        void operator()(Work* work) const;
    };

    // Allocates m_work once; FALSE when there is no memory for it.
    BOOL HaveWork(ArchiveFailure& failure);
    // CRC-32 of the first `count` bytes of `file` (0: the whole file).
    BOOL ComputeFileCrc(CBinaryFile& file, uint32_t& crc, uint32_t count);
    // `firstUsable`: no part of the directory and no entry's data may start
    // before this offset. `noMemory`: there was no room for the entry list.
    BOOL ParseDirectory(CBinaryFile& file, uint64_t length, uint32_t firstUsable, bool& noMemory);
    BOOL ExtractEntry(CBinaryFile& archive, const CArchiveEntry& entry, CExtractTarget& target,
                      ArchiveFailure& failure);
    // Why an entry did not come out whole, beside the BOOL: the failure
    // names the archive, the output file or the data accordingly.
    enum class IoError { kNone, kRead, kWrite, kNoMemory };
    // Inflates the stream at the file's current position into `output`.
    // FALSE when the stream is damaged or does not give exactly `expected` bytes;
    // `ioError` then tells a failed read or write from bad data (kNone).
    // `systemError`: the system's reason for a failed read or write.
    BOOL InflateEntry(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError,
                      DWORD& systemError);
    // The same with the system's faster inflater, when it has one.
    BOOL InflateEntryFast(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError,
                          DWORD& systemError);
    struct EntryProgress {
        uint32_t budget = 0;  // bytes the entry may still produce
        bool readFailed = false;
        bool writeFailed = false;
        bool oversized = false;
        DWORD systemError = 0;  // of the read or write that failed
        bool Ok() const { return !readFailed && !writeFailed && !oversized; }
    };
    uint32_t FillInput(CBinaryFile& archive, EntryProgress& progress);
    // The next piece of entry data into the input buffer; `got` is 0 at the archive's end.
    bool ReadArchive(CBinaryFile& archive, uint32_t& got);
    uint32_t FlushOutput(CBinaryFile& output, EntryProgress& progress);
    void WriteBlock(CBinaryFile& output, uint32_t size, EntryProgress& progress);

    uint32_t m_fileCrc = 0;
    uint32_t m_version;
    uint32_t m_entryCount = 0;
    std::string m_path;
    std::vector<std::unique_ptr<CArchiveEntry>> m_entries;
    CBinaryFile m_file;  // the archive, from the first Parse to the object's end
    uint32_t m_archiveEnd = 0;     // where the archive's trailer ends: the file's end unless signed
    BOOL m_parsed = FALSE;
    BOOL m_checkNames = TRUE;
    __time64_t m_fileTime;
    std::unique_ptr<Work, WorkDeleter> m_work;
};
