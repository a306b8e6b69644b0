#include "archive_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_names.h"
#include "archive/archive_writer.h"
#include "archive/signed_image.h"
#include "common/binary_file.h"
#include "entry_names.h"
#include "platform/safe_files.h"
#include "platform/text.h"

namespace {

// Where an entry's inflation stopped.
enum class StreamEnd { kComplete, kDamaged, kOverSize, kOverLength };

// Inflates one stream, counting what it gives and what it consumes, but never
// more than one byte past the entry's stored sizes: that byte is enough to
// tell a wrong size, and a stream that inflates without end is not followed.
StreamEnd InflateBounded(CBinaryFile& file, const CArchiveEntry& entry, uint64_t& produced, uint64_t& consumed) {
    produced = consumed = 0;
    if (!file.Seek(entry.m_dataOffset)) return StreamEnd::kDamaged;
    const uint64_t outputLimit = uint64_t(entry.m_uncompressedSize) + 1;
    const uint64_t inputLimit = uint64_t(entry.m_compressedSize) + 1;
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) return StreamEnd::kDamaged;
    uint64_t read = 0;
    int result = Z_OK;
    StreamEnd end = StreamEnd::kDamaged;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            const uint64_t want = std::min<uint64_t>(in.size(), inputLimit - read);
            uint32_t got = 0;
            if (want == 0) {
                end = StreamEnd::kOverLength;
                break;
            }
            if (!file.Read(in.data(), static_cast<uint32_t>(want), got) || got == 0) break;
            read += got;
            stream.next_in = in.data();
            stream.avail_in = got;
        }
        const uint64_t room = std::min<uint64_t>(out.size(), outputLimit - produced);
        if (room == 0) {
            end = StreamEnd::kOverSize;
            break;
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
    }
    if (result == Z_STREAM_END) end = produced > entry.m_uncompressedSize ? StreamEnd::kOverSize : StreamEnd::kComplete;
    consumed = stream.total_in;
    inflateEnd(&stream);
    return end;
}

std::string DescribeEntry(const CArchiveEntry& entry, unsigned codePage) {
    return "entry \"" + ShowStoredName(entry.m_name, codePage) + "\"";
}

// The archive's name check, in verify's words; `entries` in file order.
void CheckNames(const std::vector<const CArchiveEntry*>& entries, unsigned codePage,
                std::vector<std::string>& problems) {
    const auto Describe = [codePage](const CArchiveEntry& entry) { return DescribeEntry(entry, codePage); };
    std::vector<std::string> storedNames;
    for (const CArchiveEntry* entry : entries) storedNames.push_back(entry->m_name);
    for (const EntryNameProblem& problem : CheckEntryNames(storedNames, codePage)) {
        const CArchiveEntry& entry = *entries[problem.index];
        const std::string bare = EntryBareName(entry.m_name, codePage);
        const std::string shownBare = ShowStoredName(bare, codePage);
        switch (problem.kind) {
            case EntryNameProblem::Kind::kStoredNameTooLong:
                // The reader refuses such a directory before verify sees it.
                problems.push_back(Describe(entry) + ": its stored name is longer than " +
                                   std::to_string(SFX_MAX_NAME_LENGTH) + " bytes");
                break;
            case EntryNameProblem::Kind::kFault:
                if (problem.fault == EntryNameFault::kNotAFileName)
                    problems.push_back(Describe(entry) + ": no plain file name after its last backslash");
                else
                    problems.push_back(Describe(entry) + ": \"" + shownBare + "\" " +
                                       NameFaultReason(problem.fault, shownBare));
                break;
            case EntryNameProblem::Kind::kFileNameTooLong:
                problems.push_back(Describe(entry) + ": its file name is " + std::to_string(bare.size()) +
                                   " bytes long; file systems take at most " + std::to_string(SFX_MAX_FILE_NAME_BYTES));
                break;
            case EntryNameProblem::Kind::kSameName:
                problems.push_back(Describe(entry) + ": same file name as " + Describe(*entries[problem.other]));
                break;
            case EntryNameProblem::Kind::kShortNameAlias:
                problems.push_back(Describe(entry) + ": \"" + shownBare + "\" has the shape of a short (8.3) name, and " +
                                   Describe(*entries[problem.other]) +
                                   " is not 8.3: where Windows makes short names, both may be one file");
                break;
            case EntryNameProblem::Kind::kNoSetup:
                problems.push_back(std::string("no entry named ") + SFX_SETUP_NAME);
                break;
        }
    }
}

