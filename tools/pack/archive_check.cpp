/*
 * Lists an archive's entries as text or JSON, and verifies an installer by gathering problems as
 * sentences instead of stopping at the first. VerifyEntries inflates the streams in file order and
 * notes those that match their stated sizes. It then identifies the stub in front of them, tests a
 * setup program among the good streams against that stub, and checks the names last. The setup
 * test needs both the stub's kind and a stream known to inflate, hence the order. Read errors
 * arrive through the last-error value, which is cleared before each read judged by it.
 */
#include "archive_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_names.h"
#include "archive/archive_streams.h"
#include "archive/executable_kind.h"
#include "archive/signed_image.h"
#include "common/binary_file.h"
#include "entry_bytes.h"
#include "entry_names.h"
#include "progress.h"
#include "setup_program.h"
#include "platform/safe_files.h"
#include "platform/text.h"

namespace {

std::string DescribeEntry(const CArchiveEntry& entry, unsigned codePage) {
    return "entry \"" + ShowStoredName(entry.m_name, codePage) + "\"";
}

// The archive's name check, in verify's words; `entries` in file order.
void CheckNames(const std::vector<const CArchiveEntry*>& entries, unsigned codePage,
                std::vector<std::string>& problems) {
    const auto Describe = [codePage](const CArchiveEntry& entry) { return DescribeEntry(entry, codePage); };
    std::vector<std::string> storedNames;
    // Built in the order of `entries`, so the `index` and `other` of a reported problem pick the
    // right entry from that vector. Filtering or sorting here would put the blame on the wrong
    // names.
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
                // This fault gets its own sentence without the bare name; the other faults quote
                // the bare name and take their reason from NameFaultReason.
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
                // The entry at `index` is the one complained of, and `other` is the one it clashes
                // with, so the message names both.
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

// A setup.exe the installer could not start where it runs; judged on the
// unpacked bytes, read through the stream.
void CheckSetupEntry(CBinaryFile& file, const CArchiveEntry& entry, const CExecutableKind& stub, unsigned codePage,
                     std::vector<std::string>& problems) {
    // Without a recognised stub there is nothing to compare the setup program with, and
    // CheckStubProgram has already added a problem for that case.
    if (!stub.IsProgram() || !IsSetupName(EntryBareName(entry.m_name, codePage))) return;
    CEntryBytes bytes(file, entry);
    CExecutableKind setup;
    // Recognise's result does not tell a failed read from unfamiliar bytes. The last error does,
    // but only if a value left by an earlier call is cleared first.
    SetLastError(ERROR_SUCCESS);
    setup.Recognise(bytes, entry.m_uncompressedSize);
    const DWORD error = GetLastError();
    // Reaching the end of the data is no failure: a very short setup.exe is still judged on the
    // bytes it has. Any other error ends the check here, so that an unreadable entry is not also
    // called the wrong kind of program.
    if (error != ERROR_SUCCESS && error != ERROR_HANDLE_EOF) {
        problems.push_back(DescribeEntry(entry, codePage) + ": cannot be read: " + PvErrorText(error));
        return;
    }
    const std::string problem = SetupProgramProblem(stub, setup, "\"" + ShowStoredName(entry.m_name, codePage) + "\"");
    if (!problem.empty()) problems.push_back(problem);
}

}  // namespace

void CheckStubProgram(CBinaryFile& file, uint64_t size, const std::string& where, std::vector<std::string>& problems,
                      CExecutableKind& kind) {
    // A read the system refused says nothing of what the file is.
    auto readFailed = [&] {
        // Returns true only when it has added a problem. Success and end of file count as "no read
        // error", which leaves the caller to judge the bytes themselves.
        const DWORD error = GetLastError();
        if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF) return false;
        problems.push_back("cannot read " + where + ": " + PvErrorText(error));
        return true;
    };
    SetLastError(ERROR_SUCCESS);
    kind.Recognise(file, size);
    // When the read itself failed, only that is reported. Otherwise the wrong kind is reported and
    // the signature test below still runs, so one file can yield both problems.
    if (!kind.IsProgram()) {
        if (readFailed()) return;
        problems.push_back(where + (kind.GetKind() == CExecutableKind::kWindowsNotProgram
                                        ? " is " + kind.Describe()
                                        : std::string(" is neither a Windows nor a Linux program")));
    }
    // An installer used as the stub: its own archive would be dead weight
    // that no installer ever reads.
    unsigned char signature[sizeof SFX_SIGNATURE];
    // Too short to hold a trailer, so it cannot carry an archive. The test also keeps the unsigned
    // subtraction below from wrapping round to a huge offset.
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
    // A code page of 0 means none was given. A name that does not convert falls through to the
    // plain form, so the entry still appears in the list.
    if (codePage != 0 && PvConvertText(codePage, CP_UTF8, storedName, utf8))
        return JsonField("name", utf8, storedName);
    return JsonField("name", storedName);
}

