#include "installer_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "archive/archive_entry.h"
#include "archive/archive_names.h"
#include "archive/archive_writer.h"
#include "archive/executable_kind.h"
#include "archive/sfx_format.h"
#include "archive/signed_image.h"
#include "archive_check.h"
#include "block_deflate.h"
#include "entry_names.h"
#include "parallel.h"
#include "progress.h"
#include "setup_program.h"
#include "common/binary_file.h"
#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/platform.h"
#include "platform/safe_files.h"

namespace {

const uint32_t kChunk = 1 << 16;

// The system's reason for the last failed call, after a colon.
std::string Reason() { return ": " + PvErrorText(GetLastError()); }

// The words for what stopped the archive's writer.
std::string WriteFailureText(const CArchiveWriter& out) {
    if (out.Failure() == ArchiveWriteFailure::kTooLarge)
        return "the installer would reach 4 GiB; its offsets are 32-bit";
    return "cannot write the output" + Reason();
}

// A file whose size as reported does not tell what it holds (those of /proc
// report 0 bytes, those of /sys 4096, whatever they hold) is read short or
// long, as a file that changed is; it is told apart by a size that still
// reads as it did when the file was opened.
std::string ChangedWhilePacked(CBinaryFile& file, uint64_t lengthAtOpen, const std::string& path) {
    uint64_t length = 0;
    if (file.Length(length) && length == lengthAtOpen)
        return ShowName(path) + " has no size known in advance (as files of /proc and /sys have none): copy it to a "
                                "plain file and pack the copy";
    return ShowName(path) + " changed while it was packed";
}

// What a read of an input that fell short says: the system refused the read,
// or the file ended early (see ChangedWhilePacked).
std::string ReadFailure(CBinaryFile& file, uint64_t lengthAtOpen, const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF) return ChangedWhilePacked(file, lengthAtOpen, path);
    return ShowName(path) + ": cannot be read" + Reason();
}

// Clears the bytes of [start, start + size) that fall into the chunk at `offset`.
void ClearInChunk(unsigned char* chunk, uint64_t offset, uint32_t got, uint64_t start, uint32_t size) {
    for (uint64_t at = start; at < start + size; ++at)
        if (at >= offset && at < offset + got) chunk[at - offset] = 0;
}

bool CopyStub(const std::string& stub, CArchiveWriter& out, std::vector<unsigned char>& buffer, std::string& error) {
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(stub, CBinaryFile::kReadRegular) || !file.Length(length)) {
        error = "cannot read the stub program " + ShowName(stub) + Reason();
        return false;
    }
    // A signature covers the program alone and would be broken by the archive
    // anyway; the installer must be signed as a whole.
    CSignedImage image;
    const bool isPe = image.FindFields(file, length);
    if (isPe && image.HasCertificateEntry()) {
        error = "the stub program " + ShowName(stub) + " is signed: sign the installer after packing, with an unsigned stub";
        return false;
    }
    if (!file.Seek(0)) {
        error = "cannot read the stub program " + ShowName(stub) + Reason();
        return false;
    }
    for (uint64_t offset = 0;;) {
        uint32_t got = 0;
        if (!file.Read(buffer.data(), kChunk, got)) {
            error = "cannot read the stub program " + ShowName(stub) + Reason();
            return false;
        }
        if (got == 0) return true;
        // Signing rewrites the checksum; the installer reads the file with it
        // zero, so it is zero from the start.
        if (isPe) ClearInChunk(buffer.data(), offset, got, image.GetChecksumOffset(), 4);
        offset += got;
        if (!out.Write(buffer.data(), got)) {
            error = WriteFailureText(out);
            return false;
        }
    }
}

// Reads the inputs block by block, in file order, and remembers the end of
// each block as the next one's dictionary.
class BlockReader {
public:
    explicit BlockReader(const std::vector<PackInput>& inputs) : m_inputs(inputs) {}

    struct Block {
        size_t entry = 0;
        bool first = false;
        std::vector<unsigned char> buffer;  // dictionary, then the block's data
        DeflateBlock job;
    };

    bool Done() const { return m_next >= m_inputs.size(); }

