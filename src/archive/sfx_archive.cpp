#include "archive/sfx_archive.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/archive_names.h"
#include "archive/crc/file_crc.h"
#include "archive/file_stamp.h"
#include "archive/signed_image.h"
#include "archive/sfx_work.h"
#include "common/memory_reserve.h"
#include "common/path_util.h"
#include "platform/files.h"

BOOL Fail(ArchiveFailure& failure, ArchiveFault fault) {
    failure.fault = fault;
    failure.path.clear();
    failure.systemError = 0;
    return FALSE;
}

BOOL Fail(ArchiveFailure& failure, ArchiveFault fault, const std::string& path, DWORD systemError) {
    failure.fault = fault;
    failure.path = path;
    failure.systemError = systemError;
    return FALSE;
}

// A read of the archive that failed: damage when the data ran out or did not
// add up (no system error since the last ERROR_SUCCESS), the file's when the
// system refused the read, the seek or the length.
BOOL FailReading(ArchiveFailure& failure, const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF) return Fail(failure, ArchiveFault::kDamaged);
    return Fail(failure, ArchiveFault::kCannotRead, path, error);
}

CSfxArchive::CSfxArchive(const std::string& path, uint32_t version)
    : CSfxArchive(SfxArchiveFile{path.empty() ? OwnModuleFileName() : path}, version) {}

CSfxArchive::CSfxArchive(const SfxArchiveFile& file, uint32_t version)
    : m_version(version), m_path(file.path), m_fileTime(SfxFixedFileTime()) {}

CSfxArchive::~CSfxArchive() { ClearEntries(); }

void CSfxArchive::WorkDeleter::operator()(Work* work) const {
    work->~Work();
    std::free(work);
}

void CSfxArchive::ClearEntries() {
    while (!m_entries.empty()) m_entries.pop_back();
}

BOOL CSfxArchive::HaveWork(ArchiveFailure& failure) {
    if (m_work) return TRUE;
    // Not the nothrow operator new: its tag object alone would bring more of
    // the C++ runtime into the installer.
    void* block = std::malloc(sizeof(Work));
    if (block != nullptr) {
        m_work.reset(new (block) Work());
        return TRUE;
    }
    return Fail(failure, ArchiveFault::kNoMemory, m_path, ERROR_NOT_ENOUGH_MEMORY);
}

uint64_t CSfxArchive::GetTotalUncompressedSize() const {
    uint64_t total = 0;
    for (const auto& entry : m_entries) total += entry->m_uncompressedSize;
    return total;
}

BOOL CSfxArchive::ComputeFileCrc(CBinaryFile& file, uint32_t& crc, uint32_t count) {
    uint64_t length = 0;
    if (!file.Length(length) || length < count) return FALSE;
    if (!file.Seek(0)) return FALSE;
    if (count == 0) count = static_cast<uint32_t>(length);
    uint32_t value = 0;  // the CRC of no data
    while (count > 0) {
        uint32_t chunk = count > SFX_BUFFER_SIZE ? SFX_BUFFER_SIZE : count;
        if (!file.ReadExact(m_work->inBuffer, chunk)) return FALSE;
        value = SfxCrc32(value, m_work->inBuffer, chunk);
        count -= chunk;
    }
    crc = value;
    return TRUE;
}

