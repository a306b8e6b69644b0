#include "archive/signed_image.h"

#include <zlib.h>

#include <cstring>

#include "archive/executable_kind.h"
#include "archive/sfx_format.h"

namespace {

const uint32_t kCoffHeaderSize = 20;
const uint32_t kOptionalHeaderSizeField = 16;  // in the COFF header
const uint16_t kPe32Magic = 0x10B;
const uint16_t kPe32PlusMagic = 0x20B;
const uint32_t kChecksumField = 64;  // in the optional header, both kinds
const uint32_t kCertificateDirectory = 4;
const uint32_t kDirectoryEntrySize = 8;

struct OptionalHeaderLayout {
    uint16_t magic;
    uint32_t directoryCountField;
    uint32_t directories;
};
const OptionalHeaderLayout kLayouts[] = {{kPe32Magic, 92, 96}, {kPe32PlusMagic, 108, 112}};

uint16_t ReadLe16(const unsigned char* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The CRC register moved over `count` zero bytes: what a difference at the
// front of a message becomes at its end. crc32_combine with no second CRC
// does exactly that; its length argument may be 32-bit, hence the steps.
uint32_t ShiftOverZeros(uint32_t crc, uint32_t count) {
    const uint32_t kStep = 1u << 30;
    uLong value = crc;
    while (count > 0) {
        const uint32_t step = count > kStep ? kStep : count;
        value = crc32_combine(value, 0, static_cast<z_off_t>(step));
        count -= step;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

BOOL CSignedImage::FindFields(CBinaryFile& file, uint64_t length) {
    uint64_t peHeader = 0;
    if (!CExecutableKind::FindPeHeader(file, length, peHeader)) return FALSE;
    unsigned char pe[4 + kCoffHeaderSize + 2];
    if (peHeader + sizeof pe > length || !file.ReadAt(peHeader, pe, sizeof pe)) return FALSE;
    const uint32_t optionalSize = ReadLe16(pe + 4 + kOptionalHeaderSizeField);
    const uint64_t optional = peHeader + 4 + kCoffHeaderSize;
    const uint16_t magic = ReadLe16(pe + 4 + kCoffHeaderSize);
    const OptionalHeaderLayout* layout = nullptr;
    for (const OptionalHeaderLayout& candidate : kLayouts)
        if (candidate.magic == magic) layout = &candidate;
    if (!layout) return FALSE;
    const uint32_t certEntry = layout->directories + kCertificateDirectory * kDirectoryEntrySize;
    const uint32_t headerEnd = certEntry + kDirectoryEntrySize;
    unsigned char header[160];
    static_assert(sizeof header >= 112 + 5 * 8, "room for the certificate entry of either kind");
    if (optionalSize < headerEnd || optional + headerEnd > length || !file.ReadAt(optional, header, headerEnd))
        return FALSE;
    if (ReadLe32(header + layout->directoryCountField) <= kCertificateDirectory) return FALSE;
    m_checksumOffset = static_cast<uint32_t>(optional + kChecksumField);
    m_certEntryOffset = static_cast<uint32_t>(optional + certEntry);
    m_certOffset = ReadLe32(header + certEntry);
    m_certSize = ReadLe32(header + certEntry + 4);
    m_fieldsSize = headerEnd - kChecksumField;
    static_assert(sizeof m_fields >= 112 + 5 * 8 - kChecksumField, "room for the fields of either kind");
    std::memcpy(m_fields, header + kChecksumField, m_fieldsSize);
    return TRUE;
}

BOOL CSignedImage::Find(CBinaryFile& file, uint64_t length) {
    if (!FindFields(file, length) || m_certSize == 0) return FALSE;
    if (uint64_t(m_certOffset) + m_certSize != length) return FALSE;
    return FindArchiveEnd(file);
}

// The signing tool pads to a multiple of 8 with zeros, but the archive's own
// last bytes (its CRC) may be zeros too: the end is where the trailer's
// signature stands right in front of the CRC. A file with no such place is
// given the table's start, where its CRC check fails as for any damage.
BOOL CSignedImage::FindArchiveEnd(CBinaryFile& file) {
    const uint64_t fieldsEnd = uint64_t(m_checksumOffset) + m_fieldsSize;
    if (m_certOffset < fieldsEnd + SFX_TRAILER_SIZE + MAX_PADDING) return FALSE;
    unsigned char tail[SFX_SIGNATURE_FROM_END + MAX_PADDING];
    const uint32_t tailStart = m_certOffset - sizeof tail;
    if (!file.ReadAt(tailStart, tail, sizeof tail)) return FALSE;
    m_archiveEnd = m_certOffset;
    for (uint32_t padding = 0; padding <= MAX_PADDING; ++padding) {
        if (padding > 0 && tail[sizeof tail - padding] != 0) break;
        const unsigned char* end = tail + sizeof tail - padding;
        if (std::memcmp(end - SFX_SIGNATURE_FROM_END, SFX_SIGNATURE, sizeof SFX_SIGNATURE) == 0) {
            m_archiveEnd = m_certOffset - padding;
            break;
        }
    }
    return TRUE;
}

// CRC-32 is affine: for messages of one length, the CRCs of two of them
// differ by the CRC register of their difference moved to the end. Only the
// two fields differ between the file now and as packed.
uint32_t CSignedImage::CrcBeforeSigning(uint32_t crcNow, uint32_t count) const {
    unsigned char packed[FIELDS_SPAN_MAX];
    std::memcpy(packed, m_fields, m_fieldsSize);
    std::memset(packed, 0, 4);
    std::memset(packed + (m_certEntryOffset - m_checksumOffset), 0, kDirectoryEntrySize);
    const uint32_t difference = static_cast<uint32_t>(crc32(0L, m_fields, m_fieldsSize) ^ crc32(0L, packed, m_fieldsSize));
    return crcNow ^ ShiftOverZeros(difference, count - (m_checksumOffset + m_fieldsSize));
}
