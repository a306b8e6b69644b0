// The installer's view of the archive appended to its own file: validation,
// the directory, and unpacking the entries into the extraction folder.
//
// Operations that can fail for the user's eyes return BOOL and leave the
// message in the caller's errorText; nothing above the one that failed adds
// to it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/extract_target.h"
#include "archive/sfx_format.h"
#include "common/binary_file.h"
#include "platform/types.h"

class CExtractFolder;
struct PvFastInflater;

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
    BOOL Parse(std::string& errorText, BOOL force);
    // For the packer's list and verify, which show and judge every name
    // themselves: Parse then also reads a directory whose names Windows
    // would write elsewhere, which the installer refuses.
    void AcceptAnyNames() { m_checkNames = FALSE; }

    // CRC-32 of the first `count` bytes of `file` (0: the whole file).
    BOOL ComputeFileCrc(CBinaryFile& file, uint32_t& crc, uint32_t count);

    // Sum of the uncompressed (or compressed) sizes, modulo 2^32.
    uint32_t GetTotalSize(BOOL compressed) const;
    // The uncompressed sum without wrap-around, for the free-space check.
    uint64_t GetTotalUncompressedSize() const;

    void ClearEntries();

    // Unpacks every entry, in reading order, into the folder. An entry that
    // would open a file this call has already written (two names the file
    // system takes for one) is damage: nothing is overwritten.
    BOOL ExtractAll(CExtractFolder& folder, std::string& errorText);
    BOOL ExtractAll(CExtractTarget& target, std::string& errorText);

    const std::string& GetPath() const { return m_path; }
    const std::vector<std::unique_ptr<CArchiveEntry>>& GetEntries() const { return m_entries; }
    BOOL IsParsed() const { return m_parsed; }
    uint32_t GetFileCrc() const { return m_fileCrc; }
    __time64_t GetFileTime() const { return m_fileTime; }

private:
    // `firstUsable`: no part of the directory and no entry's data may start
    // before this offset.
    BOOL ParseDirectory(CBinaryFile& file, uint64_t length, uint32_t firstUsable, std::string& errorText);
    BOOL ExtractEntry(CBinaryFile& archive, const CArchiveEntry& entry, CExtractTarget& target,
                      std::string& errorText);
    // Why an entry did not come out whole, beside the BOOL: the message
    // names the archive, the output file or the data accordingly.
    enum class IoError { kNone, kRead, kWrite };
    // Inflates the stream at the file's current position into `output`.
    // FALSE when the stream is damaged or does not give exactly `expected` bytes;
    // `ioError` then tells a failed read or write from bad data (kNone).
    BOOL InflateEntry(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError);
    // The same with the system's faster inflater, when it has one.
    BOOL InflateEntryFast(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError);
    struct EntryProgress {
        uint32_t budget = 0;  // bytes the entry may still produce
        bool readFailed = false;
        bool writeFailed = false;
        bool oversized = false;
        bool Ok() const { return !readFailed && !writeFailed && !oversized; }
    };
    uint32_t FillInput(CBinaryFile& archive, EntryProgress& progress);
    // The next piece of entry data into m_inBuffer; `got` is 0 at the archive's end.
    bool ReadArchive(CBinaryFile& archive, uint32_t& got);
    uint32_t FlushOutput(CBinaryFile& output, EntryProgress& progress);
    void WriteBlock(CBinaryFile& output, uint32_t size, EntryProgress& progress);
    void StampFileTimes(const std::string& path);

    z_stream m_stream;
    uint32_t m_fileCrc = 0;
    uint32_t m_version;
    uint32_t m_entryCount = 0;
    std::string m_path;
    unsigned char m_inBuffer[SFX_BUFFER_SIZE];
    unsigned char m_outBuffer[SFX_BUFFER_SIZE];
    std::vector<std::unique_ptr<CArchiveEntry>> m_entries;
    CBinaryFile m_file;  // the archive, from the first Parse to the object's end
    uint32_t m_archiveEnd = 0;     // where the archive's trailer ends: the file's end unless signed
    uint64_t m_readPosition = 0;   // of m_file while an entry is unpacked
    // The files the running ExtractAll has written, by volume and file index.
    std::set<std::pair<uint64_t, uint64_t>> m_written;
    BOOL m_parsed = FALSE;
    BOOL m_checkNames = TRUE;
    __time64_t m_fileTime;
    PvFastInflater* m_fastInflater = nullptr;  // set only while ExtractAll runs
};
