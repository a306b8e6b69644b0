#include "archive_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "common/binary_file.h"
#include "common/mb_string.h"

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Inflates one stream, counting what it gives and what it consumes.
bool InflateCounting(CBinaryFile& file, const CArchiveEntry& entry, uint64_t& produced, uint64_t& consumed) {
    produced = consumed = 0;
    if (!file.Seek(entry.m_dataOffset)) return false;
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) return false;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            uint32_t got = 0;
            if (!file.Read(in.data(), static_cast<uint32_t>(in.size()), got) || got == 0) break;
            stream.next_in = in.data();
            stream.avail_in = got;
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
    }
    consumed = stream.total_in;
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::string Describe(const CArchiveEntry& entry) { return "entry \"" + entry.m_name + "\""; }

void CheckNames(const std::vector<const CArchiveEntry*>& entries, std::vector<std::string>& problems) {
    bool hasSetup = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string bare = entries[i]->GetFileName();
        if (bare.empty() || bare == "." || bare == ".." ||
            MbFindFirstOf(SystemCodePage(), bare, "/:") != std::string::npos)
            problems.push_back(Describe(*entries[i]) + ": no plain file name after its last backslash");
        if (MbEqualNoCaseAcp(bare, "setup.exe")) hasSetup = true;
        for (size_t j = 0; j < i; ++j)
            if (MbEqualNoCaseAcp(bare, entries[j]->GetFileName()))
                problems.push_back(Describe(*entries[i]) + ": same file name as " + Describe(*entries[j]));
    }
    if (!hasSetup) problems.push_back("no entry named setup.exe");
}

}  // namespace

std::string ListEntries(const CSfxArchive& archive, bool json) {
    std::string out;
    char line[128];
    if (json) {
        out = "{\"path\": " + JsonString(archive.GetPath()) + ", \"entries\": [";
        bool first = true;
        for (const auto& entry : archive.GetEntries()) {
            std::snprintf(line, sizeof line, ", \"uncompressedSize\": %u, \"compressedSize\": %u, \"dataOffset\": %u}",
                          entry->m_uncompressedSize, entry->m_compressedSize, entry->m_dataOffset);
            out += (first ? "\n  {\"name\": " : ",\n  {\"name\": ") + JsonString(entry->m_name) + line;
            first = false;
        }
        return out + "\n]}\n";
    }
    out = "  uncompressed    compressed   data offset  name\n";
    for (const auto& entry : archive.GetEntries()) {
        std::snprintf(line, sizeof line, "%14u %13u %13u  ", entry->m_uncompressedSize, entry->m_compressedSize,
                      entry->m_dataOffset);
        out += line + entry->m_name + "\n";
    }
    return out;
}

std::vector<std::string> VerifyEntries(const CSfxArchive& archive) {
    std::vector<std::string> problems;
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(archive.GetPath(), CBinaryFile::kReadShared) || !file.Length(length)) {
        problems.push_back("cannot read " + archive.GetPath());
        return problems;
    }
    // File order is the reverse of the reader's order.
    std::vector<const CArchiveEntry*> entries;
    for (const auto& entry : archive.GetEntries()) entries.push_back(entry.get());
    std::reverse(entries.begin(), entries.end());

    uint64_t directorySize = 0;
    for (const CArchiveEntry* entry : entries) directorySize += 16 + entry->m_nameLength;
    const uint64_t directoryStart = length - SFX_TRAILER_SIZE - directorySize;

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
        if (!InflateCounting(file, entry, produced, consumed))
            problems.push_back(Describe(entry) + ": damaged zlib stream");
        else if (produced != entry.m_uncompressedSize)
            problems.push_back(Describe(entry) + ": inflates to " + std::to_string(produced) + " bytes, not " +
                               std::to_string(entry.m_uncompressedSize));
        else if (consumed != entry.m_compressedSize)
            problems.push_back(Describe(entry) + ": its stream is " + std::to_string(consumed) + " bytes, not " +
                               std::to_string(entry.m_compressedSize));
    }
    CheckNames(entries, problems);
    return problems;
}
