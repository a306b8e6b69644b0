#include "archive/executable_kind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/sfx_format.h"

namespace {

// Numbers in words without the C library's formatting: in the installer
// program, std::to_string and snprintf would bring in mingw's printf.
std::string Decimal(unsigned long long value) {
    std::string digits;
    do digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    while ((value /= 10) != 0);
    return digits;
}

std::string Hex(unsigned long long value) {
    std::string digits;
    do digits.insert(digits.begin(), "0123456789ABCDEF"[value % 16]);
    while ((value /= 16) != 0);
    return digits;
}

const uint32_t kPeHeaderPointer = 0x3C;  // in the DOS header
const uint32_t kDosHeaderSize = 64;
const unsigned kElfWide = 2, kElfBigEndian = 2;
// A multiple of every dynamic entry's size (8 and 16 bytes).
const uint32_t kDynamicBlock = 64 * 1024;
// Linux reads this much of a file to find "#!" and its interpreter (older
// kernels 128): a first line that does not end within it cannot start.
const uint32_t kScriptLineLimit = 256;

// The PE header: "PE\0\0", then the COFF file header, then the optional one.
const uint32_t kCoffAt = 4, kCoffSize = 20, kOptionalAt = kCoffAt + kCoffSize;
const uint32_t kCoffMachine = 0, kCoffOptionalSize = 16, kCoffCharacteristics = 18;
const uint32_t kOptionalMagic = 0, kOptionalSubsystem = 68;
const unsigned kExecutableImage = 0x0002, kDll = 0x2000;
const unsigned kPe32 = 0x10B, kPe32Plus = 0x20B;
const unsigned kSubsystemGui = 2, kSubsystemConsole = 3;

struct PeMachine {
    unsigned machine;
    unsigned magic;       // the optional header Windows loads it with
    uint32_t optionalSize;  // the fixed part of that header, without data directories
};
// What a Windows user runs: x86, x64 and ARM64 (a 32-bit installer starts a
// 64-bit setup.exe on 64-bit Windows).
const PeMachine kPeMachines[] = {{0x14C, kPe32, 96}, {0x8664, kPe32Plus, 112}, {0xAA64, kPe32Plus, 112}};

struct PeSubsystem {
    unsigned number;
    const char* name;
};
const PeSubsystem kPeSubsystems[] = {
    {1, "native"},  {5, "OS/2"},      {7, "POSIX"},           {9, "Windows CE"},        {10, "EFI"},
    {11, "EFI"},    {12, "EFI"},      {13, "EFI ROM"},        {14, "Xbox"},             {16, "Windows boot"},
};

class CFileBytes : public CByteSource {
public:
    explicit CFileBytes(CBinaryFile& file) : m_file(file) {}
    BOOL ReadAt(uint64_t offset, void* buffer, uint32_t size) override {
        return m_file.Seek(offset) && m_file.ReadExact(buffer, size);
    }

private:
    CBinaryFile& m_file;
};

uint32_t ReadLe16(const unsigned char* bytes) { return bytes[0] | uint32_t(bytes[1]) << 8; }

// An unsigned field of `width` bytes in the byte order of the file.
uint64_t ElfField(const unsigned char* at, int width, bool bigEndian) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint64_t(at[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

// Whether the dynamic section at [offset, offset + length) flags the file as
// a position-independent program (DF_1_PIE in DT_FLAGS_1). Read a block at a
// time: a crafted section may span the whole file.
bool HasPieFlag(CByteSource& source, uint64_t offset, uint64_t length, bool wide, bool bigEndian) {
    const uint32_t half = wide ? 8 : 4;
    const uint64_t kFlags1 = 0x6ffffffb, kPie = 0x08000000;
    std::vector<unsigned char> block(kDynamicBlock);
    const uint64_t usable = length - length % (2 * half);
    for (uint64_t done = 0; done < usable;) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(kDynamicBlock, usable - done));
        if (!source.ReadAt(offset + done, block.data(), part)) return false;
        for (uint32_t at = 0; at < part; at += 2 * half) {
            const uint64_t tag = ElfField(&block[at], half, bigEndian);
            if (tag == 0) return false;  // DT_NULL ends the section
            if (tag == kFlags1 && (ElfField(&block[at] + half, half, bigEndian) & kPie) != 0) return true;
        }
        done += part;
    }
    return false;
}

// Whether the program headers of a position-independent file lead to the
// DF_1_PIE flag.
bool DynamicIsProgram(CByteSource& source, uint64_t size, uint64_t tableAt, uint64_t entrySize,
                      uint64_t count, bool wide, bool big) {
    const uint32_t minEntrySize = wide ? 56 : 32;
    unsigned char programHeader[56];
    for (uint64_t i = 0; i < count; ++i) {
        if (!source.ReadAt(tableAt + i * entrySize, programHeader, minEntrySize)) return false;
        const uint64_t kDynamic = 2;
        if (ElfField(programHeader, 4, big) != kDynamic) continue;
        const uint64_t offset =
            wide ? ElfField(programHeader + 8, 8, big) : ElfField(programHeader + 4, 4, big);
        const uint64_t length =
            wide ? ElfField(programHeader + 32, 8, big) : ElfField(programHeader + 16, 4, big);
        return offset <= size && length <= size - offset && HasPieFlag(source, offset, length, wide, big);
    }
    return false;
}

struct ElfMachine {
    unsigned machine;
    unsigned elfClass;  // the one its programs usually have
    unsigned byteOrder;
    const char* name;
};
const ElfMachine kElfMachines[] = {
    {3, 1, 1, "i386"},      {62, 2, 1, "x86-64"},       {183, 2, 1, "aarch64"}, {40, 1, 1, "arm"},
    {243, 2, 1, "riscv64"}, {8, 1, 2, "mips"},          {20, 1, 2, "ppc"},      {21, 2, 1, "ppc64"},
    {22, 2, 2, "s390x"},    {258, 2, 1, "loongarch64"},
};

std::string SubsystemWords(unsigned subsystem) {
    for (const PeSubsystem& known : kPeSubsystems)
        if (known.number == subsystem) return std::string("a Windows program for the ") + known.name + " subsystem";
    return "a Windows program for subsystem " + Decimal(subsystem);
}

}  // namespace

