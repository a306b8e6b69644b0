// Unpacking the archive's entries into the extraction folder.
#include <cstring>
#include <ctime>

#include "archive/archive_names.h"
#include "archive/crc/file_crc.h"
#include "archive/sfx_archive.h"
#include "common/path_util.h"
#include "extract_folder/extract_folder.h"
#include "platform/fast_inflate.h"
#include "platform/files.h"
#include "resources/string_table.h"

namespace {

// Days from 1970-01-01 to a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Seconds since 1970 of a broken-down time read as if it were UTC.
int64_t AsIfUtc(const struct tm& time) {
    return DaysFromCivil(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday) * 86400 + time.tm_hour * 3600 +
           time.tm_min * 60 + time.tm_sec;
}

// The stamp for the local wall time of `time`, converted to UTC with the
// offset in force now, not the one of that date: Windows converts local file
// times that way, so where daylight saving differs between then and now the
// files carry the same stamp on every build.
__time64_t StampTime(__time64_t time) {
    const time_t now = std::time(nullptr);
    const time_t then = static_cast<time_t>(time);
    const struct tm* converted = std::localtime(&now);
    if (converted == nullptr) return time;
    const struct tm localNow = *converted;
    if ((converted = std::gmtime(&now)) == nullptr) return time;
    const int64_t offset = AsIfUtc(localNow) - AsIfUtc(*converted);
    if ((converted = std::localtime(&then)) == nullptr) return time;
    return static_cast<__time64_t>(AsIfUtc(*converted) - offset);
}

FILETIME ToFiletime(__time64_t time) {
    int64_t ticks = static_cast<int64_t>(time) * 10000000 + SFX_FILETIME_UNIX_EPOCH;
    FILETIME out;
    out.dwLowDateTime = static_cast<DWORD>(ticks);
    out.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return out;
}

// The two bytes in front of a zlib stream, judged as zlib judges them: the
// deflate method, a window of at most 32 KiB, the check bits, and no preset
// dictionary (the packer never writes one).
bool IsZlibHeader(const unsigned char header[2]) {
    const unsigned method = header[0] & 0x0f;
    const unsigned windowLog = header[0] >> 4;
    const bool presetDictionary = (header[1] & 0x20) != 0;
    return method == Z_DEFLATED && windowLog <= 7 && (header[0] * 256u + header[1]) % 31 == 0 && !presetDictionary;
}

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

// The extraction folder seen as a place to unpack into.
class CFolderTarget : public CExtractTarget {
public:
    explicit CFolderTarget(CExtractFolder& folder) : m_folder(folder) {}
    const std::string& GetFolder() const override { return m_folder.m_path; }
    void RecordFile(const std::string& name) override { m_folder.AddFile(name); }

private:
    CExtractFolder& m_folder;
};

}  // namespace

BOOL CSfxArchive::ExtractAll(CExtractFolder& folder, std::string& errorText) {
    CFolderTarget target(folder);
    return ExtractAll(target, errorText);
}

BOOL CSfxArchive::ExtractAll(CExtractTarget& target, std::string& errorText) {
    // The handle the directory was read from: unpacking reads the file that
    // was checked, whatever the path names by now.
    if (!m_parsed && !Parse(errorText, FALSE)) return FALSE;
    FastInflaterHold fastInflater(m_fastInflater);
    m_written.clear();
    BOOL extracted = TRUE;
    for (const auto& entry : m_entries)
        if (!ExtractEntry(m_file, *entry, target, errorText)) {
            extracted = FALSE;
            break;
        }
    m_written.clear();
    return extracted;
}

