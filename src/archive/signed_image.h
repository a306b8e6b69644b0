// A Windows program signed after packing: a signing tool rewrites two header
// fields (the PE checksum and the certificate-table directory entry), pads the
// file with zeros to a multiple of 8 bytes and appends its certificate table.
// The archive is read as the file was before that; an unsigned file, or one
// that is no PE program, is read exactly as it is.
#pragma once

#include <cstdint>

#include "common/binary_file.h"

class CSignedImage {
public:
    // Where the two fields stand in a PE program, and what the certificate
    // entry holds. False when the file is no PE program whose optional header
    // reaches the certificate entry.
    BOOL FindFields(CBinaryFile& file, uint64_t length);

    // FindFields, then TRUE when the certificate table ends the file: the
    // archive then ends at GetArchiveEnd(). A table anywhere else is not
    // taken for a signature, so such a file is read as it is.
    BOOL Find(CBinaryFile& file, uint64_t length);

    BOOL HasCertificateEntry() const { return m_certOffset != 0 || m_certSize != 0; }
    uint32_t GetArchiveEnd() const { return m_archiveEnd; }
    uint32_t GetChecksumOffset() const { return m_checksumOffset; }
    uint32_t GetCertEntryOffset() const { return m_certEntryOffset; }
    // The first byte behind both fields.
    uint32_t GetFieldsEnd() const { return m_checksumOffset + m_fieldsSize; }

    // The CRC-32 of the first `count` bytes with both fields as the packer left
    // them (zero), given the CRC of those bytes as they are now. Needs Find.
    uint32_t CrcBeforeSigning(uint32_t crcNow, uint32_t count) const;

private:
    static const uint32_t MAX_PADDING = 7;
    static const uint32_t FIELDS_SPAN_MAX = 96;

    BOOL FindArchiveEnd(CBinaryFile& file);

    uint32_t m_checksumOffset = 0;
    uint32_t m_certEntryOffset = 0;
    uint32_t m_certOffset = 0;
    uint32_t m_certSize = 0;
    uint32_t m_archiveEnd = 0;
    // The header bytes from the checksum to the end of the certificate entry,
    // as they are in the signed file.
    unsigned char m_fields[FIELDS_SPAN_MAX] = {};
    uint32_t m_fieldsSize = 0;
};