    // The next block of the current input, opening the next input first when
    // the current one is finished.
    bool Next(Block& block, std::string& error) {
        const PackInput& input = m_inputs[m_next];
        block.entry = m_next;
        block.first = !m_file.IsOpen();
        if (block.first) {
            uint64_t length = 0;
            if (!m_file.Open(input.path, CBinaryFile::kReadRegular) || !m_file.Length(length)) {
                error = "cannot read " + ShowName(input.path) + Reason();
                return false;
            }
            if (length >= SFX_FILE_SIZE_LIMIT) {
                error = ShowName(input.path) + " is 4 GiB or larger";
                return false;
            }
            m_length = m_remaining = length;
            m_dictionary.clear();
        }
        const size_t size = m_remaining < kPackBlockSize ? static_cast<size_t>(m_remaining) : kPackBlockSize;
        block.buffer.resize(m_dictionary.size() + size);
        std::copy(m_dictionary.begin(), m_dictionary.end(), block.buffer.begin());
        unsigned char* data = block.buffer.data() + m_dictionary.size();
        SetLastError(ERROR_SUCCESS);
        if (size && !m_file.ReadExact(data, static_cast<uint32_t>(size))) {
            error = ReadFailure(m_file, m_length, input.path);
            return false;
        }
        m_remaining -= size;
        // Field by field: the compressed buffer keeps its room from the last use.
        block.job.ok = false;
        block.job.adler = 0;
        block.job.dictionary = block.buffer.data();
        block.job.dictionarySize = m_dictionary.size();
        block.job.data = data;
        block.job.size = size;
        block.job.last = m_remaining == 0;
        if (!block.job.last) {
            const size_t keep = size < kPackDictionarySize ? size : kPackDictionarySize;
            m_dictionary.assign(data + size - keep, data + size);
            return true;
        }
        // The length was taken when the file was opened: a file that grew since
        // would be packed cut short.
        unsigned char probe;
        uint32_t got = 0;
        if (!m_file.Read(&probe, 1, got)) {
            error = ReadFailure(m_file, m_length, input.path);
            return false;
        }
        if (got != 0) {
            error = ChangedWhilePacked(m_file, m_length, input.path);
            return false;
        }
        m_file.Close();
        ++m_next;
        return true;
    }

private:
    const std::vector<PackInput>& m_inputs;
    size_t m_next = 0;
    CBinaryFile m_file;
    uint64_t m_length = 0;  // of the current input, as it was opened
    uint64_t m_remaining = 0;
    std::vector<unsigned char> m_dictionary;
};

// Hands the compressed blocks to the archive's writer in file order, one
// entry's stream from its first block to its last, with the combined Adler-32.
class StreamAssembler {
public:
    StreamAssembler(CArchiveWriter& out, const CBlockCompressor& compressor, const std::vector<PackInput>& inputs)
        : m_out(out), m_inputs(inputs), m_level(compressor.Level()) {}

    bool Add(const BlockReader::Block& block, std::string& error) {
        if (block.first) {
            m_adler = adler32(0L, Z_NULL, 0);
            m_length = 0;
            if (!m_out.BeginEntry(m_inputs[block.entry].storedName, m_level)) return Failed(error);
        }
        if (!m_out.WriteEntryData(block.job.compressed.data(), block.job.compressed.size())) return Failed(error);
        m_adler = adler32_combine(m_adler, block.job.adler, static_cast<z_off_t>(block.job.size));
        m_length += block.job.size;
        if (block.job.last && !m_out.EndEntry(m_length, static_cast<uint32_t>(m_adler))) return Failed(error);
        return true;
    }

private:
    bool Failed(std::string& error) const {
        error = WriteFailureText(m_out);
        return false;
    }

    CArchiveWriter& m_out;
    const std::vector<PackInput>& m_inputs;
    const int m_level;
    uLong m_adler = 0;
    uint64_t m_length = 0;
};

// The bytes to pack, as the inputs are now; what changes is found as they
// are read.
uint64_t TotalSize(const std::vector<PackInput>& inputs) {
    uint64_t total = 0;
    for (const PackInput& input : inputs) {
        CBinaryFile file;
        uint64_t length = 0;
        if (file.Open(input.path, CBinaryFile::kReadRegular) && file.Length(length)) total += length;
    }
    return total;
}

// Every input as one zlib stream, in order. Blocks are read and written in
// order on this thread and compressed on the workers in between; memory stays
// bounded by the blocks in flight whatever the size of the files.
bool DeflateInputs(const PackOptions& options, const std::vector<PackInput>& inputs, CArchiveWriter& out,
                   std::string& error) {
    const unsigned jobs = options.jobs ? options.jobs : 1;
    std::vector<std::unique_ptr<CBlockCompressor>> compressors;
    for (unsigned i = 0; i < jobs; ++i)
        compressors.push_back(options.best ? MakeBestCompressor() : MakeZlibCompressor(options.level));
    // A few blocks per thread keep every thread busy while the oldest block
    // is still being compressed; past 64 blocks (about 128 MiB in flight)
    // the window stops growing.
    const size_t window = std::max<size_t>(jobs + 1, std::min<size_t>(jobs * size_t(4), 64));
    std::vector<BlockReader::Block> slots(window);
    BlockReader reader(inputs);
    StreamAssembler assembler(out, *compressors[0], inputs);
    CProgress progress(options.progress ? stderr : nullptr, "packing", options.progress ? TotalSize(inputs) : 0);
    const bool done = RunPipeline(
        jobs, window,
        [&](size_t slot) {
            if (reader.Done()) return 0;
            return reader.Next(slots[slot], error) ? 1 : -1;
        },
        [&](size_t slot, unsigned worker) { compressors[worker]->Compress(slots[slot].job); },
        [&](size_t slot) {
            if (!slots[slot].job.ok) {
                error = "cannot compress " + ShowName(inputs[slots[slot].entry].path);
                return false;
            }
            if (!assembler.Add(slots[slot], error)) return false;
            // Here, on the thread that writes: in the archive's order, and
            // never a line torn by another thread.
            progress.Add(slots[slot].job.size);
            return true;
        });
    if (done) progress.Finish();
    return done;
}