BOOL CSfxArchive::ExtractEntry(CBinaryFile& archive, const CArchiveEntry& entry, CExtractTarget& target,
                               std::string& errorText) {
    std::string folderPath = target.GetFolder();
    AppendPathSeparator(folderPath);
    const std::string name = entry.GetFileName();
    const std::string outputPath = folderPath + name;
    CBinaryFile output;
    // Opened without truncating, so that a file this run wrote under another
    // name (letter case, a trailing dot: whatever the file system folds) is
    // known by its identity before it loses a byte.
    if (!IsPlainEntryName(name) || !output.Open(outputPath, CBinaryFile::kOpenWrite)) {
        errorText = FormatText(IDS_CREATE_FILE_FAILED, outputPath);
        return FALSE;
    }
    PvFileId id;
    uint32_t links = 0;
    const bool identified = output.Identity(id, &links);
    // A file with a second name may be one outside the folder, linked in by
    // someone else: writing it would change that file. Left as it is, and not
    // recorded, so that the cleanup does not remove it either.
    if (identified && links > 1) {
        errorText = FormatText(IDS_CREATE_FILE_FAILED, outputPath);
        return FALSE;
    }
    // Some network file systems give every file the index 0: no identity to compare.
    const bool comparable = identified && id.index != 0;
    if (comparable && m_written.count({id.volume, id.index}) != 0) {
        errorText = LoadText(IDS_BAD_SFX_FORMAT);
        return FALSE;
    }
    // Recorded before the first byte, so a file left by a failure below is
    // still removed with the folder.
    target.RecordFile(name);
    if (!identified) {
        errorText = FormatText(IDS_CREATE_FILE_FAILED, outputPath);
        return FALSE;
    }
    if (comparable) m_written.insert({id.volume, id.index});
    // A file of that name left by an earlier run is replaced.
    if (!output.EmptyAsNew()) {
        errorText = FormatText(IDS_CREATE_FILE_FAILED, outputPath);
        return FALSE;
    }

    IoError ioError = IoError::kNone;
    BOOL complete = FALSE;
    m_readPosition = entry.m_dataOffset;
    if (!archive.Seek(entry.m_dataOffset)) ioError = IoError::kRead;
    else if (m_fastInflater != nullptr) complete = InflateEntryFast(archive, output, entry.m_uncompressedSize, ioError);
    else complete = InflateEntry(archive, output, entry.m_uncompressedSize, ioError);
    // A system that defers writes may report their failure only at the close.
    if (!output.Close() && ioError == IoError::kNone) {
        ioError = IoError::kWrite;
        complete = FALSE;
    }
    if (!complete) {
        // A damaged stream is not an unpacked file: setup.exe must not run on it.
        if (ioError == IoError::kRead) errorText = FormatText(IDS_OPEN_FAILED, m_path);
        else if (ioError == IoError::kWrite) errorText = FormatText(IDS_CREATE_FILE_FAILED, outputPath);
        else errorText = LoadText(IDS_BAD_SFX_FORMAT);
        return FALSE;
    }
    StampFileTimes(outputPath);
    return TRUE;
}

BOOL CSfxArchive::InflateEntry(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError) {
    // zlib inflates the bare deflate data; the wrapper around it is checked
    // here, so that the Adler-32 of the output comes from the fastest
    // routine the build has rather than zlib's own.
    m_stream.avail_in = 0;
    m_stream.next_in = m_inBuffer;
    m_stream.next_out = m_outBuffer;
    m_stream.avail_out = SFX_BUFFER_SIZE;
    if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) return FALSE;

    EntryProgress progress;
    progress.budget = expected;
    // Bytes of the wrapper, which may lie on either side of a buffer refill.
    auto take = [&](unsigned char* to, uint32_t count) {
        while (count != 0) {
            if (FillInput(archive, progress) == 0) return false;
            const uint32_t part = count < m_stream.avail_in ? count : m_stream.avail_in;
            std::memcpy(to, m_stream.next_in, part);
            m_stream.next_in += part;
            m_stream.avail_in -= part;
            to += part;
            count -= part;
        }
        return true;
    };
    unsigned char header[2];
    int result = take(header, 2) && IsZlibHeader(header) ? Z_OK : Z_DATA_ERROR;
    uint32_t adler = 1;  // of no data
    if (result == Z_OK && FillInput(archive, progress) != 0) {
        do {
            result = inflate(&m_stream, Z_NO_FLUSH);
            adler = SfxAdler32(adler, m_outBuffer, FlushOutput(output, progress));
        } while (result == Z_OK && progress.Ok() && FillInput(archive, progress) != 0);
    }
    // Drain what the inflater still holds once the input has run out.
    while (result == Z_OK && progress.Ok()) {
        result = inflate(&m_stream, Z_FINISH);
        const uint32_t flushed = FlushOutput(output, progress);
        if (flushed == 0) break;
        adler = SfxAdler32(adler, m_outBuffer, flushed);
    }
    inflateEnd(&m_stream);
    // The Adler-32, big-endian behind the data; a stream without it is damaged.
    unsigned char trailer[4];
    if (result == Z_STREAM_END && progress.Ok()) {
        if (!take(trailer, 4)) result = Z_DATA_ERROR;
        else if ((uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3]) !=
                 adler)
            result = Z_DATA_ERROR;
    }

    if (progress.readFailed) ioError = IoError::kRead;
    else if (progress.writeFailed) ioError = IoError::kWrite;
    // The stream's end, not the compressed size, decides where the data stops:
    // bytes read past it (the next stream, the directory) are ignored. A stream
    // that stops short, fails its check or gives another size is damaged.
    return result == Z_STREAM_END && progress.Ok() && progress.budget == 0;
}