BOOL CSfxArchive::Parse(ArchiveFailure& failure, BOOL force) {
    if (m_parsed && !force) return TRUE;
    ClearEntries();
    m_parsed = FALSE;

    // No path: the program's own file was not found, and opening no name
    // has no reason of its own to tell.
    if (!m_file.IsOpen() && !m_file.Open(m_path, CBinaryFile::kReadDenyWrite))
        return Fail(failure, ArchiveFault::kCannotRead, m_path, m_path.empty() ? 0 : GetLastError());
    if (!HaveWork(failure)) return FALSE;
    CBinaryFile& file = m_file;
    uint64_t length = 0;
    SetLastError(ERROR_SUCCESS);
    if (!file.Length(length) || !file.Seek(0)) return FailReading(failure, m_path);
    if (length <= 4) return Fail(failure, ArchiveFault::kTooSmall);
    // Offsets are 32-bit: a larger file would be misread through the low bits
    // of its length.
    if (length >= SFX_FILE_SIZE_LIMIT) return Fail(failure, ArchiveFault::kDamaged);
    // Signed after packing, the file carries a certificate table behind the
    // archive; the archive is read as it was before signing.
    CSignedImage signedImage;
    const BOOL isSigned = signedImage.Find(file, length);
    const uint32_t fileLength = isSigned ? signedImage.GetArchiveEnd() : static_cast<uint32_t>(length);
    unsigned char stored[4];
    SetLastError(ERROR_SUCCESS);
    if (!ComputeFileCrc(file, m_fileCrc, fileLength - 4) || !file.Seek(fileLength - 4) ||
        !file.ReadExact(stored, 4))
        return FailReading(failure, m_path);
    if (isSigned) m_fileCrc = signedImage.CrcBeforeSigning(m_fileCrc, fileLength - 4);
    if (ReadLe32(stored) != m_fileCrc) return Fail(failure, ArchiveFault::kChecksumMismatch);
    // A signing tool rewrites the checksum and the certificate entry, and its
    // signature covers neither: were any part of the archive read from them,
    // the signed file could be changed there and still verify. The packer
    // puts nothing of the archive in front of the program's headers.
    const uint32_t firstUsable = isSigned ? signedImage.GetFieldsEnd() : 0;
    bool noMemory = false;
    SetLastError(ERROR_SUCCESS);
    const BOOL directoryRead = ParseDirectory(file, fileLength, firstUsable, noMemory);
    if (noMemory || CMemoryReserve::RanShort()) {
        ClearEntries();
        return Fail(failure, ArchiveFault::kNoMemory, m_path, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!directoryRead) return FailReading(failure, m_path);
    // Windows would write such a name as another file (a trailing dot or
    // space dropped) or as none (a device): refused before anything is
    // written, on every build alike.
    for (const auto& entry : m_entries)
        if (m_checkNames && IsNameWindowsMapsElsewhere(entry->GetFileName())) {
            ClearEntries();
            return Fail(failure, ArchiveFault::kDamaged);
        }
    m_archiveEnd = fileLength;
    m_parsed = TRUE;
    return TRUE;
}

// The trailer and the directory, walked backwards from the end. Every read is
// checked against the file's start: a matching CRC does not make the fields
// sane. FALSE: the directory is damaged.
BOOL CSfxArchive::ParseDirectory(CBinaryFile& file, uint64_t length, uint32_t firstUsable, bool& noMemory) {
    uint64_t distance = 0;
    // The fields come from a window of the file held in the input buffer,
    // moved back a buffer at a time: a seek and a read per field made a
    // directory of thousands of small files cost ten system calls an entry.
    uint64_t windowStart = 0, windowEnd = 0;
    auto readBack = [&](uint64_t grow, void* buffer, uint32_t size) {
        distance += grow;
        if (distance > length || size > distance) return false;
        const uint64_t at = length - distance;
        if (at < windowStart || at + size > windowEnd) {
            windowEnd = at + size;
            windowStart = windowEnd > SFX_BUFFER_SIZE ? windowEnd - SFX_BUFFER_SIZE : 0;
            if (!file.Seek(windowStart) ||
                !file.ReadExact(m_work->inBuffer, static_cast<uint32_t>(windowEnd - windowStart))) {
                windowStart = windowEnd = 0;
                return false;
            }
        }
        std::memcpy(buffer, m_work->inBuffer + (at - windowStart), size);
        return true;
    };
    unsigned char trailer[SFX_TRAILER_SIZE];
    if (!readBack(SFX_TRAILER_SIZE, trailer, SFX_TRAILER_SIZE)) return FALSE;
    const unsigned char* end = trailer + SFX_TRAILER_SIZE;
    if (std::memcmp(end - SFX_SIGNATURE_FROM_END, SFX_SIGNATURE, sizeof SFX_SIGNATURE) != 0 ||
        ReadLe32(end - SFX_VERSION_FROM_END) != m_version)
        return FALSE;
    m_entryCount = ReadLe32(end - SFX_COUNT_FROM_END);
    if (m_entryCount == 0) return FALSE;
    // Every record takes at least its four fields: a count the file has no
    // room for is damage, not a request for memory.
    if (m_entryCount > (length - SFX_TRAILER_SIZE) / SFX_RECORD_FIXED_SIZE) return FALSE;
    if (CMemoryReserve::RanShort() || !CMemoryReserve::CanAllocate(m_entryCount * sizeof m_entries[0])) {
        noMemory = true;
        return FALSE;
    }
    m_entries.reserve(m_entryCount);
    for (uint32_t index = 0; index < m_entryCount; ++index) {
        unsigned char field[4];
        char name[SFX_MAX_NAME_LENGTH + 1];
        if (!readBack(4, field, 4)) break;
        const uint32_t nameLength = ReadLe32(field);
        if (nameLength > SFX_MAX_NAME_LENGTH || !readBack(nameLength, name, nameLength)) break;
        name[nameLength] = '\0';
        if (std::strlen(name) != nameLength) break;
        // Once the spare is spent (by the check of the whole file, say), a
        // further failed allocation would end the program: none is made.
        if (CMemoryReserve::RanShort()) {
            noMemory = true;
            return FALSE;
        }
        auto entry = std::make_unique<CArchiveEntry>();
        entry->m_nameLength = nameLength;
        entry->m_name.assign(name, nameLength);
        if (!readBack(4, field, 4)) break;
        entry->m_compressedSize = ReadLe32(field);
        if (!readBack(4, field, 4)) break;
        entry->m_uncompressedSize = ReadLe32(field);
        if (!readBack(4, field, 4)) break;
        entry->m_dataOffset = ReadLe32(field);
        m_entries.push_back(std::move(entry));
    }
    if (m_entries.size() != m_entryCount || length - distance < firstUsable) return FALSE;
    for (const auto& entry : m_entries)
        if (entry->m_dataOffset < firstUsable) return FALSE;
    return TRUE;
}