bool WriteAll(const PackOptions& options, const std::vector<PackInput>& inputs, CBinaryFile& file, std::string& error) {
    CArchiveWriter out(file);
    std::vector<unsigned char> buffer(kChunk);
    if (!CopyStub(options.stub, out, buffer, error) || !DeflateInputs(options, inputs, out, error)) return false;
    if (!out.Finish()) {
        error = WriteFailureText(out);
        return false;
    }
    error = PackedSetupProblem(file, out.Entries(), inputs, options.stub, options.nameCodePage);
    return error.empty();
}

}  // namespace

std::string StoredNameFor(const std::string& path, bool keepPaths) {
    if (keepPaths) {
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

namespace {

// The part of `path` that gives the stored name.
std::string NamedPart(const std::string& path, bool keepPaths) {
    if (keepPaths) return path;
    const size_t last = MbFindLastAcp(path, PV_PATH_SEPARATOR);
    return last == std::string::npos ? path : path.substr(last + 1);
}

void CheckOneInput(const PackInput& input, bool keepPaths, std::vector<std::string>& problems) {
    const std::string shown = ShowName(input.path);
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(input.path, CBinaryFile::kReadRegular) || !file.Length(length))
        problems.push_back(shown + ": cannot be read as a file" + Reason());
    else if (length >= SFX_FILE_SIZE_LIMIT)
        problems.push_back(shown + ": 4 GiB or larger");
    // Where the backslash is no separator, it would still split the stored
    // name, and the file would be unpacked under another name.
    if (PV_PATH_SEPARATOR != '\\' &&
        MbFindFirstOf(SystemCodePage(), NamedPart(input.path, keepPaths), "\\") != std::string::npos)
        problems.push_back(shown + ": a backslash in its name, which the installer takes for a folder separator");
}

// A problem the archive's name check found, in the packer's words.
std::string NameProblemText(const EntryNameProblem& problem, const std::vector<PackInput>& inputs,
                            unsigned codePage) {
    const PackInput& input = inputs[problem.index];
    const std::string shown = ShowName(input.path);
    const std::string bare = EntryBareName(input.storedName, codePage);
    const std::string shownBare = ShowStoredName(bare, codePage);
    switch (problem.kind) {
        case EntryNameProblem::Kind::kStoredNameTooLong:
            return shown + ": stored name longer than " + std::to_string(SFX_MAX_NAME_LENGTH) + " bytes";
        case EntryNameProblem::Kind::kFault:
            if (problem.fault == EntryNameFault::kNotAFileName)
                return shown + ": \"" + shownBare + "\" is not a plain file name";
            return shown + ": \"" + shownBare + "\" " + NameFaultReason(problem.fault, shownBare);
        case EntryNameProblem::Kind::kFileNameTooLong:
            return shown + ": file name longer than " + std::to_string(SFX_MAX_FILE_NAME_BYTES) +
                   " bytes, more than file systems take";
        case EntryNameProblem::Kind::kSameName:
            return shown + ": same file name as " + ShowName(inputs[problem.other].path) +
                   " (letter case aside); one would overwrite the other";
        case EntryNameProblem::Kind::kShortNameAlias:
            return shown + ": \"" + shownBare + "\" has the shape of a short (8.3) name, and " +
                   ShowName(inputs[problem.other].path) +
                   " is not 8.3: where Windows makes short names, both may be one file";
        case EntryNameProblem::Kind::kNoSetup:
            break;
    }
    return std::string("no ") + SFX_SETUP_NAME + " among the files: the installer runs it";
}

// The stub is judged as verify judges the installer's first bytes, before
// any input is read: a text or an installer in front of the archive makes an
// installer that cannot run, and only the whole installer can be signed.
void CheckStub(const std::string& stub, std::vector<std::string>& problems, CExecutableKind& kind) {
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(stub, CBinaryFile::kReadRegular) || !file.Length(length)) {
        problems.push_back("cannot read the stub program " + ShowName(stub) + Reason());
        return;
    }
    CheckStubProgram(file, length, "the stub program " + ShowName(stub), problems, kind);
    CSignedImage image;
    if (image.FindFields(file, length) && image.HasCertificateEntry())
        problems.push_back("the stub program " + ShowName(stub) +
                           " is signed: sign the installer after packing, with an unsigned stub");
}

// A setup.exe the installer cannot start where it runs makes an installer
// that unpacks everything and then fails.
void CheckSetupInput(const PackInput& input, const CExecutableKind& stub, unsigned codePage,
                     std::vector<std::string>& problems) {
    if (!stub.IsProgram() || !IsSetupName(EntryBareName(input.storedName, codePage))) return;
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(input.path, CBinaryFile::kReadRegular) || !file.Length(length)) return;  // said by CheckOneInput
    CExecutableKind setup;
    SetLastError(ERROR_SUCCESS);
    setup.Recognise(file, length);
    const DWORD error = GetLastError();
    if (error != ERROR_SUCCESS && error != ERROR_HANDLE_EOF) {
        problems.push_back(ShowName(input.path) + ": cannot be read: " + PvErrorText(error));
        return;
    }
    const std::string problem = SetupProgramProblem(stub, setup, ShowName(input.path));
    if (!problem.empty()) problems.push_back(problem);
}

