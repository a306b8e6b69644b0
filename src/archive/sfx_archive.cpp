#include "archive/sfx_archive.h"

#include <cstring>
#include <ctime>

#include "archive/archive_names.h"
#include "archive/crc/file_crc.h"
#include "archive/signed_image.h"
#include "common/path_util.h"
#include "platform/files.h"
#include "resources/string_table.h"

namespace {

// 26 December 2002, 00:00:00 local time: the time every unpacked file gets.
__time64_t FixedFileTime() {
    struct tm moment = {};
    moment.tm_mday = 26;
    moment.tm_mon = 11;
    moment.tm_year = 102;
    moment.tm_isdst = -1;
    return _mktime64(&moment);
}

}  // namespace

CSfxArchive::CSfxArchive(const std::string& path, uint32_t version)
    : CSfxArchive(SfxArchiveFile{path.empty() ? OwnModuleFileName() : path}, version) {}

CSfxArchive::CSfxArchive(const SfxArchiveFile& file, uint32_t version)
    : m_version(version), m_path(file.path), m_fileTime(FixedFileTime()) {
    std::memset(&m_stream, 0, sizeof m_stream);
    m_stream.zalloc = Z_NULL;
    m_stream.zfree = Z_NULL;
    m_stream.opaque = Z_NULL;
}

CSfxArchive::~CSfxArchive() { ClearEntries(); }

void CSfxArchive::ClearEntries() {
    while (!m_entries.empty()) m_entries.pop_back();
}

uint32_t CSfxArchive::GetTotalSize(BOOL compressed) const {
    uint32_t total = 0;
    for (const auto& entry : m_entries) total += compressed ? entry->m_compressedSize : entry->m_uncompressedSize;
    return total;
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
        if (!file.ReadExact(m_inBuffer, chunk)) return FALSE;
        value = SfxCrc32(value, m_inBuffer, chunk);
        count -= chunk;
    }
    crc = value;
    return TRUE;
}

BOOL CSfxArchive::Parse(std::string& errorText, BOOL force) {
    if (m_parsed && !force) return TRUE;
    ClearEntries();
    m_parsed = FALSE;

    if (!m_file.IsOpen() && !m_file.Open(m_path, CBinaryFile::kReadDenyWrite)) {
        errorText = FormatText(IDS_OPEN_FAILED, m_path);
        return FALSE;
    }
    CBinaryFile& file = m_file;
    uint64_t length = 0;
    if (!file.Length(length) || !file.Seek(0)) {
        errorText = LoadText(IDS_BAD_SFX_FORMAT);
        return FALSE;
    }
    if (length <= 4) {
        errorText = LoadText(IDS_FILE_TOO_SMALL);
        return FALSE;
    }
    // Offsets are 32-bit: a larger file would be misread through the low bits
    // of its length.
    if (length >= SFX_FILE_SIZE_LIMIT) {
        errorText = LoadText(IDS_BAD_SFX_FORMAT);
        return FALSE;
    }
    // Signed after packing, the file carries a certificate table behind the
    // archive; the archive is read as it was before signing.
    CSignedImage signedImage;
    const BOOL isSigned = signedImage.Find(file, length);
    const uint32_t fileLength = isSigned ? signedImage.GetArchiveEnd() : static_cast<uint32_t>(length);
    unsigned char stored[4];
    if (!ComputeFileCrc(file, m_fileCrc, fileLength - 4) || !file.Seek(fileLength - 4) ||
        !file.ReadExact(stored, 4)) {
        errorText = LoadText(IDS_BAD_SFX_FORMAT);
        return FALSE;
    }
    if (isSigned) m_fileCrc = signedImage.CrcBeforeSigning(m_fileCrc, fileLength - 4);
    if (ReadLe32(stored) != m_fileCrc) {
        errorText = LoadText(IDS_BAD_FILE_FORMAT);
        return FALSE;
    }
    // A signing tool rewrites the checksum and the certificate entry, and its
    // signature covers neither: were any part of the archive read from them,
    // the signed file could be changed there and still verify. The packer
    // puts nothing of the archive in front of the program's headers.
    const uint32_t firstUsable = isSigned ? signedImage.GetFieldsEnd() : 0;
    if (!ParseDirectory(file, fileLength, firstUsable, errorText)) return FALSE;
    // Windows would write such a name as another file (a trailing dot or
    // space dropped) or as none (a device): refused before anything is
    // written, on every build alike.
    for (const auto& entry : m_entries)
        if (m_checkNames && IsNameWindowsMapsElsewhere(entry->GetFileName())) {
            ClearEntries();
            errorText = LoadText(IDS_BAD_SFX_FORMAT);
            return FALSE;
        }
    m_archiveEnd = fileLength;
    m_parsed = TRUE;
    return TRUE;
}

// The trailer and the directory, walked backwards from the end. Every read is
// checked against the file's start: a matching CRC does not make the fields
// sane.
BOOL CSfxArchive::ParseDirectory(CBinaryFile& file, uint64_t length, uint32_t firstUsable, std::string& errorText) {
    const std::string invalid = LoadText(IDS_BAD_SFX_FORMAT);
    uint64_t distance = 0;
    auto readBack = [&](uint64_t grow, void* buffer, uint32_t size) {
        distance += grow;
        return distance <= length && file.Seek(length - distance) && file.ReadExact(buffer, size);
    };
    unsigned char trailer[SFX_TRAILER_SIZE];
    if (!readBack(SFX_TRAILER_SIZE, trailer, SFX_TRAILER_SIZE)) {
        errorText = invalid;
        return FALSE;
    }
    const unsigned char* end = trailer + SFX_TRAILER_SIZE;
    if (std::memcmp(end - SFX_SIGNATURE_FROM_END, SFX_SIGNATURE, sizeof SFX_SIGNATURE) != 0 ||
        ReadLe32(end - SFX_VERSION_FROM_END) != m_version) {
        errorText = invalid;
        return FALSE;
    }
    m_entryCount = ReadLe32(end - SFX_COUNT_FROM_END);
    if (m_entryCount == 0) {
        errorText = invalid;
        return FALSE;
    }
    for (uint32_t index = 0; index < m_entryCount; ++index) {
        unsigned char field[4];
        char name[SFX_MAX_NAME_LENGTH + 1];
        if (!readBack(4, field, 4)) break;
        const uint32_t nameLength = ReadLe32(field);
        if (nameLength > SFX_MAX_NAME_LENGTH || !readBack(nameLength, name, nameLength)) break;
        name[nameLength] = '\0';
        if (std::strlen(name) != nameLength) break;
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
    if (m_entries.size() != m_entryCount || length - distance < firstUsable) {
        errorText = invalid;
        return FALSE;
    }
    for (const auto& entry : m_entries)
        if (entry->m_dataOffset < firstUsable) {
            errorText = invalid;
            return FALSE;
        }
    return TRUE;
}
