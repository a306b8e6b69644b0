// An installer as a signing tool leaves it: the input is packed (the two
// header fields a signing tool rewrites are zero, as the packer leaves them),
// then signed twice, with two checksums and two certificate tables. The
// signature covers neither field nor the table,
// so both signed files must read and unpack alike, and alike to the file as
// packed when both are taken. (A signed file may be refused where the
// packed one is not: nothing of the archive may stand in those fields.)
//
// Input: a mode byte (as for the other targets), four bytes for the second
// checksum (and the second table's words), then the file.
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "archive/sfx_format.h"
#include "fuzz_road.h"
#include "fuzz_support.h"

namespace {

// The two fields in a PE program, found as a signing tool finds them.
struct SigningFields {
    size_t checksum = 0;
    size_t certEntry = 0;
};

uint32_t Read32(const std::vector<unsigned char>& bytes, size_t at) { return ReadLe32(&bytes[at]); }
uint16_t Read16(const std::vector<unsigned char>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool FindSigningFields(const std::vector<unsigned char>& file, SigningFields& fields) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
    const uint64_t pe = Read32(file, 0x3C);
    if (pe + 24 + 2 > file.size() || std::memcmp(&file[pe], "PE\0\0", 4) != 0) return false;
    const uint64_t optional = pe + 24;
    const uint16_t optionalSize = Read16(file, pe + 20);
    const uint16_t magic = Read16(file, optional);
    if (magic != 0x10B && magic != 0x20B) return false;
    const uint64_t countField = magic == 0x10B ? 92 : 108;
    const uint64_t certEntry = (magic == 0x10B ? 96 : 112) + 4 * 8;
    if (optionalSize < certEntry + 8 || optional + certEntry + 8 > file.size()) return false;
    if (Read32(file, optional + countField) <= 4) return false;
    fields.checksum = optional + 64;
    fields.certEntry = optional + certEntry;
    return true;
}

void Put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) { WriteLe32(&bytes[at], value); }

// Padding to 8 bytes, the certificate table behind it, the fields rewritten.
// The table's words past its header are `checksum` mixed into a fixed text.
std::vector<unsigned char> Sign(std::vector<unsigned char> file, const SigningFields& fields, uint32_t checksum) {
    file.resize((file.size() + 7) / 8 * 8, 0);
    const uint32_t table[] = {24, 0x00020200, 0x30820001 ^ checksum, 0x06092A86 ^ checksum, 0x4886F70D ^ checksum,
                              0x01070201 ^ checksum};
    Put32(file, fields.certEntry, static_cast<uint32_t>(file.size()));
    Put32(file, fields.certEntry + 4, sizeof table);
    Put32(file, fields.checksum, checksum);
    for (uint32_t word : table) {
        file.resize(file.size() + 4);
        Put32(file, file.size() - 4, word);
    }
    return file;
}

bool Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::vector<uint8_t> input(1, 0);  // mode byte: the bytes as they are
    input.insert(input.end(), bytes.begin(), bytes.end());
    return WriteFuzzArchive(path, input.data(), input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string archivePath = ScratchRoot() + "/in/archive.bin";
    std::filesystem::create_directories(ScratchRoot() + "/in");
    if (size < 5 + 4) return 0;
    const uint32_t secondChecksum = ReadLe32(data + 1);
    std::vector<unsigned char> packed(data + 5, data + size);
    SigningFields fields;
    if (packed.size() >= SFX_FILE_SIZE_LIMIT || !FindSigningFields(packed, fields)) return 0;
    std::memset(&packed[fields.checksum], 0, 4);
    std::memset(&packed[fields.certEntry], 0, 8);
    if ((data[0] & kFuzzFixCrc) && packed.size() > fields.certEntry + 8 + 4)
        Put32(packed, packed.size() - 4,
              static_cast<uint32_t>(crc32(0L, packed.data(), static_cast<uInt>(packed.size() - 4))));

    if (!Write(archivePath, packed) || FuzzTooLargeToUnpack(archivePath)) return 0;
    const FuzzRoadOutcome asPacked = RunFuzzRoad(archivePath);
    if (!Write(archivePath, Sign(packed, fields, 0x0004A1B7))) return 0;
    const FuzzRoadOutcome first = RunFuzzRoad(archivePath);
    if (!Write(archivePath, Sign(packed, fields, secondChecksum))) return 0;
    const FuzzRoadOutcome second = RunFuzzRoad(archivePath);

    if (!(first == second))
        FuzzFail("the signing tool's bytes changed what was read", first.Describe() + "; other checksum: " + second.Describe());
    if (first.validated && asPacked.validated && !(first == asPacked))
        FuzzFail("signed and packed read apart", "signed: " + first.Describe() + "; packed: " + asPacked.Describe());
    return 0;
}