// Writing the output over one of the files read would destroy it.
void CheckOutputIsNoInput(const PackOptions& options, const std::vector<PackInput>& inputs,
                          std::vector<std::string>& problems) {
    // A file that is there but cannot be told by its identity could be any
    // of them.
    auto identify = [&](const std::string& path, PvFileId& id) {
        if (PvGetFileId(path.c_str(), &id)) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            problems.push_back("cannot tell whether " + ShowName(options.output) + " is one of the files read: " +
                               ShowName(path) + Reason());
        return false;
    };
    PvFileId output;
    if (!identify(options.output, output)) return;  // a new file
    // The finished installer is renamed over the output: a device or a pipe
    // named there (a slip such as -o /dev/null) would be replaced by a file.
    HANDLE existing = PvOpenRegularFile(options.output.c_str());
    if (existing != INVALID_HANDLE_VALUE)
        CloseHandle(existing);
    else if (GetLastError() == ERROR_BAD_FILE_TYPE)
        problems.push_back(ShowName(options.output) +
                           ": the output is no plain file (a device or a pipe), which the installer would replace");
    PvFileId id;
    if (identify(options.stub, id) && id == output)
        problems.push_back(ShowName(options.output) + ": the output is the stub program " + ShowName(options.stub));
    for (const PackInput& input : inputs)
        if (identify(input.path, id) && id == output)
            problems.push_back(ShowName(options.output) + ": the output is the input " + ShowName(input.path));
}

}  // namespace

std::vector<std::string> CheckPackInputs(const PackOptions& options, const std::vector<PackInput>& inputs,
                                         bool keepPaths) {
    std::vector<std::string> problems;
    CExecutableKind stub;
    CheckStub(options.stub, problems, stub);
    if (inputs.empty()) problems.push_back("no files to pack");
    std::vector<std::string> storedNames;
    for (const PackInput& input : inputs) storedNames.push_back(input.storedName);
    const std::vector<EntryNameProblem> nameProblems = CheckEntryNames(storedNames, options.nameCodePage);
    // Each input's own problems together, as the files are listed; then those
    // between names.
    size_t next = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        CheckOneInput(inputs[i], keepPaths, problems);
        CheckSetupInput(inputs[i], stub, options.nameCodePage, problems);
        for (; next < nameProblems.size() && nameProblems[next].index == i &&
               nameProblems[next].kind != EntryNameProblem::Kind::kSameName &&
               nameProblems[next].kind != EntryNameProblem::Kind::kShortNameAlias &&
               nameProblems[next].kind != EntryNameProblem::Kind::kNoSetup;
             ++next)
            problems.push_back(NameProblemText(nameProblems[next], inputs, options.nameCodePage));
    }
    for (; next < nameProblems.size(); ++next) problems.push_back(NameProblemText(nameProblems[next], inputs, options.nameCodePage));
    CheckOutputIsNoInput(options, inputs, problems);
    return problems;
}

bool WriteInstaller(const PackOptions& options, const std::vector<PackInput>& inputs, std::string& error) {
    std::string temporary;
    HANDLE handle = PvCreateTemporaryBeside(options.output.c_str(), temporary);
    if (handle == INVALID_HANDLE_VALUE) {
        error = "cannot create a temporary file beside " + ShowName(options.output) + Reason();
        return false;
    }
    CBinaryFile file;
    file.Attach(handle);
    if (!WriteAll(options, inputs, file, error)) {
        PvDiscardTemporary(file.Detach(), temporary.c_str());
        return false;
    }
    if (!PvCommitTemporary(file.Detach(), temporary.c_str(), options.output.c_str())) {
        error = "cannot move the finished installer to " + ShowName(options.output) + Reason();
        return false;
    }
    return true;
}
