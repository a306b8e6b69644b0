// What a file is as a program: a Windows (PE) program, an ELF program for
// one machine, a script for an interpreter, or none of these, and why not.
// The one place that decides it, for the installer's own first bytes (the
// stub), for the program it runs, and for the signature's header fields.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_source.h"
#include "common/binary_file.h"

class CExecutableKind {
public:
    enum Kind {
        kEmpty,
        kData,           // text or data: no program of any kind
        kScript,         // "#!" and an absolute interpreter: a program for it, on Linux
        kBadScript,      // "#!" without a first line the kernel would start
        kMzWithoutPe,    // a DOS header that points at no PE header
        kWindowsNotProgram,  // a PE file Windows would not start as a program
        kWindows,        // a PE program for a Windows user's machine and subsystem
        kElfNotProgram,  // ELF, but a library, an object, a core or cut short
        kElf,            // a complete ELF program, for GetElfMachine()
    };

    // Judges the `size` bytes of `source` (of `file`). A read the system
    // refused ends the judgement early: the kind is then what was seen so far,
    // and GetLastError says why.
    void Recognise(CByteSource& source, uint64_t size);
    void Recognise(CBinaryFile& file, uint64_t size);

    // Where "PE\0\0" stands in a Windows program of `size` bytes; FALSE for
    // anything else. What the signature's fields are found from.
    static BOOL FindPeHeader(CBinaryFile& file, uint64_t size, uint64_t& offset);

    Kind GetKind() const { return m_kind; }
    BOOL IsProgram() const { return m_kind == kWindows || m_kind == kElf; }
    // For kElf: the class (1 32-bit, 2 64-bit), byte order (1 little, 2 big)
    // and machine (e_machine) together, which a system must all match.
    BOOL IsSameElfMachine(const CExecutableKind& other) const;

    // The kind in words, after "is": "a Windows program", "an x86-64 ELF
    // program", "a shell script (#!)", "empty"...
    std::string Describe() const;
    // The system a program of this kind runs on: "Windows", "x86-64 Linux".
    std::string SystemName() const;

private:
    static BOOL FindPeHeader(CByteSource& source, uint64_t size, uint64_t& offset);
    BOOL RecogniseElf(CByteSource& source, uint64_t size);
    void RecognisePe(CByteSource& source, uint64_t size, uint64_t peHeader);
    void RecogniseScript(CByteSource& source, uint64_t size);
    std::string MachineName() const;

    Kind m_kind = kEmpty;
    unsigned m_elfClass = 0;
    unsigned m_elfByteOrder = 0;
    unsigned m_elfMachine = 0;
    std::string m_why;  // for kWindowsNotProgram and kBadScript: what it is
};
