/*
 * Builds an installer as one file: the stub program, one zlib stream for each input, a directory
 * of offsets, sizes and names, and a trailer ending in a CRC. WriteInstaller sends all of it
 * through one CrcWriter into a temporary file, which replaces the output only once it is complete.
 * StoredNameFor and CheckPackInputs belong before that step: they choose the names and list what
 * is wrong with the inputs, and WriteInstaller does not call them itself. Offsets and sizes are
 * stored in 32 bits, so inputs and the result must stay below 4 GiB.
 */
#include "archive_writer.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "archive/sfx_format.h"
#include "common/binary_file.h"
#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/platform.h"

namespace {

const uint64_t kFourGiB = 0x100000000ULL;
const uint32_t kChunk = 1 << 16;

// Characters Windows does not allow in a file name, besides the backslash
// that separates the parts of a stored name.
const char kForbiddenNameChars[] = "/:*?\"<>|";

// Expects the bare name, without directories. Bytes are compared as unsigned so that those from
// 0x80 up do not look negative and pass for control characters. The search goes by code page,
// because in some double-byte encodings the second byte of a character can equal '|'.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20) return false;
    return MbFindFirstOf(SystemCodePage(), name, kForbiddenNameChars) == std::string::npos;
}

// Everything written to the installer goes through here, so the trailer's
// CRC covers exactly the bytes of the file.
class CrcWriter {
public:
    explicit CrcWriter(CBinaryFile& file) : m_file(file) {}
    bool Write(const void* data, uint32_t size) {
        // Checksum and offset advance even when the write fails. That does no harm because the
        // callers give up the whole installer on a false result.
        m_crc = crc32(m_crc, static_cast<const Bytef*>(data), size);
        m_offset += size;
        return m_file.Write(data, size);
    }
    bool WriteLe32(uint32_t value) {
        unsigned char bytes[4];
        ::WriteLe32(bytes, value);
        return Write(bytes, 4);
    }
    uint64_t Offset() const { return m_offset; }
    uint32_t Crc() const { return static_cast<uint32_t>(m_crc); }

private:
    CBinaryFile& m_file;
    uLong m_crc = crc32(0L, Z_NULL, 0);
    uint64_t m_offset = 0;
};

// Filled in by DeflateFile and kept until WriteDirectory, since the sizes are known only after a
// stream is written and the directory comes after all streams.
struct WrittenEntry {
    uint32_t dataOffset = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// Must run first, so that the stub's own header stands at offset 0 and the system can start the
// finished file. `buffer` must hold at least kChunk bytes.
bool CopyStub(const std::string& stub, CrcWriter& out, std::vector<unsigned char>& buffer, std::string& error) {
    CBinaryFile file;
    if (!file.Open(stub, CBinaryFile::kReadShared)) {
        error = "cannot read the stub program " + stub;
        return false;
    }
    for (;;) {
        uint32_t got = 0;
        if (!file.Read(buffer.data(), kChunk, got)) {
            error = "cannot read the stub program " + stub;
            return false;
        }
        if (got == 0) return true;
        if (!out.Write(buffer.data(), got)) {
            error = "cannot write the output";
            return false;
        }
    }
}

// One zlib stream of the whole file, written straight to the output.
bool DeflateFile(const PackInput& input, int level, CrcWriter& out, WrittenEntry& entry, std::string& error) {
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(input.path, CBinaryFile::kReadShared) || !file.Length(length)) {
        error = "cannot read " + input.path;
        return false;
    }
    if (length >= kFourGiB) {
        error = input.path + " is 4 GiB or larger";
        return false;
    }
    std::vector<unsigned char> in(kChunk), compressed(kChunk);
    z_stream stream = {};
    if (deflateInit(&stream, level) != Z_OK) {
        error = "cannot start the compressor";
        return false;
    }
    // Taken before any compressed byte is written, so it is where this stream begins.
    entry.dataOffset = static_cast<uint32_t>(out.Offset());
    uint64_t read = 0, written = 0;
    int flush = Z_NO_FLUSH;
    bool ok = true;
    // Failures leave this loop through `ok` instead of returning, so that deflateEnd below always
    // frees the compressor.
    while (ok) {
        uint32_t got = 0;
        // Reads only when zlib has used up the last chunk; a full output buffer can leave input
        // over for another round. An empty read switches to Z_FINISH, and from then on the loop
        // only drains output. An empty file takes that path at once and still gets a valid,
        // non-empty zlib stream.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            if (!file.Read(in.data(), kChunk, got)) {
                error = "cannot read " + input.path;
                ok = false;
                break;
            }
            read += got;
            stream.next_in = in.data();
            stream.avail_in = got;
            if (got == 0) flush = Z_FINISH;
        }
        stream.next_out = compressed.data();
        stream.avail_out = kChunk;
        int result = deflate(&stream, flush);
        uint32_t produced = kChunk - stream.avail_out;
        if (produced && !out.Write(compressed.data(), produced)) {
            error = "cannot write the output";
            ok = false;
        }
        written += produced;
        if (result == Z_STREAM_END) break;
    }
    deflateEnd(&stream);
    if (!ok) return false;
    // The length was checked against 4 GiB when the file was opened; a different count means it
    // grew or shrank since. Equality also guarantees that `read` fits the 32-bit field below.
    if (read != length) {
        error = input.path + " changed while it was packed";
        return false;
    }
    entry.uncompressedSize = static_cast<uint32_t>(read);
    // May lose high bits for a huge stream, but WriteAll rejects an offset of 4 GiB or more right
    // after this call, before the value is used.
    entry.compressedSize = static_cast<uint32_t>(written);
    return true;
}

