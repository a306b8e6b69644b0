#include "setup_program.h"

std::string SetupProgramProblem(const CExecutableKind& stub, const CExecutableKind& setup,
                                const std::string& shown) {
    switch (stub.GetKind()) {
        case CExecutableKind::kWindows:
            if (setup.GetKind() == CExecutableKind::kWindows) return std::string();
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
