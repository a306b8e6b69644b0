/*
 * Judges whether a setup program suits the installer stub that is to start it, and words a
 * mismatch as a sentence; an empty string means no objection. The comparison takes two kinds
 * already recognised. The check after packing recognises both from the finished installer and
 * stops at the first problem.
 */
#include "setup_program.h"

#include "archive/archive_names.h"
#include "common/shown_text.h"
#include "entry_bytes.h"
#include "platform/platform.h"

std::string SetupProgramProblem(const CExecutableKind& stub, const CExecutableKind& setup,
                                const std::string& shown) {
    switch (stub.GetKind()) {
        case CExecutableKind::kWindows:
            if (setup.GetKind() == CExecutableKind::kWindows) return std::string();
            // The system fits here, so the message leaves out the clause about it.
            if (setup.GetKind() == CExecutableKind::kWindowsNotProgram) return shown + " is " + setup.Describe();
            return shown + " is " + setup.Describe() + ", but the installer is for Windows";
        case CExecutableKind::kElf:
            if (setup.GetKind() == CExecutableKind::kScript || setup.IsSameElfMachine(stub))
                return std::string();
            return shown + " is " + setup.Describe() + ", but the installer runs on " + stub.SystemName();
        default: return std::string();
    }
}

bool IsWindowsStub(const std::string& stub) {
    CBinaryFile file;
    uint64_t length = 0;
    if (!file.Open(stub, CBinaryFile::kReadRegular) || !file.Length(length)) return false;
    CExecutableKind kind;
    kind.Recognise(file, length);
    // MZ without a PE header is meant for Windows too: the stub check refuses
    // it in words of its own, rather than --code-page as for a Linux stub.
    return kind.GetKind() == CExecutableKind::kWindows || kind.GetKind() == CExecutableKind::kWindowsNotProgram ||
           kind.GetKind() == CExecutableKind::kMzWithoutPe;
}

namespace {

// What a read that the system refused leaves unjudged, or empty.
std::string ReadBackFailure(const std::string& shown) {
    // Callers clear the last error before recognising: a call that succeeds need not reset it, and
    // an old error would pass for a refused read. End of file is no failure, so a short file is
    // judged by what it holds.
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS || error == ERROR_HANDLE_EOF) return std::string();
    return "cannot read back what was packed of " + shown + ": " + PvErrorText(error);
}

}  // namespace

std::string PackedSetupProblem(CBinaryFile& installer, const std::vector<CArchiveEntry>& entries,
                               const std::vector<PackInput>& inputs, const std::string& stubPath, unsigned codePage) {
    if (entries.empty()) return std::string();
    CExecutableKind stub;
    SetLastError(ERROR_SUCCESS);
    // The bytes before the first entry's data are taken as the stub: with an offset of 90000, the
    // length judged is 90000.
    stub.Recognise(installer, entries.front().m_dataOffset);
    if (!stub.IsProgram()) {
        const std::string failed = ReadBackFailure(ShowName(stubPath));
        if (!failed.empty()) return failed;
        return "the stub program " + ShowName(stubPath) + " changed while it was packed: it is now " + stub.Describe();
    }
    // Entry i must come from input i: the name tested is the entry's, the path shown the input's.
    for (size_t i = 0; i < entries.size() && i < inputs.size(); ++i) {
        if (!IsSetupName(EntryBareName(entries[i].m_name, codePage))) continue;
        const std::string shown = ShowName(inputs[i].path);
        CEntryBytes bytes(installer, entries[i]);
        CExecutableKind setup;
        SetLastError(ERROR_SUCCESS);
        setup.Recognise(bytes, entries[i].m_uncompressedSize);
        // Asked before the kind is used, since a kind recognised from a refused read would be
        // reported as a changed file.
        const std::string failed = ReadBackFailure(shown);
        if (!failed.empty()) return failed;
        const std::string problem = SetupProgramProblem(stub, setup, shown);
        if (!problem.empty()) return shown + " changed while it was packed: " + problem;
    }
    return std::string();
}