void CExecutableKind::Recognise(CBinaryFile& file, uint64_t size) {
    CFileBytes source(file);
    Recognise(source, size);
}

void CExecutableKind::Recognise(CByteSource& source, uint64_t size) {
    m_kind = kEmpty;
    if (size == 0) return;
    m_kind = kData;
    unsigned char start[4];
    const uint32_t seen = size < sizeof start ? static_cast<uint32_t>(size) : sizeof start;
    if (!source.ReadAt(0, start, seen)) return;
    if (seen >= 2 && start[0] == '#' && start[1] == '!') {
        RecogniseScript(source, size);
    } else if (seen >= 2 && start[0] == 'M' && start[1] == 'Z') {
        uint64_t peHeader = 0;
        m_kind = kMzWithoutPe;
        if (FindPeHeader(source, size, peHeader)) RecognisePe(source, size, peHeader);
    } else if (seen == 4 && std::memcmp(start,
                                        "\x7f"
                                        "ELF",
                                        4) == 0) {
        m_kind = RecogniseElf(source, size) ? kElf : kElfNotProgram;
    }
}

// The kernel starts "#!" only with an absolute interpreter on a first line
// it reads whole (the end of a shorter file ends it too); a CR before the
// line's end becomes part of the interpreter's name or its argument.
void CExecutableKind::RecogniseScript(CByteSource& source, uint64_t size) {
    m_kind = kBadScript;
    char line[kScriptLineLimit];
    const uint32_t seen = size < sizeof line ? static_cast<uint32_t>(size) : sizeof line;
    if (!source.ReadAt(0, line, seen)) return;
    const char* end = static_cast<const char*>(std::memchr(line, '\n', seen));
    if (!end && size < sizeof line) end = line + seen;
    const char* name = line + 2;
    while (end && name < end && (*name == ' ' || *name == '\t')) ++name;
    if (!end) m_why = "a #! script whose first line does not end within " + Decimal(kScriptLineLimit) + " bytes";
    else if (name == end || *name != '/') m_why = "a #! script without an absolute interpreter path";
    else if (std::memchr(line, '\r', end - line)) m_why = "a #! script with a CR at the end of its first line";
    else m_kind = kScript;
}

// What Windows starts when a user opens it: a whole COFF and optional
// header, an executable image that is no DLL, for a machine a user has, in
// the optional header of that machine, for the GUI or the console.
void CExecutableKind::RecognisePe(CByteSource& source, uint64_t size, uint64_t peHeader) {
    m_kind = kWindowsNotProgram;
    m_why = "a Windows file cut short";
    unsigned char coff[kOptionalAt + kOptionalSubsystem + 2];
    if (size - peHeader < kOptionalAt || !source.ReadAt(peHeader, coff, kOptionalAt)) return;
    const unsigned machine = ReadLe16(coff + kCoffAt + kCoffMachine);
    const uint32_t optionalSize = ReadLe16(coff + kCoffAt + kCoffOptionalSize);
    const unsigned flags = ReadLe16(coff + kCoffAt + kCoffCharacteristics);
    if (optionalSize < kOptionalSubsystem + 2 || size - peHeader - kOptionalAt < optionalSize ||
        !source.ReadAt(peHeader, coff, sizeof coff))
        return;
    const unsigned magic = ReadLe16(coff + kOptionalAt + kOptionalMagic);
    const unsigned subsystem = ReadLe16(coff + kOptionalAt + kOptionalSubsystem);
    const PeMachine* known = nullptr;
    for (const PeMachine& each : kPeMachines)
        if (each.machine == machine) known = &each;
    const std::string hex = "0x" + Hex(machine);
    if ((flags & kDll) != 0) m_why = "a Windows DLL, not a program";
    else if ((flags & kExecutableImage) == 0) m_why = "a Windows object file, not a program";
    else if (!known) m_why = std::string("a Windows program for machine ") + hex + ", which Windows users do not have";
    else if (magic != known->magic || optionalSize < known->optionalSize)
        m_why = std::string("a Windows file whose optional header does not fit its machine ") + hex;
    else if (subsystem != kSubsystemGui && subsystem != kSubsystemConsole) m_why = SubsystemWords(subsystem);
    else {
        m_kind = kWindows;
        m_why.clear();
    }
}