// An unsigned field of `width` bytes in the byte order of the file.
uint64_t ElfField(const unsigned char* at, int width, bool bigEndian) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint64_t(at[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

// Whether the dynamic section at [offset, offset + length) flags the file as
// a position-independent program (DF_1_PIE in DT_FLAGS_1).
bool HasPieFlag(CBinaryFile& file, uint64_t offset, uint64_t length, bool wide, bool bigEndian) {
    const uint32_t half = wide ? 8 : 4;
    const uint64_t kFlags1 = 0x6ffffffb, kPie = 0x08000000;
    unsigned char entry[16];
    for (uint64_t at = offset; length - (at - offset) >= 2 * half; at += 2 * half) {
        if (!file.ReadAt(at, entry, 2 * half)) return false;
        const uint64_t tag = ElfField(entry, half, bigEndian);
        if (tag == 0) return false;  // DT_NULL ends the section
        if (tag == kFlags1 && (ElfField(entry + half, half, bigEndian) & kPie) != 0) return true;
    }
    return false;
}

// A complete ELF program for any machine: a whole header for its class, its
// program headers inside the file, and either a fixed-address executable
// with an entry point or a position-independent one. A shared library is
// also of type ET_DYN and may even have an entry point and an interpreter
// (the C library does, to print its version), so only the linker's DF_1_PIE
// flag tells a program of that type from a library; a static-pie carries it too.
bool IsElfProgram(CBinaryFile& file, uint64_t size) {
    unsigned char header[64];
    if (size < 52 || !file.ReadAt(0, header, 52) || std::memcmp(header, "\x7f" "ELF", 4) != 0) return false;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2) || header[6] != 1) return false;
    const bool wide = header[4] == 2, big = header[5] == 2;
    const uint32_t headerSize = wide ? 64 : 52, minEntrySize = wide ? 56 : 32;
    if (size < headerSize || !file.ReadAt(0, header, headerSize)) return false;
    const uint64_t type = ElfField(header + 16, 2, big);
    const uint64_t entry = ElfField(header + 24, wide ? 8 : 4, big);
    const uint64_t tableAt = wide ? ElfField(header + 32, 8, big) : ElfField(header + 28, 4, big);
    const uint64_t ownSize = ElfField(header + (wide ? 52 : 40), 2, big);
    const uint64_t entrySize = ElfField(header + (wide ? 54 : 42), 2, big);
    const uint64_t count = ElfField(header + (wide ? 56 : 44), 2, big);
    const uint64_t kExec = 2, kDyn = 3;
    if ((type != kExec && type != kDyn) || ownSize < headerSize || entrySize < minEntrySize || count == 0) return false;
    if (tableAt > size || count * entrySize > size - tableAt) return false;
    if (type == kExec) return entry != 0;
    unsigned char programHeader[56];
    for (uint64_t i = 0; i < count; ++i) {
        if (!file.ReadAt(tableAt + i * entrySize, programHeader, minEntrySize)) return false;
        const uint64_t kDynamic = 2;
        if (ElfField(programHeader, 4, big) != kDynamic) continue;
        const uint64_t offset = wide ? ElfField(programHeader + 8, 8, big) : ElfField(programHeader + 4, 4, big);
        const uint64_t length = wide ? ElfField(programHeader + 32, 8, big) : ElfField(programHeader + 16, 4, big);
        return offset <= size && length <= size - offset && HasPieFlag(file, offset, length, wide, big);
    }
    return false;
}

// A program either build of the installer can be: a Windows (PE) or a Linux
// (ELF) executable. The archive is of no use behind anything else.
bool IsProgram(CBinaryFile& file, uint64_t size) {
    unsigned char start[64];
    if (size >= 4 && file.ReadAt(0, start, 4) && std::memcmp(start, "\x7f" "ELF", 4) == 0)
        return IsElfProgram(file, size);
    if (size < sizeof start || !file.ReadAt(0, start, sizeof start) || std::memcmp(start, "MZ", 2) != 0) return false;
    const uint64_t peHeader = ReadLe32(start + 0x3C);
    unsigned char signature[4];
    return peHeader + 4 <= size && file.ReadAt(peHeader, signature, 4) && std::memcmp(signature, "PE\0\0", 4) == 0;
}

}  // namespace

void CheckStubProgram(CBinaryFile& file, uint64_t size, const std::string& where, std::vector<std::string>& problems) {
    // A read the system refused says nothing of what the file is.
    auto readFailed = [&] {
        const DWORD error = GetLastError();
        if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF) return false;
        problems.push_back("cannot read " + where + ": " + PvErrorText(error));
        return true;
    };
    SetLastError(ERROR_SUCCESS);
    if (!IsProgram(file, size)) {
        if (readFailed()) return;
        problems.push_back(where + " is neither a Windows nor a Linux program");
    }
    // An installer used as the stub: its own archive would be dead weight
    // that no installer ever reads.
    unsigned char signature[sizeof SFX_SIGNATURE];
    if (size < SFX_TRAILER_SIZE) return;
    SetLastError(ERROR_SUCCESS);
    if (!file.ReadAt(size - SFX_SIGNATURE_FROM_END, signature, sizeof signature)) {
        readFailed();
        return;
    }
    if (std::memcmp(signature, SFX_SIGNATURE, sizeof signature) == 0)
        problems.push_back(where + " already carries an archive, which the installer never reads");
}