BOOL CSfxArchive::InflateEntryFast(CBinaryFile& archive, CBinaryFile& output, uint32_t expected, IoError& ioError) {
    PvFastInflaterReset(m_fastInflater);
    EntryProgress progress;
    progress.budget = expected;
    const unsigned char* in = m_inBuffer;
    uint32_t availIn = 0;
    bool outputFull = false;
    PvInflateResult result = PV_INFLATE_MORE;
    while (result == PV_INFLATE_MORE && progress.Ok()) {
        // After a full output buffer the inflater may still hold output:
        // it gets the chance to give it before more input is read.
        if (availIn == 0 && !outputFull) {
            in = m_inBuffer;
            if (!ReadArchive(archive, availIn)) progress.readFailed = true;
            if (availIn == 0) break;  // the file ends inside the stream
        }
        unsigned char* out = m_outBuffer;
        uint32_t availOut = SFX_BUFFER_SIZE;
        const uint32_t inBefore = availIn;
        result = PvFastInflate(m_fastInflater, &in, &availIn, &out, &availOut);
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
    return result == PV_INFLATE_END && progress.Ok() && progress.budget == 0;
}

uint32_t CSfxArchive::FillInput(CBinaryFile& archive, EntryProgress& progress) {
    if (m_stream.avail_in == 0) {
        uint32_t got = 0;
        m_stream.next_in = m_inBuffer;
        if (!ReadArchive(archive, got)) progress.readFailed = true;
        m_stream.avail_in = got;
    }
    return m_stream.avail_in;
}

// Never past the archive's end: what a signing tool appended behind it (its
// padding and certificate table, which the signature does not cover) is no
// part of any entry.
bool CSfxArchive::ReadArchive(CBinaryFile& archive, uint32_t& got) {
    got = 0;
    if (m_readPosition >= m_archiveEnd) return true;
    const uint64_t left = m_archiveEnd - m_readPosition;
    if (!archive.Read(m_inBuffer, left < SFX_BUFFER_SIZE ? static_cast<uint32_t>(left) : SFX_BUFFER_SIZE, got))
        return false;
    m_readPosition += got;
    return true;
}

uint32_t CSfxArchive::FlushOutput(CBinaryFile& output, EntryProgress& progress) {
    const uint32_t pending = SFX_BUFFER_SIZE - m_stream.avail_out;
    if (pending == 0) return 0;
    m_stream.next_out = m_outBuffer;
    m_stream.avail_out = SFX_BUFFER_SIZE;
    WriteBlock(output, pending, progress);
    return progress.Ok() ? pending : 0;
}

void CSfxArchive::WriteBlock(CBinaryFile& output, uint32_t size, EntryProgress& progress) {
    // Never more than the entry's stored size: the free-space check counted that.
    if (size > progress.budget) {
        progress.oversized = true;
        return;
    }
    if (!output.Write(m_outBuffer, size)) {
        progress.writeFailed = true;
        return;
    }
    progress.budget -= size;
}

void CSfxArchive::StampFileTimes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const FILETIME stamp = ToFiletime(StampTime(m_fileTime));
    SetFileTime(file, &stamp, &stamp, &stamp);
    CloseHandle(file);
}