bool WriteDirectory(const std::vector<PackInput>& inputs, const std::vector<WrittenEntry>& entries, CrcWriter& out) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].storedName;
        // The name's length follows the name, so a reader can step through the records backwards
        // from the trailer. A record for "setup.exe" takes 12 + 9 + 4 = 25 bytes.
        if (!out.WriteLe32(entries[i].dataOffset) || !out.WriteLe32(entries[i].uncompressedSize) ||
            !out.WriteLe32(entries[i].compressedSize) ||
            !out.Write(name.data(), static_cast<uint32_t>(name.size())) ||
            !out.WriteLe32(static_cast<uint32_t>(name.size())))
            return false;
    }
    if (!out.WriteLe32(static_cast<uint32_t>(inputs.size())) || !out.WriteLe32(SFX_FORMAT_VERSION) ||
        !out.Write(SFX_SIGNATURE, sizeof SFX_SIGNATURE))
        return false;
    // The argument is evaluated before the write, so the CRC covers every byte in front of it but
    // not itself.
    return out.WriteLe32(out.Crc());
}

void ShowProgress(const PackOptions& options, size_t done, size_t total, const std::string& name) {
    if (!options.progress) return;
    // Returns to the start of the line and erases it, so that a shorter name leaves nothing of a
    // longer one behind.
    std::fprintf(stderr, "\r\033[Kpacking %zu/%zu %s", done, total, name.c_str());
    if (done == total) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

bool WriteAll(const PackOptions& options, const std::vector<PackInput>& inputs, CBinaryFile& file, std::string& error) {
    CrcWriter out(file);
    std::vector<unsigned char> buffer(kChunk);
    if (!CopyStub(options.stub, out, buffer, error)) return false;
    std::vector<WrittenEntry> entries(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        ShowProgress(options, i, inputs.size(), inputs[i].storedName);
        if (!DeflateFile(inputs[i], options.level, out, entries[i], error)) return false;
        if (out.Offset() >= kFourGiB) {
            error = "the installer would reach 4 GiB; its offsets are 32-bit";
            return false;
        }
    }
    ShowProgress(options, inputs.size(), inputs.size(), "");
    // The directory's size is worked out before it is written, so an installer that would pass the
    // limit only through its directory is refused too.
    uint64_t directorySize = SFX_TRAILER_SIZE;
    for (const PackInput& input : inputs) directorySize += SFX_RECORD_FIXED_SIZE + input.storedName.size();
    if (out.Offset() + directorySize >= kFourGiB) {
        error = "the installer would reach 4 GiB; its offsets are 32-bit";
        return false;
    }
    if (!WriteDirectory(inputs, entries, out)) {
        error = "cannot write the output";
        return false;
    }
    return true;
}

}  // namespace

std::string StoredNameFor(const std::string& path, bool keepPaths) {
    if (keepPaths) {
        // The directories stay, joined by backslashes whatever the platform's separator:
        // "docs/readme.txt" becomes "docs\readme.txt". Without `keepPaths` it becomes
        // "readme.txt".
        std::string name = path;
        for (char& c : name)
            if (c == PV_PATH_SEPARATOR) c = '\\';
        return name;
    }
    std::string name = path;
    size_t last = MbFindLastAcp(name, PV_PATH_SEPARATOR);
    if (last != std::string::npos) name = name.substr(last + 1);
    return EntryBareName(name);
}

std::vector<std::string> CheckPackInputs(const std::vector<PackInput>& inputs) {
    std::vector<std::string> problems;
    if (inputs.empty()) problems.push_back("no files to pack");
    bool hasSetup = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const PackInput& input = inputs[i];
        const std::string bare = EntryBareName(input.storedName);
        CBinaryFile file;
        uint64_t length = 0;
        if (!file.Open(input.path, CBinaryFile::kReadShared) || !file.Length(length))
            problems.push_back(input.path + ": cannot be read as a file");
        else if (length >= kFourGiB)
            problems.push_back(input.path + ": 4 GiB or larger");
        if (input.storedName.size() > SFX_MAX_NAME_LENGTH)
            problems.push_back(input.path + ": stored name longer than 260 bytes");
        if (!IsPlainName(bare))
            problems.push_back(input.path + ": \"" + bare + "\" is not a plain file name");
        // Compares with earlier inputs only, so each clashing pair is reported once, at the later
        // file. Bare names are compared, so "a\x.txt" and "b\x.txt" clash although their stored
        // names differ.
        for (size_t j = 0; j < i; ++j)
            if (MbEqualNoCaseAcp(bare, EntryBareName(inputs[j].storedName)))
                problems.push_back(input.path + ": same file name as " + inputs[j].path +
                                   " (letter case aside); one would overwrite the other");
        if (MbEqualNoCaseAcp(bare, "setup.exe")) hasSetup = true;
    }
    if (!inputs.empty() && !hasSetup) problems.push_back("no setup.exe among the files: the installer runs it");
    return problems;
}

bool WriteInstaller(const PackOptions& options, const std::vector<PackInput>& inputs, std::string& error) {
    // Stands beside the output so that the final move stays within one directory, and carries the
    // process id so that two runs for the same output do not share a file.
    const std::string temporary = options.output + ".partial-" + std::to_string(GetCurrentProcessId());
    CBinaryFile file;
    if (!file.Open(temporary, CBinaryFile::kCreateWrite)) {
        error = "cannot create " + temporary;
        return false;
    }
    bool ok = WriteAll(options, inputs, file, error);
    // Closed before the move or the deletion, since Windows can refuse either while the file is
    // open.
    file.Close();
    if (ok && !MoveFileExA(temporary.c_str(), options.output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "cannot move the finished installer to " + options.output;
        ok = false;
    }
    if (!ok) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    PvMarkExecutable(options.output.c_str());
    return true;
}