BOOL CExecutableKind::FindPeHeader(CBinaryFile& file, uint64_t size, uint64_t& offset) {
    CFileBytes source(file);
    return FindPeHeader(source, size, offset);
}

BOOL CExecutableKind::FindPeHeader(CByteSource& source, uint64_t size, uint64_t& offset) {
    unsigned char dos[kDosHeaderSize];
    if (size < sizeof dos || !source.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return FALSE;
    offset = ReadLe32(dos + kPeHeaderPointer);
    unsigned char signature[4];
    return offset + sizeof signature <= size && source.ReadAt(offset, signature, sizeof signature) &&
           std::memcmp(signature, "PE\0\0", 4) == 0;
}

// A complete ELF program for any machine: a whole header for its class, its
// program headers inside the file, and either a fixed-address executable
// with an entry point or a position-independent one. A shared library is
// also of type ET_DYN and may even have an entry point and an interpreter
// (the C library does, to print its version), so only the linker's DF_1_PIE
// flag tells a program of that type from a library; a static-pie carries it too.
BOOL CExecutableKind::RecogniseElf(CByteSource& source, uint64_t size) {
    unsigned char header[64];
    if (size < 52 || !source.ReadAt(0, header, 52)) return FALSE;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2) || header[6] != 1)
        return FALSE;
    const bool wide = header[4] == kElfWide, big = header[5] == kElfBigEndian;
    const uint32_t headerSize = wide ? 64 : 52, minEntrySize = wide ? 56 : 32;
    if (size < headerSize || !source.ReadAt(0, header, headerSize)) return FALSE;
    m_elfClass = header[4];
    m_elfByteOrder = header[5];
    m_elfMachine = static_cast<unsigned>(ElfField(header + 18, 2, big));
    const uint64_t type = ElfField(header + 16, 2, big);
    const uint64_t entry = ElfField(header + 24, wide ? 8 : 4, big);
    const uint64_t tableAt = wide ? ElfField(header + 32, 8, big) : ElfField(header + 28, 4, big);
    const uint64_t ownSize = ElfField(header + (wide ? 52 : 40), 2, big);
    const uint64_t entrySize = ElfField(header + (wide ? 54 : 42), 2, big);
    const uint64_t count = ElfField(header + (wide ? 56 : 44), 2, big);
    const uint64_t kExec = 2, kDyn = 3;
    if ((type != kExec && type != kDyn) || ownSize < headerSize || entrySize < minEntrySize || count == 0)
        return FALSE;
    if (tableAt > size || count * entrySize > size - tableAt) return FALSE;
    if (type == kExec) return entry != 0;
    return DynamicIsProgram(source, size, tableAt, entrySize, count, wide, big);
}

BOOL CExecutableKind::IsSameElfMachine(const CExecutableKind& other) const {
    return m_kind == kElf && other.m_kind == kElf && m_elfClass == other.m_elfClass &&
           m_elfByteOrder == other.m_elfByteOrder && m_elfMachine == other.m_elfMachine;
}

// The machine's name, with the class and byte order where they are not the
// ones its programs usually have (x32 programs for x86-64, big-endian arm).
std::string CExecutableKind::MachineName() const {
    const std::string bits = m_elfClass == kElfWide ? "64-bit" : "32-bit";
    const std::string order = m_elfByteOrder == kElfBigEndian ? "big-endian" : "little-endian";
    for (const ElfMachine& known : kElfMachines) {
        if (known.machine != m_elfMachine) continue;
        std::string name = known.name;
        if (known.elfClass != m_elfClass) name += " " + bits;
        if (known.byteOrder != m_elfByteOrder) name += " " + order;
        return name;
    }
    return "machine " + Decimal(m_elfMachine) + " " + bits + " " + order;
}

std::string CExecutableKind::Describe() const {
    switch (m_kind) {
        case kEmpty: return "empty";
        case kData: return "no program (neither a Windows nor an ELF program, nor a #! script)";
        case kScript: return "a shell script (#!)";
        case kBadScript:
        case kWindowsNotProgram: return m_why;
        case kMzWithoutPe: return "no program (MZ without a PE header)";
        case kWindows: return "a Windows program";
        case kElfNotProgram: return "no program (an ELF file, but a library, an object or cut short)";
        case kElf: break;
    }
    const std::string machine = MachineName();
    const bool vowel = std::strchr("aeiosx", machine[0]) != nullptr;
    return std::string(vowel ? "an " : "a ") + machine + " ELF program";
}

std::string CExecutableKind::SystemName() const {
    if (m_kind == kWindows) return "Windows";
    if (m_kind == kElf) return MachineName() + " Linux";
    return "no system";
}