// A stored name as JSON: converted from `codePage` to UTF-8 where it converts,
// its stored bytes in "nameHex" whenever they are not what is shown.
std::string JsonName(const std::string& storedName, unsigned codePage) {
    std::string utf8;
    if (codePage != 0 && PvConvertText(codePage, CP_UTF8, storedName, utf8))
        return JsonField("name", utf8, storedName);
    return JsonField("name", storedName);
}

std::string ListEntries(const CSfxArchive& archive, bool json, unsigned codePage) {
    std::string out;
    char line[128];
    if (json) {
        out = "{" + JsonField("path", archive.GetPath()) + ", \"entries\": [";
        bool first = true;
        for (const auto& entry : archive.GetEntries()) {
            std::snprintf(line, sizeof line, ", \"uncompressedSize\": %u, \"compressedSize\": %u, \"dataOffset\": %u}",
                          entry->m_uncompressedSize, entry->m_compressedSize, entry->m_dataOffset);
            out += (first ? "\n  {" : ",\n  {") + JsonName(entry->m_name, codePage) + line;
            first = false;
        }
        return out + "\n]}\n";
    }
    out = "  uncompressed    compressed   data offset  name\n";
    for (const auto& entry : archive.GetEntries()) {
        std::snprintf(line, sizeof line, "%14u %13u %13u  ", entry->m_uncompressedSize, entry->m_compressedSize,
                      entry->m_dataOffset);
        out += line + ShowStoredName(entry->m_name, codePage) + "\n";
    }
    return out;
}

std::vector<std::string> VerifyEntries(const CSfxArchive& archive, unsigned codePage) {
    const auto Describe = [codePage](const CArchiveEntry& entry) { return DescribeEntry(entry, codePage); };
    std::vector<std::string> problems;
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(archive.GetPath(), CBinaryFile::kReadShared) || !file.Length(length)) {
        problems.push_back("cannot read " + ShowName(archive.GetPath()) + ": " + PvErrorText(GetLastError()));
        return problems;
    }
    // File order is the reverse of the reader's order.
    std::vector<const CArchiveEntry*> entries;
    for (const auto& entry : archive.GetEntries()) entries.push_back(entry.get());
    std::reverse(entries.begin(), entries.end());

    // A signature stands behind the archive.
    CSignedImage image;
    if (image.Find(file, length)) length = image.GetArchiveEnd();
    std::vector<std::string> storedNames;
    for (const CArchiveEntry* entry : entries) storedNames.push_back(entry->m_name);
    const uint64_t directoryStart = length - ArchiveDirectorySize(storedNames);

    for (size_t i = 0; i < entries.size(); ++i) {
        const CArchiveEntry& entry = *entries[i];
        const uint64_t end = uint64_t(entry.m_dataOffset) + entry.m_compressedSize;
        const uint64_t expectedEnd = i + 1 < entries.size() ? entries[i + 1]->m_dataOffset : directoryStart;
        if (end != expectedEnd)
            problems.push_back(Describe(entry) + ": its stream ends at " + std::to_string(end) + ", the next part starts at " +
                               std::to_string(expectedEnd));
        if (end > directoryStart) {
            problems.push_back(Describe(entry) + ": its stream reaches into the directory");
            continue;
        }
        uint64_t produced = 0, consumed = 0;
        switch (InflateBounded(file, entry, produced, consumed)) {
            case StreamEnd::kDamaged:
                problems.push_back(Describe(entry) + ": damaged zlib stream");
                break;
            case StreamEnd::kOverSize:
                problems.push_back(Describe(entry) + ": inflates to more than " +
                                   std::to_string(entry.m_uncompressedSize) + " bytes");
                break;
            case StreamEnd::kOverLength:
                problems.push_back(Describe(entry) + ": its stream is longer than " +
                                   std::to_string(entry.m_compressedSize) + " bytes");
                break;
            case StreamEnd::kComplete:
                if (produced != entry.m_uncompressedSize)
                    problems.push_back(Describe(entry) + ": inflates to " + std::to_string(produced) +
                                       " bytes, not " + std::to_string(entry.m_uncompressedSize));
                else if (consumed != entry.m_compressedSize)
                    problems.push_back(Describe(entry) + ": its stream is " + std::to_string(consumed) +
                                       " bytes, not " + std::to_string(entry.m_compressedSize));
                break;
        }
    }
    if (!entries.empty()) {
        // The bytes in front of the first stream, which the installer runs.
        const uint64_t stubSize = std::min<uint64_t>(entries.front()->m_dataOffset, directoryStart);
        CheckStubProgram(file, stubSize, "the stub program (the first " + std::to_string(stubSize) + " bytes)", problems);
    }
    CheckNames(entries, codePage, problems);
    return problems;
}

bool HasSignature(const CSfxArchive& archive) {
    CBinaryFile file;
    uint64_t length = 0;
    CSignedImage image;
    return file.Open(archive.GetPath(), CBinaryFile::kReadShared) && file.Length(length) && image.Find(file, length);
}