std::string ListEntries(const CSfxArchive& archive, bool json, unsigned codePage) {
    std::string out;
    // Holds only the numbers, whose length is bounded: the JSON form needs at most 59 characters
    // of text, three numbers of 10 digits and the terminator, 90 bytes in all. Names can be longer
    // and are therefore appended to the string outside this buffer.
    char line[128];
    if (json) {
        out = "{" + JsonField("path", archive.GetPath()) + ", \"entries\": [";
        bool first = true;
        for (const auto& entry : archive.GetEntries()) {
            std::snprintf(line, sizeof line, ", \"uncompressedSize\": %u, \"compressedSize\": %u, \"dataOffset\": %u}",
                          entry->m_uncompressedSize, entry->m_compressedSize, entry->m_dataOffset);
            // The comma goes in front of each entry but the first, so none trails after the last,
            // and an archive without entries still gives a valid empty array.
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

std::vector<std::string> VerifyEntries(CSfxArchive& archive, unsigned codePage, bool showProgress) {
    const auto Describe = [codePage](const CArchiveEntry& entry) { return DescribeEntry(entry, codePage); };
    std::vector<std::string> problems;
    CArchiveStreams streams(archive);
    CBinaryFile& file = streams.File();
    const std::vector<const CArchiveEntry*>& entries = streams.InFileOrder();
    const uint64_t directoryStart = streams.DirectoryStart();
    std::vector<const CArchiveEntry*> sound;  // whose streams inflate as stored
    CProgress progress(showProgress ? stderr : nullptr, "checking", archive.GetTotalUncompressedSize());

    for (size_t i = 0; i < entries.size(); ++i) {
        const CArchiveEntry& entry = *entries[i];
        // Widened before adding, since the sum of a 32-bit offset and size may not fit in 32 bits.
        const uint64_t end = uint64_t(entry.m_dataOffset) + entry.m_compressedSize;
        // A stream must end where the next begins, and the last one where the directory begins.
        // With offset 1000 and compressed size 500, the next offset must be 1500; 1600 means a gap
        // and 1400 an overlap. Either is reported, yet the stream is still inflated below.
        const uint64_t expectedEnd = i + 1 < entries.size() ? entries[i + 1]->m_dataOffset : directoryStart;
        if (end != expectedEnd)
            problems.push_back(Describe(entry) + ": its stream ends at " + std::to_string(end) + ", the next part starts at " +
                               std::to_string(expectedEnd));
        // Such a stream is not inflated, because its input would include directory bytes. It also
        // stays out of `sound`, so its contents are not examined later.
        if (end > directoryStart) {
            problems.push_back(Describe(entry) + ": its stream reaches into the directory");
            continue;
        }
        uint64_t produced = 0, consumed = 0;
        switch (streams.Inflate(entry, produced, consumed, [&](uint64_t given) { progress.Add(given); })) {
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
                // Both sizes must match before the contents are used for the setup test. When both
                // are wrong, only the unpacked size is reported: a stream stated as 100 bytes that
                // gives 90 yields one message, whatever it consumed.
                if (produced == entry.m_uncompressedSize && consumed == entry.m_compressedSize) sound.push_back(&entry);
                if (produced != entry.m_uncompressedSize)
                    problems.push_back(Describe(entry) + ": inflates to " + std::to_string(produced) +
                                       " bytes, not " + std::to_string(entry.m_uncompressedSize));
                else if (consumed != entry.m_compressedSize)
                    problems.push_back(Describe(entry) + ": its stream is " + std::to_string(consumed) +
                                       " bytes, not " + std::to_string(entry.m_compressedSize));
                break;
        }
    }
    progress.Finish();
    if (!entries.empty()) {
        // The bytes in front of the first stream, which the installer runs.
        const uint64_t stubSize = std::min<uint64_t>(entries.front()->m_dataOffset, directoryStart);
        CExecutableKind stub;
        CheckStubProgram(file, stubSize, "the stub program (the first " + std::to_string(stubSize) + " bytes)", problems,
                         stub);
        // Runs after CheckStubProgram, which fills in `stub`. Damaged entries are left out, as
        // they already have a problem of their own.
        for (const CArchiveEntry* entry : sound) CheckSetupEntry(file, *entry, stub, codePage, problems);
    }
    CheckNames(entries, codePage, problems);
    return problems;
}

bool HasSignature(CSfxArchive& archive) {
    uint64_t length = 0;
    CSignedImage image;
    // A length that cannot be read also gives false, so false does not prove that the file is
    // unsigned.
    return archive.GetFile().Length(length) && image.Find(archive.GetFile(), length);
}
