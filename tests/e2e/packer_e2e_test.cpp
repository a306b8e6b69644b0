// pagevine-pack: what it refuses, that its output is reproducible and sound,
// and that verify catches what the installer would trip over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "archive/sfx_archive.h"
#include "support/failure_text.h"
#include "support/process.h"
#include "support/registry_sandbox.h"
#include "support/test_support.h"

namespace {

// Each test works in a fresh folder of its own, since gtest builds a new fixture per test. Inputs,
// hand-made installers, the output and helper files all go under m_dir, so a comparison of Listing
// before and after a run shows whatever that run left behind. Pack, Tool and ToolIn differ only in
// how much of the command line and environment they supply.
class PackerTest : public ::testing::Test {
protected:
    // The name may hold folders ("a/Readme.txt"), which are made first. A backslash in it is an
    // ordinary character on Linux, so File("a\\b.txt") makes one file directly in m_dir and no
    // folder. Calling it again with the same name gives the file new contents, which the loops
    // below rely on when they reuse one path.
    fs::path File(const std::string& name, const std::string& bytes = "data") {
        const fs::path path = m_dir / name;
        fs::create_directories(path.parent_path());
        WriteBytes(path, bytes);
        return path;
    }

    // Takes options and inputs only, as the output is fixed to Out(). A second call within one
    // test therefore writes over the first installer, so tests that compare two results read the
    // first into a string before packing again.
    ProcessResult Pack(const std::vector<std::string>& args) { return PackInstaller(Out(), args); }

    // Passes the arguments exactly as given, with neither a command nor an output added. That is
    // what lets the usage tests leave out the command, -o or the inputs altogether.
    ProcessResult Tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {BinPath("pagevine-pack")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    }

    fs::path Out() const { return m_dir / "out.exe"; }

    // The packer in a locale that every system has (C.UTF-8) or one compiled
    // for the test (ShiftJisLocale); empty LOCPATH: the system's.
    ProcessResult ToolIn(const std::string& locale, const std::string& locpath, const std::vector<std::string>& args) {
        // LC_ALL is set because it overrides the other locale variables, so the character set the
        // packer sees does not depend on the machine running the test. The expected messages and
        // listings are written for that character set.
        std::vector<std::string> argv = {BinPath("pagevine-pack")};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = {{"LC_ALL", locale}};
        // A locale built by the test lives outside the system's locale folders and is found only
        // through LOCPATH. With an empty locpath neither LOCPATH nor the leak suppression below is
        // added.
        if (!locpath.empty()) {
            options.env.push_back({"LOCPATH", locpath});
            // glibc keeps the LOCPATH list it parsed for good.
            WriteBytes(m_dir / "lsan.supp", "leak:__argz_add_sep\n");
            // Options already in the environment are kept in front and joined with a colon: "a=1"
            // becomes "a=1:suppressions=DIR/lsan.supp". An unset or empty variable adds no leading
            // colon. The suppression file is written into m_dir, so it also appears in Listing
            // after a run with a locpath.
            const char* lsan = getenv("LSAN_OPTIONS");
            options.env.push_back({"LSAN_OPTIONS", (lsan && *lsan ? std::string(lsan) + ":" : std::string()) +
                                                       "suppressions=" + (m_dir / "lsan.supp").string()});
        }
        return RunProcess(argv, options);
    }

    // Names in the folder, sorted; what a run leaves behind shows here.
    std::vector<std::string> Listing() const {
        // Only the top level is read, so files inside subfolders do not show. The names are sorted
        // because directory_iterator gives them in no particular order, while callers compare
        // whole vectors for equality.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(m_dir.path())) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The temporary output of a running create, once it shows.
    std::string WaitForPartial(double seconds) {
        // Polls every 5 ms against a steady clock, so a change of the system time cannot stretch
        // or cut the wait. It returns the first name containing "partial", or an empty string when
        // the time runs out, which callers must check. No other file in m_dir may have "partial"
        // in its name while this runs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& name : Listing())
                if (name.find("partial") != std::string::npos) return name;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string();
    }

    // An input that takes seconds to pack and no room on disk.
    fs::path SlowInput() {
        // resize_file needs an existing file, hence the empty write first. Growing it to 1 GiB
        // leaves a hole that reads as zeros and takes up no blocks on file systems with sparse
        // files. The packer still has to read and compress all of it, which leaves time to catch
        // it at work.
        const fs::path path = m_dir / "big.bin";
        WriteBytes(path, "");
        fs::resize_file(path, 1ull << 30);
        return path;
    }

    TempDir m_dir;
};

// The smallest PE program Windows would start: "MZ" pointing at "PE\0\0",
// the COFF header and an optional header of `machine`'s kind.
struct FakePe {
    uint16_t machine = 0x14C;            // i386
    uint16_t characteristics = 0x0102;   // an executable image for 32-bit machines
    // Setting this on its own makes a header that contradicts its machine: magic 0x20B with
    // machine 0x14C gives a 64-bit style optional header on an i386 file.
    uint16_t magic = 0;                  // 0: the one of the machine
    uint16_t subsystem = 2;              // Windows GUI

    // Lays out 64 bytes of DOS header, the 4-byte signature, 20 bytes of COFF header and the
    // optional header, and nothing after it. The default i386 program is 64 + 4 + 20 + 224 = 312
    // bytes long, and a PE32+ one 328. Tests that cut the image short count from these sizes.
    std::string Build() const {
        // An explicit magic decides the layout; otherwise each machine but i386 gets the PE32+
        // form. Machine 0x8664 with magic 0 thus yields an optional header of 240 bytes that
        // starts with 0x20B.
        const bool plus = magic ? magic == 0x20B : machine != 0x14C;
        const uint16_t optionalSize = plus ? 240 : 224;
        // "MZ" and 0x3A zero bytes fill 0x3C bytes, so the 4-byte offset lands at 0x3C, where the
        // loader looks for it. It holds 0x40, which is the byte right after it, where the
        // signature starts.
        std::string image = "MZ" + std::string(0x3A, '\0') + Le32(0x40) + std::string("PE\0\0", 4);
        // The 20-byte COFF header: machine, section count, 12 zero bytes for the time stamp and
        // the symbol table fields, the size of the optional header, and the characteristics. The
        // size must match the optional header appended below, or a reader would take the file as
        // damaged for a reason no test intends.
        image += Le16(machine) + Le16(1) + std::string(12, '\0') + Le16(optionalSize) + Le16(characteristics);
        std::string optional(optionalSize, '\0');
        optional.replace(0, 2, Le16(magic ? magic : plus ? 0x20B : 0x10B));
        // The subsystem sits at offset 68 in both PE32 and PE32+: the wider image base of PE32+
        // takes the place of a field it drops, so one offset serves both forms.
        optional.replace(68, 2, Le16(subsystem));
        return image + optional;
    }
    // The low byte goes first, as PE fields need: 0x14C becomes the bytes 4C 01.
    static std::string Le16(uint16_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; }
};

// The plain i386 GUI program of 312 bytes, used both as a stub and as a setup.exe that fits such a
// stub. Each call gives the same bytes, so tests can call it again to get the size or the expected
// start of an installer.
std::string FakeWindowsProgram() { return FakePe().Build(); }

// An ELF file made to measure: a header, a program header table (an
// interpreter and, when `flags1` is not 0, a dynamic section with that
// DT_FLAGS_1) and the section, in either class and byte order.
struct FakeElf {
    // Picks the ELF class: 64-bit when true. It changes the width of addresses and offsets and
    // also the order of the fields within a program header, so a test that flips it gets a
    // consistently laid out 32-bit file rather than a patched one.
    bool wide = true;
    bool bigEndian = false;
    uint16_t type = 3;         // ET_DYN
    uint16_t machine = 62;     // x86-64
    uint64_t entry = 0x1000;
    // 0 leaves out the dynamic section and its program header altogether. Another value without
    // the bit 0x08000000 keeps the section but no longer marks the file as a program, which makes
    // it look like a shared library.
    uint64_t flags1 = 0x08000000;  // DF_1_PIE
    bool interpreter = true;
    uint64_t cutTo = 0;        // when not 0, the file ends there

    // Writes the low `width` bytes of the value in the file's byte order and drops anything above
    // them. Field(0x1234, 2) gives 34 12 in a little-endian file and 12 34 in a big-endian one.
    // The width may not exceed 8, as the shift would then reach past the 64-bit value.
    std::string Field(uint64_t value, int width) const {
        std::string bytes(width, '\0');
        for (int i = 0; i < width; ++i) bytes[bigEndian ? width - 1 - i : i] = char(value >> (8 * i));
        return bytes;
    }
    // The two classes order the fields differently: 64-bit has the flags right after the type,
    // 32-bit has them after the memory size. That gives 56 and 32 bytes, the entry sizes Build
    // writes into the header. Flags of 4 mean readable, and the addresses simply repeat the file
    // offset.
    std::string ProgramHeader(uint32_t type, uint64_t offset, uint64_t length) const {
        if (wide)
            return Field(type, 4) + Field(4, 4) + Field(offset, 8) + Field(offset, 8) + Field(offset, 8) +
                   Field(length, 8) + Field(length, 8) + Field(8, 8);
        return Field(type, 4) + Field(offset, 4) + Field(offset, 4) + Field(offset, 4) + Field(length, 4) +
               Field(length, 4) + Field(4, 4) + Field(4, 4);
    }
    // Puts together the header, the program header table, the data the table points at, and 64
    // filler bytes. The default file has its table at 64, the interpreter name at 64 + 2 * 56 =
    // 176, the dynamic section at 195 and ends at 291. SetupMustBeAProgramForTheStubsSystem
    // patches the file by these positions, so a change of layout must be carried over there.
    std::string Build() const {
        const int word = wide ? 8 : 4;
        const uint64_t headerSize = wide ? 64 : 52, entrySize = wide ? 56 : 32;
        // Must agree with the two conditions below, since it both goes into the header and fixes
        // where the table ends. With a count too high or too low, the offsets in the program
        // headers would miss their data.
        const uint64_t count = (interpreter ? 1 : 0) + (flags1 != 0 ? 1 : 0);
        const std::string interp = "/lib/ld-linux.so.2";
        // The first byte after the table. The data is collected in `tail`, so `at + tail.size()`
        // is the file offset of the next piece; each program header therefore has to be made
        // before its data is appended.
        uint64_t at = headerSize + count * entrySize;
        std::string table, tail;
        if (interpreter) {
            // Type 3 is the interpreter segment. The length counts the closing zero byte, which
            // the name in the file must have: 18 characters and the zero make 19.
            table += ProgramHeader(3, at + tail.size(), interp.size() + 1);
            tail += interp + '\0';
        }
        if (flags1 != 0) {
            // Two pairs of tag and value: the flags entry, then an all-zero pair that ends the
            // section. That makes 32 bytes in the 64-bit class and 16 in the 32-bit one.
            const std::string dynamic = Field(0x6ffffffb, word) + Field(flags1, word) + Field(0, word) + Field(0, word);
            table += ProgramHeader(2, at + tail.size(), dynamic.size());
            tail += dynamic;
        }
        // The 16 identification bytes: magic, class, byte order, version and nine zeros. The magic
        // is split into two literals because the E of "ELF" would otherwise be read as another
        // digit of the hex escape.
        std::string header = std::string("\x7f" "ELF", 4) + char(wide ? 2 : 1) + char(bigEndian ? 2 : 1) + '\1' +
                             std::string(9, '\0');
        // The order here is fixed by the format. After the entry point comes the offset of the
        // program headers, equal to headerSize because the table follows at once; the section
        // header offset, count and sizes are zero, as the file has no sections. Together with the
        // identification bytes this comes to 64 or 52 bytes, the values of headerSize.
        header += Field(type, 2) + Field(machine, 2) + Field(1, 4) + Field(entry, word) + Field(headerSize, word) +
                  Field(0, word) + Field(0, 4) + Field(headerSize, 2) + Field(entrySize, 2) + Field(count, 2) +
                  Field(0, 2) + Field(0, 2) + Field(0, 2);
        // The filler makes the file go on past its last segment. Cutting is done on the finished
        // image, so the headers still describe the whole file, which is how a truncated download
        // or copy looks.
        const std::string image = header + table + tail + std::string(64, 'y');
        return cutTo != 0 ? image.substr(0, cutTo) : image;
    }
};

// What the stub check must tell apart among ELF files: programs for any
// machine, and what only starts like one.
struct ElfCase {
    const char* what;
    std::string bytes;
    // Whether create must take the bytes as a stub and verify must accept an installer starting
    // with them; ElfStubMustBeAWholeProgram holds both commands to this one answer.
    bool program;
};
std::vector<ElfCase> ElfCases() {
    // Starts from the default x86-64 position-independent program and applies one change, so each
    // row differs from a good file only in what its label says. It is a generic lambda because
    // each row passes a lambda of a different type.
    auto with = [](auto change) {
        FakeElf elf;
        change(elf);
        return elf.Build();
    };
    // A position-independent program and a shared library have the same ELF type. The rows show
    // what separates them: the default file passes, and the same file with flags1 of 0x1 or 0
    // fails although it still has an interpreter and an entry point. The cut at 40 falls inside
    // the 64-byte header; the one at 64 + 56 + 10 falls inside the second program header.
    return {
        {"a position-independent program", FakeElf().Build(), true},
        {"a static-pie: no interpreter", with([](FakeElf& e) { e.interpreter = false; }), true},
        {"a fixed-address program", with([](FakeElf& e) { e.type = 2, e.flags1 = 0; }), true},
        {"a 32-bit big-endian program for another machine",
         with([](FakeElf& e) { e.wide = false, e.bigEndian = true, e.machine = 8; }), true},
        {"an aarch64 program", with([](FakeElf& e) { e.machine = 183; }), true},
        {"the magic alone", std::string("\x7f" "ELF", 4), false},
        {"the old 64-byte stand-in", std::string("\x7f" "ELF", 4) + std::string(60, '\1'), false},
        {"a header cut short", with([](FakeElf& e) { e.cutTo = 40; }), false},
        {"program headers past the end", with([](FakeElf& e) { e.cutTo = 64 + 56 + 10; }), false},
        {"a shared library with an interpreter and an entry point", with([](FakeElf& e) { e.flags1 = 0x1; }), false},
        {"a shared library without a dynamic flag", with([](FakeElf& e) { e.flags1 = 0; }), false},
        {"a relocatable aarch64 object", with([](FakeElf& e) { e.type = 1, e.machine = 183; }), false},
        {"a core file", with([](FakeElf& e) { e.type = 4; }), false},
        {"a fixed-address file without an entry point", with([](FakeElf& e) { e.type = 2, e.entry = 0; }), false},
        {"an unknown class", [] {
             // Byte 4 is the class, for which Build can only write 1 or 2, so the finished file is
             // patched. The lambda is called on the spot to give the row its bytes.
             std::string bytes = FakeElf().Build();
             bytes[4] = 3;
             return bytes;
         }(), false},
    };
}

}  // namespace

TEST_F(PackerTest, RefusesWhatTheInstallerCouldNotUseAndLeavesOutputAlone) {
    const std::string setup = File("setup.exe").string();
    File("a/Readme.txt");
    File("b/README.TXT");
    fs::create_directory(m_dir / "folder");
    // Each part of the path stays under the 255 bytes Linux allows for one name, so the file can
    // be made. The path as a whole has at least 271 bytes and with --keep-paths exceeds the 260 a
    // stored name may have.
    const std::string longPath = File(std::string(200, 'd') + "/" + std::string(70, 'n')).string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no files", {}, "no files to pack"},
        {"unreadable file", {setup, (m_dir / "missing").string()},
         "missing: cannot be read as a file: No such file or directory"},
        {"a folder", {setup, (m_dir / "folder").string()}, "folder: cannot be read as a file"},
        {"same name but case", {setup, (m_dir / "a/Readme.txt").string(), (m_dir / "b/README.TXT").string()},
         "same file name as"},
        {"no setup.exe", {(m_dir / "a/Readme.txt").string()}, "no setup.exe"},
        {"stored path over 260 bytes", {"--keep-paths", setup, longPath}, "longer than 260 bytes"},
        {"bad level", {"--level", "10", setup}, "--level needs a number from 0 to 9"},
    };
    for (const auto& c : cases) {
        // Put back before each case, so that a case which did overwrite the output fails alone and
        // does not decide the ones after it.
        WriteBytes(Out(), "previous");
        ProcessResult result = Pack(c.args);
        // Only a non-zero code is asked for, because the rows mix usage errors, which end with 2,
        // and failures with the files, which end with 1. The exact codes are checked in
        // EveryUsageErrorExitsTwoAndSystemErrorsGiveTheReason.
        EXPECT_NE(result.exitCode, 0) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(ReadBytes(Out()), "previous") << c.what;
    }
}

TEST_F(PackerTest, SameInputsGiveTheSameBytesAndVerify) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const std::string data = File("data.bin", SampleData(200000, true)).string();
    ASSERT_EQ(Pack({setup, data}).exitCode, 0);
    const std::string first = ReadBytes(Out());
    // The second run also has to replace an output that is already there, so the comparison covers
    // overwriting as well. Anything that varies between runs, such as a time stamp or a random
    // name stored in the file, would show as a difference.
    ASSERT_EQ(Pack({setup, data}).exitCode, 0);
    EXPECT_EQ(ReadBytes(Out()), first);
    EXPECT_NE(fs::status(Out()).permissions() & fs::perms::owner_exec, fs::perms::none);

    ProcessResult verified = Tool({"verify", Out().string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // 10 bytes of setup.exe and 200000 of data.bin: the total counts the bytes after unpacking,
    // not those in the archive.
    EXPECT_NE(verified.out.find("sound, 2 entries, 200010 bytes unpacked"), std::string::npos) << verified.out;
    for (const auto& item : fs::directory_iterator(m_dir.path()))
        EXPECT_EQ(item.path().filename().string().find(".partial"), std::string::npos) << "no temporary left";
}

TEST_F(PackerTest, StoresBareNamesUnlessAskedToKeepPaths) {
    const std::string setup = File("sub/setup.exe", "#!/bin/sh\n").string();
    ASSERT_EQ(Pack({setup}).exitCode, 0);
    // The two spaces in front are part of the check. Had the folder been stored too,
    // "sub\\setup.exe" would have a backslash before the name and not match.
    EXPECT_NE(Tool({"list", Out().string()}).out.find("  setup.exe\n"), std::string::npos);
    ASSERT_EQ(Pack({"--keep-paths", setup}).exitCode, 0);
    std::string stored = setup;
    // Stored paths use the Windows separator, so the expected name is the absolute input path with
    // each slash turned into a backslash.
    for (char& c : stored) c = c == '/' ? '\\' : c;
    EXPECT_NE(Tool({"list", Out().string()}).out.find("  " + stored + "\n"), std::string::npos);
}

TEST_F(PackerTest, ListShowsTheUnpackingOrder) {
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string(), readme = File("readme.txt", "rr").string();
    ASSERT_EQ(Pack({"--stub", File("stub", FakeWindowsProgram()).string(), setup, readme}).exitCode, 0);
    ProcessResult json = Tool({"list", "--json", Out().string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Name and size are searched for as one piece, which ties the size to its own entry. The two
    // positions found are then compared to get the order.
    const size_t readmeAt = json.out.find("\"name\": \"readme.txt\", \"uncompressedSize\": 2");
    const size_t setupAt = json.out.find("\"name\": \"setup.exe\", \"uncompressedSize\": " +
                                         std::to_string(FakeWindowsProgram().size()));
    ASSERT_NE(readmeAt, std::string::npos) << json.out;
    ASSERT_NE(setupAt, std::string::npos) << json.out;
    EXPECT_LT(readmeAt, setupAt) << "the file packed last is unpacked first";
    // Streams begin directly behind the stub, so some entry must have the stub's size, 312, as its
    // offset. The closing brace belongs to the search, as 312 would otherwise also match the start
    // of a longer number.
    EXPECT_NE(json.out.find("\"dataOffset\": " + std::to_string(FakeWindowsProgram().size()) + "}"), std::string::npos)
        << "the first stream follows the stub";
}

TEST_F(PackerTest, VerifyRejectsEverySingleByteChange) {
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string();
    ASSERT_EQ(Pack({"--stub", File("stub", FakeWindowsProgram()).string(), setup,
                    File("data", SampleData(3000, true)).string()})
                  .exitCode,
              0);
    const std::string good = ReadBytes(Out());
    ASSERT_EQ(Tool({"verify", Out().string()}).exitCode, 0) << "the unchanged installer is sound";
    // Each position tried costs one run of the packer, so only every seventh byte is changed.
    // Adding 1 gives a different byte at any value, with 0xFF wrapping round to 0, and the change
    // is made to a fresh copy so that the errors do not add up.
    for (size_t position = 0; position < good.size(); position += 7) {
        std::string changed = good;
        changed[position] = static_cast<char>(changed[position] + 1);
        WriteBytes(Out(), changed);
        ProcessResult result = Tool({"verify", Out().string()});
        EXPECT_EQ(result.exitCode, 1) << "byte " << position;
    }
}

TEST_F(PackerTest, VerifyNamesEveryNonconformity) {
    // Sound CRC and trailer, but nothing else right: another writer's mistakes.
    ArchiveBuilder builder;
    builder.stub = "STUB";
    builder.Add("dir\\", "x").Add("a\\same.txt", "one").Add("b\\SAME.TXT", "two");
    // The size override covers both sizes, so the compressed size has to be given as it really is.
    // That leaves the unpacked size, 99 instead of 3, as the only thing amiss with this entry.
    builder.entries[1].overrideSizes = true;
    builder.entries[1].uncompressedSize = 99;
    builder.entries[1].compressedSize = static_cast<uint32_t>(ZlibCompress("one").size());
    builder.entries[2].overrideOffset = true;
    // Offset 2 lies inside the 4-byte stub, where no stream begins, so this entry's place does not
    // agree with where its neighbour's stream ends.
    builder.entries[2].dataOffset = 2;
    WriteBytes(Out(), builder.Build());
    ProcessResult result = Tool({"verify", Out().string()});
    EXPECT_EQ(result.exitCode, 1);
    // All five problems must come out of a single run: verify may not stop at the first one. The
    // name clash also shows that folders are left out and case is ignored, as "a\\same.txt" and
    // "b\\SAME.TXT" count as one file.
    for (const char* expected : {"entry \"dir\\\": no plain file name", "inflates to 3 bytes, not 99",
                                 "same file name as", "no entry named setup.exe", "its stream ends at"})
        EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n" << result.err;
}

TEST_F(PackerTest, CreateAndVerifyRefuseTheSameFileNames) {
    // Verify used to take "*", "?", "<", ">", "|", '"' and control characters
    // that create refused and that no Windows file name holds.
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"notes.txt", true}, {"caf\xc3\xa9", true}, {"a:b", false},
        {"what?", false},    {"star*", false},     {"<in>", false},       {"pipe|", false},
        {"\"q\"", false},    {"tab\tname", false}, {"esc\x1b", false},
    };
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    for (const auto& c : cases) {
        const std::string input = File(c.name, "x").string();
        ProcessResult created = Pack({setup, input});
        EXPECT_EQ(created.exitCode, c.plain ? 0 : 1) << ::testing::PrintToString(c.name) << ": " << created.err;
        // Compares "the message is absent" with "the name is plain", so one line checks both
        // directions: a refused name must be told as such, and an accepted one must not be.
        EXPECT_EQ(created.err.find("is not a plain file name") == std::string::npos, c.plain) << created.err;

        ArchiveBuilder builder;
        builder.stub = FakeWindowsProgram();
        // The folder in front shows that verify judges the last part of a path only: "C:\\in\\"
        // contains a colon, yet "notes.txt" behind it has to pass. The installer is built by hand
        // because create would refuse the other names.
        builder.Add("setup.exe", FakeWindowsProgram()).Add("C:\\in\\" + c.name, "x");
        WriteBytes(Out(), builder.Build());
        ProcessResult verified = Tool({"verify", Out().string()});
        EXPECT_EQ(verified.exitCode, c.plain ? 0 : 1) << ::testing::PrintToString(c.name) << ": " << verified.err;
        EXPECT_EQ(verified.err.find("no plain file name") == std::string::npos, c.plain) << verified.err;
        fs::remove(input);
    }
}

TEST_F(PackerTest, ReadsArchivesOfOtherConformingWriters) {
    // Streams at other levels (header 78 01, 78 DA, stored blocks) and paths as names.
    ArchiveBuilder builder;
    // The extra bytes behind the headers stand for the body of a real program. The archive has to
    // be found behind them, not right after the PE headers.
    builder.stub = FakeWindowsProgram() + std::string(1000, 'M');
    // The entry is "Setup.Exe" inside a folder, so passing also shows that setup.exe is looked for
    // without regard to case or path.
    builder.Add("C:\\build\\Setup.Exe", FakeWindowsProgram()).Add("C:\\build\\big.dat", SampleData(70000, false));
    // The data stays the same and only its compressed form changes. Level 0 produces stored
    // blocks, so the stream is then slightly longer than the 70000 bytes it unpacks to, which a
    // reader must not take for an error.
    for (int level : {0, 1, 9}) {
        builder.entries[1].rawStream = true;
        builder.entries[1].stream = ZlibCompress(builder.entries[1].data, level);
        WriteBytes(Out(), builder.Build());
        ProcessResult result = Tool({"verify", Out().string()});
        EXPECT_EQ(result.exitCode, 0) << "level " << level << ": " << result.err;
    }
}

TEST_F(PackerTest, UsageErrorsExitTwoAndHelpDocumentsOptions) {
    // Exit code 2 is kept for command lines that make no sense, 1 for work that failed. Scripts
    // can tell the two apart, so a change of either code is a change of the interface.
    EXPECT_EQ(Tool({}).exitCode, 2);
    EXPECT_EQ(Tool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Tool({"create", "setup.exe"}).exitCode, 2) << "no -o";
    ProcessResult help = Tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--stub", "--level", "--best", "--fast", "--keep-paths", "--json", "verify", "--windows", "--code-page",
          "-q, --quiet"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(PackerTest, TemporaryOutputIsNeverAPlantedNameAndOnlyItsOwnerReadsIt) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path victim = File("victim", "not yours");
    // The name the packer used to write first, planted before it starts: exec
    // keeps the shell's process id.
    const std::string script = "ln -s \"$1\" \"$2.partial-$$\" && exec \"$3\" create -o \"$2\" \"$4\"";
    ProcessResult result = RunProcess({"/bin/sh", "-c", script, "sh", victim.string(), Out().string(),
                                       BinPath("pagevine-pack"), setup});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadBytes(victim), "not yours");
    // symlink_status does not follow links, so this fails if the output itself became a link to
    // something, even to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out())));
    for (const std::string& name : Listing())
        if (name.find(".partial-") != std::string::npos) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(m_dir / name))) << "the planted link stays, untouched";
            // The link has to go before the runs below: its name contains "partial", and
            // WaitForPartial would return it in place of the real temporary file.
            fs::remove(m_dir / name);
        }

    // The mask decides the permissions of the finished file, so it is fixed here to make the 0755
    // at the end hold on any machine. It belongs to the whole test process and is put back
    // afterwards.
    const mode_t oldMask = umask(022);
    const fs::path big = SlowInput();
    std::vector<std::string> seen;
    for (int run = 0; run < 2; ++run) {
        BackgroundProcess pack({BinPath("pagevine-pack"), "create", "-j", "1", "-o", Out().string(), setup, big.string()});
        const std::string partial = WaitForPartial(20);
        ASSERT_FALSE(partial.empty());
        EXPECT_EQ(partial.find(std::to_string(pack.pid())), std::string::npos) << partial;
        struct stat info;
        if (lstat((m_dir / partial).c_str(), &info) == 0) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            // Under a mask of 022 a file created with ordinary permissions would be 0644 and
            // readable by everyone. Finding 0600 shows that the packer asked for it, and while the
            // file is still being written.
            EXPECT_EQ(info.st_mode & 0777, 0600u) << partial;
        }
        seen.push_back(partial);
        // SIGKILL cannot be caught, so the packer has no chance to clean up and its temporary file
        // stays. The test deletes it itself, or the next round would find this old name instead of
        // a new one.
        pack.Kill(SIGKILL);
        pack.Wait();
        fs::remove(m_dir / partial);
    }
    EXPECT_NE(seen[0], seen[1]) << "two runs, two names";
    ASSERT_EQ(Pack({setup}).exitCode, 0);
    umask(oldMask);
    EXPECT_EQ(fs::status(Out()).permissions(), fs::perms(0755)) << "what a new program gets under umask 022";
}

TEST_F(PackerTest, RefusesAnOutputThatIsOneOfTheFilesItReads) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path notes = File("notes.txt", "keep me");
    const fs::path stub = File("stub", FakeWindowsProgram());
    fs::create_directory(m_dir / "sub");
    fs::create_symlink(notes, m_dir / "link-to-notes");
    // A hard link shares neither the path nor a link target with the file, so comparing path
    // names, even resolved ones, cannot reveal it. Only the identity of the file on disk does.
    fs::create_hard_link(notes, m_dir / "hard-notes");
    const struct {
        const char* what;
        std::string output;
        // The message has to name the input as it was given, not the spelling of the output: for
        // "sub/../notes.txt" it must mention the plain path of notes.txt.
        std::string named;  // the file the message must name
    } cases[] = {
        {"the same path", notes.string(), notes.string()},
        {"another spelling", (m_dir / "sub" / ".." / "notes.txt").string(), notes.string()},
        {"a link to it", (m_dir / "link-to-notes").string(), notes.string()},
        {"a hard link to it", (m_dir / "hard-notes").string(), notes.string()},
        {"the stub", stub.string(), stub.string()},
    };
    for (const auto& c : cases) {
        ProcessResult result = PackInstaller(c.output, {"--stub", stub.string(), setup, notes.string()});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_NE(result.err.find("the output is the "), std::string::npos) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(ReadBytes(notes), "keep me") << c.what;
        EXPECT_EQ(ReadBytes(stub), FakeWindowsProgram()) << c.what;
    }
}

// The finished file is renamed over the output: a device or a pipe named
// there would be replaced by a file (as root, -o /dev/null broke the machine).
TEST_F(PackerTest, RefusesAnOutputThatIsNoPlainFile) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = m_dir / "null";
    // Making a device node needs a privilege that an ordinary user lacks, so without it this one
    // case is left out. Numbers 1 and 3 are those of /dev/null on Linux; the node is a copy in the
    // test's folder, so the machine's own device is not at stake.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::create_symlink(fifo, m_dir / "link-to-fifo");
    std::vector<fs::path> outputs = {fifo, m_dir / "link-to-fifo"};
    if (haveDevice) outputs.push_back(device);
    for (const fs::path& output : outputs) {
        // The type of the name itself is taken, without following a link. If the link to the FIFO
        // had been replaced by a regular file, the type would change from symlink to regular.
        const fs::file_type before = fs::symlink_status(output).type();
        ProcessResult result = PackInstaller(output.string(), {setup});
        EXPECT_EQ(result.exitCode, 1) << output;
        EXPECT_NE(result.err.find("the output is no plain file"), std::string::npos) << output << ": " << result.err;
        EXPECT_EQ(fs::symlink_status(output).type(), before) << output << " was replaced";
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(PackerTest, RefusesInputsThatAreNoRegularFilesAtOnce) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path fifo = m_dir / "fifo";
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. A
    // packer that opens before it looks at the type would hang, which is why the runs below go
    // through timeout.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, m_dir / "link-to-fifo");
    const fs::path socketPath = m_dir / "socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte less than the field is copied, so the path stays
    // terminated. The path has to fit the field, about a hundred bytes on Linux, or bind would
    // make a socket under a shortened name.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket file; listening is not needed. The descriptor is kept
    // until the end of the test.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(m_dir / "folder");
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"a FIFO", {setup, fifo.string()}},
        {"a link to a FIFO", {setup, (m_dir / "link-to-fifo").string()}},
        {"a character device", {setup, "/dev/zero"}},
        {"a socket", {setup, socketPath.string()}},
        {"a folder", {setup, (m_dir / "folder").string()}},
        {"a FIFO as the stub", {"--stub", fifo.string(), setup}},
    };
    const std::vector<std::string> before = Listing();
    for (const auto& c : cases) {
        // A hang shows as timeout's 124.
        std::vector<std::string> argv = {"/usr/bin/timeout", "20", BinPath("pagevine-pack"), "create", "-o", Out().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 1) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(Listing(), before) << c.what << ": nothing written";
    }
    ProcessResult verify = RunProcess({"/usr/bin/timeout", "20", BinPath("pagevine-pack"), "verify", fifo.string()});
    EXPECT_EQ(verify.exitCode, 1) << verify.err;
    close(listener);
}

TEST_F(PackerTest, InterruptedOrFailedCreateLeavesNothingBehind) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path big = SlowInput();
    WriteBytes(Out(), "previous");
    const std::vector<std::string> before = Listing();
    // Every signal that ends a program by default and that it can catch.
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM,  SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,  SIGSEGV, SIGBUS,    SIGILL,   SIGFPE,
                           SIGABRT, SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (int signal : signals) {
        // No core file of a packer that was asked to end.
        BackgroundProcess pack({"/bin/sh", "-c", "ulimit -c 0 && exec \"$0\" \"$@\"", BinPath("pagevine-pack"),
                                "create", "-j", "2", "-o", Out().string(), setup, big.string()});
        // The signal must arrive while a temporary file exists. Sent earlier, it would find
        // nothing to clean up and the case would pass without showing anything.
        ASSERT_FALSE(WaitForPartial(20).empty()) << signal;
        // The shell replaced itself with the packer through exec, so this process id is the
        // packer's own and the signal reaches it directly, not a shell waiting for it.
        pack.Kill(signal);
        // An end by signal is expected as 128 plus its number: SIGTERM, number 15, gives 143. A
        // packer that cleaned up and then left with an ordinary exit code would fail here, though
        // its caller should learn that it was interrupted.
        EXPECT_EQ(pack.Wait().exitCode, 128 + signal) << "ends by the signal " << signal;
        EXPECT_EQ(Listing(), before) << "signal " << signal;
        EXPECT_EQ(ReadBytes(Out()), "previous") << signal;
    }
    // A stub that cannot be read fails once the temporary output exists.
    fs::create_directory(m_dir / "stub-folder");
    // Listed anew because the folder just made belongs to the expected state. On Linux a directory
    // can be opened for reading but not read, so the error comes from the read.
    const std::vector<std::string> withFolder = Listing();
    ProcessResult failed = Pack({"--stub", (m_dir / "stub-folder").string(), setup});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("cannot read the stub program"), std::string::npos) << failed.err;
    EXPECT_EQ(Listing(), withFolder);
    EXPECT_EQ(ReadBytes(Out()), "previous");
}

// A file-size limit (ulimit -f) fails the write, which is reported with the
// reason, and the temporary output goes; SIGXFSZ no longer ends the packer
// with it left behind.
TEST_F(PackerTest, FileSizeLimitFailsTheWriteAndLeavesNothing) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    // Random bytes do not compress: the output outgrows the limit.
    std::string noise(8 << 20, '\0');
    uint32_t state = 12345;
    // A linear congruential generator whose 32-bit state wraps by itself. The top byte is used, as
    // the low bits of such a generator repeat after short periods and would compress. With a fixed
    // start the input is the same in each run.
    for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    const std::string input = File("noise.bin", noise).string();
    WriteBytes(Out(), "previous");
    const std::vector<std::string> before = Listing();
    // Shells count this limit in units of 512 or 1024 bytes, so 5000 means about 2.5 or 5 MB. Both
    // lie below the 8 MiB of noise, so the write must fail under either, after part of the output
    // has been written.
    ProcessResult result = RunProcess({"/bin/sh", "-c", "ulimit -f 5000 && exec \"$0\" \"$@\"", BinPath("pagevine-pack"),
                                       "create", "--stub", BinPath("pagevine-sfx"), "-o", Out().string(), setup, input});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // The whole of standard error is compared, so a second message or a repeated one would fail as
    // well.
    EXPECT_EQ(result.err, "pagevine-pack: cannot write the output: File too large; nothing written\n");
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(ReadBytes(Out()), "previous");
}

// Files of /proc and /sys say nothing true of their size before they are
// read: refused for what they are, not as files that changed.
TEST_F(PackerTest, FilesWithoutASizeKnownInAdvanceAreRefusedAsSuch) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    for (const char* path : {"/proc/cpuinfo", "/proc/self/status", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        // Not every kernel or container offers all of these files, so a missing one is passed over
        // rather than counted as a failure.
        if (!fs::exists(path)) continue;
        ProcessResult result = Pack({setup, path});
        EXPECT_EQ(result.exitCode, 1) << path;
        EXPECT_EQ(result.err, "pagevine-pack: " + std::string(path) +
                                  " has no size known in advance (as files of /proc and /sys have none): copy it to "
                                  "a plain file and pack the copy; nothing written\n")
            << path;
        EXPECT_FALSE(fs::exists(Out())) << path;
    }
}

TEST_F(PackerTest, TwentyThousandEntriesAreCheckedForClashingNames) {
    // Pairwise checks made this take half a minute; each name is now sorted once.
    const size_t count = 20000;
    ArchiveBuilder builder;
    builder.stub = FakeWindowsProgram();
    builder.Add("Setup.Exe", FakeWindowsProgram());
    for (size_t i = 1; i < count; ++i) builder.Add("dir\\file" + std::to_string(i), "");
    // The only clash among 20001 entries: without folder and case it equals "file777". The
    // comparison of the full error text below also shows that no other pair is reported and that
    // the message names the earlier entry.
    builder.Add("other\\FILE777", "");
    WriteBytes(Out(), builder.Build());
    ProcessResult verify = Tool({"verify", Out().string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.err,
              "pagevine-pack: " + Out().string() + ": entry \"other\\FILE777\": same file name as entry \"dir\\file777\"\n");

    std::vector<std::string> args = {"--stub", File("stub", FakeWindowsProgram()).string(), "setup.exe"};
    File("setup.exe", FakeWindowsProgram());
    fs::create_directory(m_dir / "many");
    for (size_t i = 0; i < count; ++i) {
        // The inputs are passed as short relative names, with the packer started in m_dir. 20000
        // absolute paths would make the command line much longer, and systems limit its size.
        const std::string name = "many/f" + std::to_string(i);
        WriteBytes(m_dir / name, "");
        args.push_back(name);
    }
    ProcessOptions inFolder;
    inFolder.cwd = m_dir.str();
    ProcessResult created = PackInstaller(Out(), args, inFolder);
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(Tool({"verify", Out().string()}).exitCode, 0);
}

TEST_F(PackerTest, VerifyStopsEachEntryOneBytePastItsStoredSize) {
    // Five small records over streams that would inflate to 64 MiB each.
    const std::string bomb = ZlibCompress(std::string(64 << 20, '\0'), 9);
    ArchiveBuilder builder;
    builder.stub = FakeWindowsProgram();
    builder.Add("setup.exe", "#!/bin/sh\n");
    for (int i = 0; i < 5; ++i) {
        builder.Add("bomb" + std::to_string(i), "");
        FakeEntry& entry = builder.entries.back();
        entry.rawStream = true;
        entry.stream = bomb;
        entry.overrideSizes = true;
        // The record promises 100 bytes and gives the true compressed size, so nothing looks odd
        // until the stream is inflated. To tell "more than 100" it is enough to produce byte 101.
        entry.uncompressedSize = 100;
        entry.compressedSize = static_cast<uint32_t>(bomb.size());
    }
    WriteBytes(Out(), builder.Build());
    ProcessResult verify = Tool({"verify", Out().string()});
    EXPECT_EQ(verify.exitCode, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(verify.err.find("entry \"bomb" + std::to_string(i) + "\": inflates to more than 100 bytes"),
                  std::string::npos)
            << verify.err;

    // A stream longer than its record says is stopped one byte past it too.
    builder.entries.resize(1);
    builder.Add("data", SampleData(5000, false));
    builder.entries.back().overrideSizes = true;
    builder.entries.back().uncompressedSize = 5000;
    // This time the unpacked size is right and the compressed size too small: 5000 bytes of data
    // do not fit a stream of 10. The check concerns the input side of inflating, where the cases
    // above concerned the output.
    builder.entries.back().compressedSize = 10;
    WriteBytes(Out(), builder.Build());
    verify = Tool({"verify", Out().string()});
    EXPECT_NE(verify.err.find("entry \"data\": its stream is longer than 10 bytes"), std::string::npos) << verify.err;
}

TEST_F(PackerTest, VerifyReportsInstallersThatCannotWork) {
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string();
    ASSERT_EQ(Pack({"--stub", File("stub", FakeWindowsProgram()).string(), setup}).exitCode, 0);
    const std::string installer = ReadBytes(Out());
    const std::string elf = FakeElf().Build();
    const struct {
        const char* what;
        std::string stub;
        std::string name;
        const char* problem;  // nullptr: sound
    } cases[] = {
        {"a Windows program", FakeWindowsProgram(), "setup.exe", nullptr},
        {"a Linux program", elf, "setup.exe", nullptr},
        {"a text", "echo hello\n", "setup.exe", "is neither a Windows nor a Linux program"},
        {"MZ without a PE header", "MZ" + std::string(100, 'z'), "setup.exe", "is neither a Windows nor a Linux program"},
        {"an installer already", installer, "setup.exe", "already carries an archive, which the installer never reads"},
        {"a 255-byte file name", elf, "dir\\" + std::string(255, 'n'), nullptr},
        {"a 256-byte file name", elf, std::string(256, 'n'), "its file name is 256 bytes long"},
    };
    for (const auto& c : cases) {
        ArchiveBuilder builder;
        builder.stub = c.stub;
        // A setup.exe the stub's system runs, where the stub is a program.
        const std::string program = c.stub == elf ? "#!/bin/sh\n" : FakeWindowsProgram();
        builder.Add(c.name, c.name == "setup.exe" ? program : "x");
        if (c.name != "setup.exe") builder.Add("setup.exe", program);
        WriteBytes(Out(), builder.Build());
        ProcessResult verify = Tool({"verify", Out().string()});
        if (!c.problem) {
            EXPECT_EQ(verify.exitCode, 0) << c.what << ": " << verify.err;
            continue;
        }
        EXPECT_EQ(verify.exitCode, 1) << c.what;
        EXPECT_NE(verify.err.find(c.problem), std::string::npos) << c.what << ": " << verify.err;
    }
}

TEST_F(PackerTest, NamesReachTheTerminalAndJsonIntact) {
    ArchiveBuilder builder;
    builder.stub = FakeWindowsProgram();
    builder.Add("setup.exe", "#!/bin/sh\n").Add("caf\xc3\xa9", "").Add("bad\xff\xfe", "").Add("line\nfeed\x1b[2J", "");
    WriteBytes(Out(), builder.Build());
    ProcessResult json = Tool({"list", "--json", Out().string()});
    ASSERT_EQ(json.exitCode, 0);
    for (const char* field : {"{\"name\": \"caf\xc3\xa9\", \"uncompressedSize\"",
                              "{\"name\": \"bad\\ufffd\\ufffd\", \"nameHex\": \"626164fffe\", \"uncompressedSize\"",
                              "{\"name\": \"line\\u000afeed\\u001b[2J\", \"uncompressedSize\""})
        EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
    ProcessResult plain = Tool({"list", Out().string()});
    EXPECT_NE(plain.out.find("  line\\x0Afeed\\x1B[2J\n"), std::string::npos) << plain.out;
    // The sequence in the name, ESC [2J, clears a terminal's screen. No raw ESC may reach the
    // output, or the listing of a foreign installer could rewrite what the user sees.
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

TEST_F(PackerTest, RefusesInputNamesWithABackslash) {
    File("setup.exe", "#!/bin/sh\n");
    // One file whose name contains a backslash, which Linux allows. Stored paths use the backslash
    // as their separator, so such a name could not be told from a file b.txt in a folder a.
    File("a\\b.txt");
    File("dir\\x/c.txt");
    ProcessOptions inFolder;
    inFolder.cwd = m_dir.str();
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"bare name", {"setup.exe", "a\\b.txt"}},
        {"kept path", {"--keep-paths", "setup.exe", "dir\\x/c.txt"}},
    };
    for (const auto& c : cases) {
        ProcessResult result = PackInstaller(Out(), c.args, inFolder);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_NE(result.err.find("a backslash in its name"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(fs::exists(Out())) << c.what;
    }
}

TEST_F(PackerTest, StoresTheLongestNameTheInstallerReads) {
    File("setup.exe", "#!/bin/sh\n");
    ProcessOptions inFolder;
    inFolder.cwd = m_dir.str();
    const std::string folder(200, 'd');
    const struct {
        size_t nameLength;
        int exitCode;
    } cases[] = {{260, 0}, {261, 1}};
    for (const auto& c : cases) {
        // The slash counts as one byte of the stored name: 200 + 1 + 59 gives 260, the longest
        // accepted, and 60 letters at the end give 261. The paths are relative because an absolute
        // one would add the length of the test folder.
        const std::string relative = folder + "/" + std::string(c.nameLength - folder.size() - 1, 'n');
        File(relative);
        fs::remove(Out());
        ProcessResult result = PackInstaller(Out(), {"--keep-paths", "setup.exe", relative}, inFolder);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.nameLength << ": " << result.err;
        if (c.exitCode == 0) {
            const std::string stored = folder + "\\" + std::string(c.nameLength - folder.size() - 1, 'n');
            EXPECT_NE(Tool({"list", Out().string()}).out.find("  " + stored + "\n"), std::string::npos);
        } else {
            EXPECT_NE(result.err.find("stored name longer than 260 bytes"), std::string::npos) << result.err;
        }
    }
}

TEST_F(PackerTest, EveryUsageErrorExitsTwoAndSystemErrorsGiveTheReason) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        // Held as a string because some messages contain paths that are known only at run time.
        // The codes follow one split: 2 where the command line is at fault, 1 where the system
        // refused something, and then with the system's reason in the text.
        std::string message;
    } cases[] = {
        {{"create", "-o", Out().string()}, 2, "no files to pack"},
        {{"create", setup}, 2, "create needs -o OUT"},
        {{"create", "-o", Out().string(), "--level"}, 2, "option '--level' needs a value"},
        {{"create", "-o", Out().string(), "--frob", setup}, 2, "unknown option '--frob'"},
        {{"list"}, 2, "list takes one installer"},
        {{"list", "a", "b"}, 2, "list takes no further argument: 'b'"},
        {{"list", ""}, 2, "the installer's name is empty"},
        {{"verify"}, 2, "verify takes one installer"},
        {{"verify", ""}, 2, "the installer's name is empty"},
        {{"verify", "-x"}, 2, "unknown option '-x'"},
        {{"create", "-o", (m_dir / "no-folder" / "out").string(), setup}, 1,
         "cannot create a temporary file beside " + (m_dir / "no-folder" / "out").string() + ": No such file or directory"},
        {{"create", "-o", Out().string(), "--stub", (m_dir / "no-stub").string(), setup}, 1,
         ": No such file or directory"},
        {{"verify", (m_dir / "missing").string()}, 1, "missing: No such file or directory"},
        {{"create", "-o", Out().string(), "--", "-h"}, 1, "-h: cannot be read as a file: No such file or directory"},
    };
    for (const auto& c : cases) {
        ProcessResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
}

// A signing tool rewrites the checksum of the packed installer, so the packer
// writes it as zero, the value the installer reads a signed file with; a stub
// signed on its own is refused, and the Linux program is copied as it is.
TEST_F(PackerTest, StubChecksumIsClearedSignedStubsRefusedLinuxStubsUntouched) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const std::string windowsSetup = File("windows/setup.exe", FakeWindowsProgram()).string();
    // Behind the signature's offset come 4 bytes of signature and 20 of COFF header; the checksum
    // is at 64 in the optional header, the same for PE32 and PE32+.
    const uint32_t checksumAt = FAKE_PE_HEADER + 24 + 64;
    // The fifth data directory entry of 8 bytes each points at the certificates. The directories
    // start at 96 in PE32, so it is at 96 + 4 * 8 = 128; in PE32+ they start at 112, which gives
    // the 144 used for signedPlus.
    const uint32_t certEntryAt = FAKE_PE_HEADER + 24 + 128;
    std::string withChecksum = FakePeProgram(false);
    withChecksum.replace(checksumAt, 4, Le32(0x0001F00D));
    std::string signedStub = FakePeProgram(false) + std::string(64, '\x30');
    signedStub.replace(certEntryAt, 8, Le32(1024) + Le32(64));
    std::string signedPlus = FakePeProgram(true);
    // No certificate bytes are appended here, in contrast to the PE32 stub: a filled entry is
    // enough to have the stub refused.
    signedPlus.replace(FAKE_PE_HEADER + 24 + 144, 8, Le32(4096) + Le32(8));
    std::string withoutChecksum = withChecksum;
    withoutChecksum.replace(checksumAt, 4, Le32(0));
    const std::string linuxStub = ReadBytes(BinPath("pagevine-sfx"));

    const struct {
        const char* what;
        std::string stub;
        const char* refusal;   // nullptr: packed
        std::string expected;  // the bytes the installer starts with
    } cases[] = {
        {"checksum set", withChecksum, nullptr, withoutChecksum},
        {"checksum zero", withoutChecksum, nullptr, withoutChecksum},
        {"signed PE32", signedStub, "is signed: sign the installer after packing", ""},
        {"certificate entry in a PE32+", signedPlus, "is signed: sign the installer after packing", ""},
        {"the Linux program", linuxStub, nullptr, linuxStub},
    };
    for (const auto& c : cases) {
        fs::remove(Out());
        const fs::path stub = File("stub.exe", c.stub);
        // The setup program has to fit the stub's system, or create would refuse it for that
        // reason and never show what it does with the stub.
        ProcessResult packed = Pack({"--stub", stub.string(), c.stub == linuxStub ? setup : windowsSetup});
        if (c.refusal) {
            EXPECT_EQ(packed.exitCode, 1) << c.what;
            EXPECT_NE(packed.err.find(c.refusal), std::string::npos) << c.what << ": " << packed.err;
            EXPECT_FALSE(fs::exists(Out())) << c.what;
            continue;
        }
        ASSERT_EQ(packed.exitCode, 0) << c.what << ": " << packed.err;
        EXPECT_EQ(ReadBytes(Out()).substr(0, c.expected.size()), c.expected) << c.what;
        // The checksum is cleared in the copy inside the installer. A packer that changed the stub
        // file itself would fail here in the first row, where the two differ.
        EXPECT_EQ(ReadBytes(stub), c.stub) << c.what << ": the stub itself is left alone";
        ProcessResult verified = Tool({"verify", Out().string()});
        EXPECT_EQ(verified.exitCode, 0) << c.what << ": " << verified.err;
        EXPECT_NE(verified.out.find(", not signed\n"), std::string::npos) << c.what << ": " << verified.out;
    }
}

// Names Windows writes as another file (a trailing dot or space dropped) or
// as none (a device, in any folder): create and verify refuse them by one
// rule, naming the file. Under Wine such an installer "succeeded" with files
// missing, and "setup.exe." replaced setup.exe.
TEST_F(PackerTest, CreateAndVerifyRefuseNamesWindowsWritesElsewhere) {
    const char kDevice[] = "names a device on Windows";
    const char kDropped[] = "ends in a dot or a space, which Windows drops";
    const struct {
        std::string name;
        // For devices the part before the first dot decides, with spaces at its end dropped:
        // "con.tar.gz" and "prn .log" are refused, "con x" and "x.nul" are not. A number must be a
        // single digit, so COM10 passes, and "lpt" without one passes too. A name of dots only,
        // "...", falls under the rule for dropped endings.
        const char* reason;  // nullptr: packed
    } cases[] = {
        {"nul.txt", kDevice},       {"NUL.TXT", kDevice},     {"Aux.dat", kDevice},      {"aux", kDevice},
        {"con.tar.gz", kDevice},    {"prn .log", kDevice},    {"COM1.log", kDevice},     {"com9", kDevice},
        {"lpt1", kDevice},          {"LPT5.txt", kDevice},    {"CONIN$", kDevice},       {"conout$.txt", kDevice},
        {"COM\xc2\xb9", kDevice},   // COM with a superscript one, in UTF-8
        {"lpt\xb2.txt", kDevice},   // ... and a superscript two in Latin-1 bytes
        {"setup.exe.", kDropped},   {"readme.txt ", kDropped}, {"...", kDropped},      {"notes. .", kDropped},
        {"nulx.txt", nullptr},      {"x.nul", nullptr},       {"COM10.txt", nullptr},    {"console.log", nullptr},
        {"lpt", nullptr},           {"con x", nullptr},       {".config", nullptr},
    };
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.name);
        const std::string input = File(c.name, "x").string();
        // Deleted before each round, since the hand-made installer of the round before lies under
        // the same name and would make the check that nothing was written meaningless.
        fs::remove(Out());
        ProcessResult created = ToolIn("C.UTF-8", "", {"create", "-o", Out().string(), setup, input});
        EXPECT_EQ(created.exitCode, c.reason ? 1 : 0) << shown << ": " << created.err;
        if (c.reason) {
            // Bytes that are no UTF-8 show as \xNN on this terminal.
            EXPECT_NE(created.err.find(ShownOnUtf8Terminal(input + ": \"" + c.name + "\" ") + c.reason),
                      std::string::npos)
                << shown << ": " << created.err;
            EXPECT_FALSE(fs::exists(Out())) << shown;
        }

        ArchiveBuilder builder;
        builder.stub = FakeWindowsProgram();
        builder.Add("setup.exe", FakeWindowsProgram()).Add("C:\\in\\" + c.name, "x");
        WriteBytes(Out(), builder.Build());
        ProcessResult verified = ToolIn("C.UTF-8", "", {"verify", Out().string()});
        EXPECT_EQ(verified.exitCode, c.reason ? 1 : 0) << shown << ": " << verified.err;
        if (c.reason) {
            EXPECT_NE(verified.err.find(ShownOnUtf8Terminal("entry \"C:\\in\\" + c.name + "\": \"" + c.name + "\" ") +
                                        c.reason),
                      std::string::npos)
                << shown << ": " << verified.err;
        }
        // Listing has to work on an installer that verify turns down, because it is the way to
        // look at what is inside such a file.
        ProcessResult listed = ToolIn("C.UTF-8", "", {"list", Out().string()});
        EXPECT_EQ(listed.exitCode, 0) << shown << ": list shows what verify refuses: " << listed.err;
        fs::remove(input);
    }
    // The file Windows would really write is named.
    File("setup.exe. .", "x");
    // Windows drops dots and spaces at the end until neither is left, so "setup.exe. ." loses four
    // characters and becomes "setup.exe", here the name of the other input as well.
    ProcessResult dotted = Pack({setup, (m_dir / "setup.exe. .").string()});
    EXPECT_NE(dotted.err.find("it would write the file as \"setup.exe\""), std::string::npos) << dotted.err;
}

// Names are compared as Windows compares them on the machine they are meant
// for. Bytes of a legacy code page on a UTF-8 machine may be meant for any
// Windows: "café" and "CAFÉ" in Latin-1 bytes are one file in code page 1252.
// In a Shift-JIS locale the names are Shift-JIS, where a lead byte takes the
// next byte with it even when the locale knows no such character: F0 41 and
// F0 61 are two characters, not an "A" and an "a" after a stray byte.
TEST_F(PackerTest, NamesThatAreOneFileOnWindowsClash) {
    TempDir locales;
    const bool haveShiftJis = BuildLocale(locales.path(), "ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    const struct {
        const char* what;
        const char* locale;
        std::string a, b;
        bool clash;
    } cases[] = {
        {"e acute in Latin-1 bytes, UTF-8 locale", "C.UTF-8", "caf\xe9.txt", "CAF\xc9.txt", true},
        {"e acute in UTF-8", "C.UTF-8", "caf\xc3\xa9.txt", "CAF\xc3\x89.txt", true},
        {"e acute and e grave", "C.UTF-8", "caf\xe9.txt", "caf\xe8.txt", false},
        {"full-width A in Shift-JIS bytes, UTF-8 locale", "C.UTF-8", "\x82\x60", "\x82\x81", true},
        {"lead byte F0 then A or a, Shift-JIS locale", "ja_JP.SJIS", "\xf0" "A", "\xf0" "a", false},
        {"katakana with trail byte A or a, Shift-JIS locale", "ja_JP.SJIS", "\x83\x41", "\x83\x61", false},
        {"full-width A, Shift-JIS locale", "ja_JP.SJIS", "\x82\x60.txt", "\x82\x81.TXT", true},
        {"F0 then A or a is one file in 1252, UTF-8 locale", "C.UTF-8", "\xf0" "A", "\xf0" "a", true},
    };
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    for (const auto& c : cases) {
        const bool shiftJis = std::string(c.locale) == "ja_JP.SJIS";
        if (shiftJis && !haveShiftJis) {
            // Reported as a failure and not skipped, so that a machine without the locale sources
            // is noticed. The rows that need only C.UTF-8 still run.
            ADD_FAILURE() << "localedef cannot build ja_JP.SJIS here (package locales)";
            continue;
        }
        const std::string locpath = shiftJis ? locales.str() : std::string();
        // The two files lie in separate folders, and create stores bare names, so the names meet
        // only inside the archive. The message is expected to name the later input first and the
        // earlier one behind "same file name as".
        const std::string a = File("a/" + c.a, "one").string(), b = File("b/" + c.b, "two").string();
        fs::remove(Out());
        ProcessResult created = ToolIn(c.locale, locpath, {"create", "-o", Out().string(), setup, a, b});
        EXPECT_EQ(created.exitCode, c.clash ? 1 : 0) << c.what << ": " << created.err;
        const std::string clash = b + ": same file name as " + a;
        // On the UTF-8 terminal, bytes that form no UTF-8 are shown escaped, so the expected text
        // goes through the same conversion. In the Shift-JIS locale the names are valid text and
        // are expected byte for byte.
        EXPECT_EQ(created.err.find(shiftJis ? clash : ShownOnUtf8Terminal(clash)) != std::string::npos, c.clash)
            << c.what << ": " << created.err;

        ArchiveBuilder builder;
        builder.stub = FakeWindowsProgram();
        builder.Add("setup.exe", FakeWindowsProgram()).Add(c.a, "one").Add(c.b, "two");
        WriteBytes(Out(), builder.Build());
        ProcessResult verified = ToolIn(c.locale, locpath, {"verify", Out().string()});
        EXPECT_EQ(verified.exitCode, c.clash ? 1 : 0) << c.what << ": " << verified.err;
        EXPECT_EQ(verified.err.find("same file name as entry"), c.clash ? verified.err.find("same") : std::string::npos)
            << c.what << ": " << verified.err;
        fs::remove_all(m_dir / "a");
        fs::remove_all(m_dir / "b");
    }
}

// Create judges the stub as verify judges an installer's first bytes, before
// it reads any input: each of these used to give exit 0, and the text stub
// ran as a shell script over the archive.
TEST_F(PackerTest, CreateRefusesAStubThatIsNoProgramBeforeReadingInputs) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    ASSERT_EQ(Pack({"--stub", File("program.exe", FakeWindowsProgram()).string(),
                    File("windows/setup.exe", FakeWindowsProgram()).string()})
                  .exitCode,
              0);
    // A real installer, used below as a stub. Its first bytes are a good Windows program, so only
    // the check for an archive behind them can turn it down.
    const std::string packed = ReadBytes(Out());
    fs::remove(Out());
    const std::string elf = FakeElf().Build();
    const struct {
        const char* what;
        std::string stub;
        const char* refusal;  // nullptr: packed
    } cases[] = {
        {"a text", "Read me first.\n", "is neither a Windows nor a Linux program"},
        {"an empty file", "", "is neither a Windows nor a Linux program"},
        {"a shell script", "#!/bin/sh\necho hello\n", "is neither a Windows nor a Linux program"},
        {"MZ without a PE header", "MZ" + std::string(100, 'z'), "is neither a Windows nor a Linux program"},
        {"a packed installer", packed, "already carries an archive, which the installer never reads"},
        {"a Windows program", FakeWindowsProgram(), nullptr},
        {"a Linux program", elf, nullptr},
    };
    // An input that could not be read at all: only a check before the
    // inputs are read gives the stub's problem alone.
    const fs::path big = SlowInput();
    for (const auto& c : cases) {
        const fs::path stub = File("stub", c.stub);
        const std::vector<std::string> before = Listing();
        // A refused stub is paired with the 1 GiB input, a good one with a file that does not
        // exist. The good stubs therefore end in an error about that input, which shows that the
        // stub check was passed without packing anything.
        ProcessResult result = Pack({"--stub", stub.string(), setup, c.refusal ? big.string() : setup + "x"});
        if (!c.refusal) {
            // setup.exex does not exist: the stub passed, the input did not.
            EXPECT_EQ(result.exitCode, 1) << c.what;
            EXPECT_NE(result.err.find("setup.exex: cannot be read"), std::string::npos) << c.what << ": " << result.err;
            EXPECT_EQ(result.err.find("the stub program"), std::string::npos) << c.what << ": " << result.err;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_NE(result.err.find("the stub program " + stub.string() + " " + c.refusal), std::string::npos)
            << c.what << ": " << result.err;
        EXPECT_NE(result.err.find("nothing written"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(Listing(), before) << c.what << ": no temporary output was begun";
    }
}

// Only a complete ELF program passes as the stub, for create and for verify
// alike, whatever machine it is for; a library, an object file or the bare
// magic used to pass and made an installer the system refuses to run.
TEST_F(PackerTest, ElfStubMustBeAWholeProgram) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    for (const ElfCase& c : ElfCases()) {
        const fs::path stub = File("stub", c.bytes);
        fs::remove(Out());
        ProcessResult created = Pack({"--stub", stub.string(), setup});
        ArchiveBuilder builder;
        builder.stub = c.bytes;
        // A script starts on any Linux machine, so it suits the aarch64 and big-endian stubs as
        // well as the x86-64 one. The outcome then depends on the stub alone.
        builder.Add("setup.exe", "#!/bin/sh\n");
        // Written under another name than Out(), because the check below asks whether create left
        // an output, and this installer would be mistaken for one.
        WriteBytes(m_dir / "handmade", builder.Build());
        ProcessResult verified = Tool({"verify", (m_dir / "handmade").string()});
        if (c.program) {
            EXPECT_EQ(created.exitCode, 0) << c.what << ": " << created.err;
            EXPECT_EQ(verified.exitCode, 0) << c.what << ": " << verified.err;
            continue;
        }
        EXPECT_EQ(created.exitCode, 1) << c.what;
        EXPECT_NE(created.err.find("the stub program " + stub.string() + " is neither a Windows nor a Linux program"),
                  std::string::npos)
            << c.what << ": " << created.err;
        EXPECT_FALSE(fs::exists(Out())) << c.what;
        EXPECT_EQ(verified.exitCode, 1) << c.what;
        EXPECT_NE(verified.err.find("is neither a Windows nor a Linux program"), std::string::npos)
            << c.what << ": " << verified.err;
    }
}

// The output is the installer file: a folder, or a name ending in a
// separator, is a usage error at once, not a failure after every input was
// compressed. A folder that cannot take the file fails before compressing.
TEST_F(PackerTest, OutputThatCannotBeTheInstallerIsRefusedFirst) {
    const std::string setup = File("setup.exe", "#!/bin/sh\n").string();
    const fs::path big = SlowInput();
    fs::create_directory(m_dir / "rep");
    const struct {
        const char* what;
        std::string output;
        int exitCode;
        std::string message;
    } cases[] = {
        {"an existing folder with a slash", (m_dir / "rep").string() + "/", 2, "ends with a path separator"},
        {"a missing folder with a slash", (m_dir / "new").string() + "/", 2, "ends with a path separator"},
        {"an existing folder", (m_dir / "rep").string(), 2, "is a folder: name the installer file"},
        {"the current folder", ".", 2, "the output . is a folder"},
        {"a file in a missing folder", (m_dir / "missing" / "out.exe").string(), 1,
         "cannot create a temporary file beside " + (m_dir / "missing" / "out.exe").string() +
             ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> before = Listing();
        ProcessOptions inFolder;
        // Gives the row with the output "." a folder inside the test's own directory. In any other
        // working directory a failure could write where the test does not look.
        inFolder.cwd = m_dir.str();
        ProcessResult result = PackInstaller(c.output, {setup, big.string()}, inFolder);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(Listing(), before) << c.what;
        EXPECT_TRUE(fs::is_empty(m_dir / "rep")) << c.what;
    }

    // A folder its user cannot write to: as root, run as nobody.
    fs::create_directory(m_dir / "locked");
    // Other users may pass through the test folder but not list it. That is enough to reach the
    // inputs and "locked" by their paths when the packer runs as somebody else.
    fs::permissions(m_dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(m_dir / "locked", fs::perms(0555));
    // Both inputs are made readable to others, so that the other user can get past the checks of
    // the inputs and the error comes from the output folder.
    fs::permissions(setup, fs::perms(0644));
    fs::permissions(big, fs::perms(0644));
    ProcessOptions asOther;
    // Permission bits do not stop root, for whom writing to a folder of mode 0555 would succeed.
    // An ordinary user is already stopped by them and needs no change of identity.
    if (geteuid() == 0) asOther.user = 65534;
    ProcessResult locked = PackInstaller(m_dir / "locked" / "out.exe", {setup, big.string()}, asOther);
    EXPECT_EQ(locked.exitCode, 1) << locked.err;
    EXPECT_NE(locked.err.find("cannot create a temporary file beside"), std::string::npos) << locked.err;
    EXPECT_NE(locked.err.find("Permission denied"), std::string::npos) << locked.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "locked"));
}

namespace {

// The names an installer stores, as bytes, in the order they were packed.
std::vector<std::string> StoredNames(const fs::path& installer) {
    CSfxArchive archive(installer.string(), SFX_FORMAT_VERSION);
    archive.AcceptAnyNames();
    std::string error;
    std::vector<std::string> names;
    // The reason takes the place of the names, so a comparison with the expected names fails and
    // prints why the file could not be read.
    if (!ParseArchive(archive, error, FALSE)) return {"unreadable: " + error};
    // The archive holds the file packed last at the front, as the list test shows. Inserting each
    // name at the beginning turns that round: readme.txt, setup.exe comes out as setup.exe,
    // readme.txt.
    for (const auto& entry : archive.GetEntries()) names.insert(names.begin(), entry->m_name);
    return names;
}

}  // namespace

// A Windows installer creates its files with the ANSI calls, which read the
// stored bytes in the code page of the Windows it runs on. The packer's names
// are UTF-8 here: stored as they were, "Read me – Übersicht ä.txt" was
// unpacked as "Read me â€“ Ãœbersicht Ã¤.txt". Each name is now converted to
// the code page named, or refused; the name checks judge the converted bytes
// in that code page alone (CP932's trail byte 5C is no backslash, 83 41 and
// 83 61 are two katakana, not an A and an a).
TEST_F(PackerTest, WindowsInstallersStoreNamesInTheCodePageNamed) {
    const std::string stub = File("stub.exe", FakeWindowsProgram()).string();
    const std::string linuxStub = BinPath("pagevine-sfx-min");
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string();
    const std::string linuxSetup = File("linux/setup.exe", "#!/bin/sh\n").string();
    const std::string kRefusedNoForm = "has no form of its own for";
    const struct {
        const char* what;
        std::string stub;
        std::vector<std::string> options;
        std::vector<std::string> names;       // besides setup.exe, in this order
        int exitCode;
        // Leaves out setup.exe, which the check puts in front. Literals are split where a letter
        // from a to f follows an escape, as in \\xDC and "bersicht": the b would otherwise be
        // taken as one more hex digit.
        std::vector<std::string> stored;      // the bytes stored for `names`
        std::string message;                  // on standard error
    } cases[] = {
        {"Western name in 1252", stub, {"--code-page", "1252"},
         {"Read me \xE2\x80\x93 \xC3\x9C" "bersicht \xC3\xA4.txt"}, 0,
         {"Read me \x96 \xDC" "bersicht \xE4.txt"}, ""},
        {"trail byte 5C in 932, one name alone", stub, {"--code-page", "932"}, {"\xE8\xA1\xA8"}, 0,
         {std::string("\x95\x5C")}, ""},
        {"trail byte 5C in 932, two names", stub, {"--code-page", "932"}, {"\xE8\xA1\xA8.txt", "\xE3\x82\xBD.txt"}, 0,
         {std::string("\x95\x5C.txt"), std::string("\x83\x5C.txt")}, ""},
        {"katakana A and DI: trail bytes 41 and 61", stub, {"--code-page", "932"}, {"\xE3\x82\xA2", "\xE3\x83\x82"}, 0,
         {"\x83\x41", "\x83\x61"}, ""},
        {"A and a with umlaut are one file in 1252", stub, {"--code-page", "1252"}, {"\xC3\x84.txt", "\xC3\xA4.txt"}, 1,
         {}, "same file name as"},
        {"a device name after conversion", stub, {"--code-page", "1252"}, {"COM\xC2\xB9.txt"}, 1, {},
         "\"COM\xC2\xB9.txt\" names a device on Windows"},
        {"a macron has no form in 1252", stub, {"--code-page", "1252"}, {"\xC4\x81.txt"}, 1, {},
         "the name \"\xC4\x81.txt\" holds a character that code page 1252 " + kRefusedNoForm},
        {"yen sign: only a best fit (the backslash) in 932", stub, {"--code-page", "932"}, {"\xC2\xA5.txt"}, 1, {},
         "code page 932 " + kRefusedNoForm},
        {"not UTF-8 in a UTF-8 locale", stub, {"--code-page", "1252"}, {"caf\xE9"}, 1, {},
         "is not text of this system's character set"},
        {"no code page for a name beyond ASCII", stub, {}, {"\xC3\x9C" "bersicht.txt"}, 1, {},
         "is not ASCII, and a Windows installer stores names in the code page"},
        {"ASCII names need no code page", stub, {}, {"readme.txt"}, 0, {"readme.txt"}, ""},
        {"a Linux installer stores the names as given", linuxStub, {}, {"\xC3\x9C" "bersicht.txt"}, 0,
         {"\xC3\x9C" "bersicht.txt"}, ""},
        {"a code page for a Linux installer", linuxStub, {"--code-page", "1252"}, {"readme.txt"}, 2, {},
         "--code-page is for Windows installers"},
        {"an unknown code page", stub, {"--code-page", "4242"}, {"readme.txt"}, 2, {},
         "--code-page 4242: not a code page names can be converted to here"},
        {"no number", stub, {"--code-page", "latin1"}, {"readme.txt"}, 2, {}, "--code-page needs a code page number"},
        {"--windows with --stub", stub, {"--windows"}, {"readme.txt"}, 2, {}, "give it or --stub, not both"},
    };
    for (const auto& c : cases) {
        // Clears the inputs of the row before. The folder holds only these files, while the stubs
        // and both setup programs lie outside it and serve all rows.
        fs::remove_all(m_dir / "in");
        std::vector<std::string> args = {"create", "-o", Out().string(), "--stub", c.stub};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Each stub gets a setup program of its own system, so a refusal in a row comes from its
        // names or options.
        args.push_back(c.stub == linuxStub ? linuxSetup : setup);
        for (const std::string& name : c.names) args.push_back(File("in/" + name, name).string());
        fs::remove(Out());
        ProcessResult created = ToolIn("C.UTF-8", "", args);
        EXPECT_EQ(created.exitCode, c.exitCode) << c.what << ": " << created.err;
        EXPECT_NE(created.err.find(c.message), std::string::npos) << c.what << ": " << created.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(Out())) << c.what;
            continue;
        }
        std::vector<std::string> expected = {"setup.exe"};
        expected.insert(expected.end(), c.stored.begin(), c.stored.end());
        EXPECT_EQ(StoredNames(Out()), expected) << c.what;
        // The archive does not record its code page, so verify and list must be told the same one
        // that create was given. The rows that get here have either that option or none, and both
        // commands accept it.
        std::vector<std::string> check = {"verify"};
        check.insert(check.end(), c.options.begin(), c.options.end());
        check.push_back(Out().string());
        ProcessResult verified = ToolIn("C.UTF-8", "", check);
        EXPECT_EQ(verified.exitCode, 0) << c.what << ": " << verified.err;
        // list shows the names as given, converted back.
        check[0] = "list";
        ProcessResult listed = ToolIn("C.UTF-8", "", check);
        // The way back: stored as 95 5C under code page 932, the character has to appear again as
        // the UTF-8 bytes E8 A1 A8 it was given in.
        for (const std::string& name : c.names)
            EXPECT_NE(listed.out.find("  " + name + "\n"), std::string::npos) << c.what << ": " << listed.out;
    }
}

// Without --code-page, list shows the bytes as stored; with it, names
// converted back, and in JSON the stored bytes too whenever they differ.
TEST_F(PackerTest, ListAndVerifyTakeTheCodePageTheArchiveDoesNotRecord) {
    const std::string stub = File("stub.exe", FakeWindowsProgram()).string();
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string();
    const std::string name = "Read me \xE2\x80\x93 \xC3\x9C" "bersicht \xC3\xA4.txt";
    ASSERT_EQ(ToolIn("C.UTF-8", "", {"create", "-o", Out().string(), "--stub", stub, "--code-page", "1252", setup,
                                     File("in/" + name).string()})
                  .exitCode,
              0);
    // On a UTF-8 terminal the stored bytes, no UTF-8, show as \xNN, and list
    // says once how to see the names.
    const std::string shown = "Read me \\x96 \\xDC" "bersicht \\xE4.txt";
    ProcessResult plain = ToolIn("C.UTF-8", "", {"list", Out().string()});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_NE(plain.out.find("  " + shown + "\n"), std::string::npos) << plain.out;
    // Three bytes of the name cannot be shown, yet the hint may appear only once. It goes to
    // standard error, so the listing itself stays clean for other programs.
    EXPECT_EQ(CountOccurrences(plain.err, "--code-page N shows the names"), 1u) << plain.err;
    ProcessResult converted = ToolIn("C.UTF-8", "", {"list", "--code-page", "1252", Out().string()});
    EXPECT_NE(converted.out.find("  " + name + "\n"), std::string::npos) << converted.out;
    EXPECT_EQ(converted.err, "");
    ProcessResult json = ToolIn("C.UTF-8", "", {"list", "--json", "--code-page", "1252", Out().string()});
    // The hex digits are the stored bytes, not those of the converted name: 96 is the dash and dc
    // the capital letter with umlaut, one byte each where UTF-8 needs three and two. For setup.exe
    // both forms are equal, so the line below expects no hex field.
    EXPECT_NE(json.out.find("{\"name\": \"" + name + "\", \"nameHex\": \"52656164206d65209620dc62657273696368742"
                                                     "0e42e747874\", \"uncompressedSize\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"setup.exe\", \"uncompressedSize\""), std::string::npos) << json.out;
    // A Japanese name in a code page that has it, listed in one where its
    // bytes are no character (95 5C is none in Korean's 949).
    ASSERT_EQ(ToolIn("C.UTF-8", "", {"create", "-o", Out().string(), "--stub", stub, "--code-page", "932", setup,
                                     File("in/\xE8\xA1\xA8.txt").string()})
                  .exitCode,
              0);
    ProcessResult verified = ToolIn("C.UTF-8", "", {"verify", "--code-page", "932", Out().string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    ProcessResult wrong = ToolIn("C.UTF-8", "", {"list", "--code-page", "949", Out().string()});
    EXPECT_EQ(wrong.exitCode, 0);
    // In code page 949 the pair 95 5C is no character, so 95 is shown escaped and 5C stands alone
    // as an ordinary backslash. The listing still ends with 0: showing a name in an unsuitable
    // code page is no error.
    EXPECT_NE(wrong.out.find("  \\x95\\.txt\n"), std::string::npos) << wrong.out;
    for (const char* command : {"list", "verify"})
        EXPECT_EQ(ToolIn("C.UTF-8", "", {command, "--code-page", "7", Out().string()}).exitCode, 2) << command;
}

// Names of ASCII alone, and every Linux installer, come out byte for byte as
// before, whatever code page is named.
TEST_F(PackerTest, AsciiNamesGiveTheSameBytesWithOrWithoutACodePage) {
    const std::string stub = File("stub.exe", FakeWindowsProgram()).string();
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string(), readme = File("Read Me.txt", "text").string();
    ASSERT_EQ(ToolIn("C.UTF-8", "", {"create", "-o", Out().string(), "--stub", stub, setup, readme}).exitCode, 0);
    const std::string without = ReadBytes(Out());
    // One Western, one Japanese and the UTF-8 code page. They agree on the letters, digits and the
    // space in these names, so converting must change nothing, and the archive must not record
    // which one was named.
    for (const char* codePage : {"1252", "932", "65001"}) {
        ASSERT_EQ(ToolIn("C.UTF-8", "",
                         {"create", "-o", Out().string(), "--stub", stub, "--code-page", codePage, setup, readme})
                      .exitCode,
                  0)
            << codePage;
        EXPECT_EQ(ReadBytes(Out()), without) << codePage;
    }
}

// --windows takes the Windows installer program a Linux installation carries
// as data, found from the packer's own folder; without it, the error says
// where it looked, how to get the program and that --stub takes any other.
TEST_F(PackerTest, WindowsOptionFindsTheShippedStubBesideTheTool) {
    // The tool is copied into a small installation of its own, so what it finds depends on this
    // prefix and not on whether the machine or the build has a Windows stub.
    const fs::path bin = m_dir / "prefix" / "bin", share = m_dir / "prefix" / "share" / "pagevine-setup";
    fs::create_directories(bin);
    fs::copy_file(BinPath("pagevine-pack"), bin / "pagevine-pack");
    const std::string setup = File("setup.exe", FakeWindowsProgram()).string();
    const std::vector<std::string> create = {(bin / "pagevine-pack").string(), "create", "-o", Out().string(),
                                             "--windows", setup};
    ProcessResult missing = RunProcess(create);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no Windows installer program at " + (share / "pagevine-sfx-win32.exe").string()),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("--stub FILE takes any other"), std::string::npos) << missing.err;
    // And how to get one: the package, or the build of the shipped programs.
    EXPECT_NE(missing.err.find("the pagevine-setup package made from that build carries it"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("`cmake --preset shipped && cmake --build --preset shipped`"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("in the current build once configured with -DPV_BUILD_WINDOWS_STUB=ON"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("this installation was made without it"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(Out()));

    // A folder in its place is told as one.
    fs::create_directories(share / "pagevine-sfx-win32.exe");
    ProcessResult folder = RunProcess(create);
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("pagevine-sfx-win32.exe (a folder is there, not the program)"), std::string::npos)
        << folder.err;
    EXPECT_FALSE(fs::exists(Out()));
    fs::remove(share / "pagevine-sfx-win32.exe");

    fs::create_directories(share);
    // A Linux installer program there would make a Linux installer: refused.
    fs::copy_file(BinPath("pagevine-sfx-min"), share / "pagevine-sfx-win32.exe");
    ProcessResult linuxStub = RunProcess(create);
    EXPECT_EQ(linuxStub.exitCode, 1);
    EXPECT_NE(linuxStub.err.find("pagevine-sfx-win32.exe is no Windows program"), std::string::npos) << linuxStub.err;
    EXPECT_FALSE(fs::exists(Out()));

    fs::remove(share / "pagevine-sfx-win32.exe");
    WriteBytes(share / "pagevine-sfx-win32.exe", FakeWindowsProgram());
    ProcessResult packed = RunProcess(create);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(ReadBytes(Out()).substr(0, FakeWindowsProgram().size()), FakeWindowsProgram());
    // A Windows installer: names beyond ASCII need the code page.
    ProcessOptions utf8;
    utf8.env = {{"LC_ALL", "C.UTF-8"}};
    std::vector<std::string> withName = create;
    withName.push_back(File("in/\xC3\xA4.txt").string());
    EXPECT_EQ(RunProcess(withName, utf8).exitCode, 1);
    // The last two elements are setup.exe and the file with the umlaut, so inserting two before
    // the end puts the option ahead of both inputs and behind --windows. The vector was run
    // without it just before and had to fail.
    withName.insert(withName.end() - 2, {"--code-page", "1252"});
    EXPECT_EQ(RunProcess(withName, utf8).exitCode, 0);
    EXPECT_EQ(StoredNames(Out()), (std::vector<std::string>{"setup.exe", "\xE4.txt"}));
}

namespace {

// Every tool names its version, the one the package carries (and the Windows
// version block, 40-windows.sh): one number, the project's in CMake.
TEST(Tools, VersionIsThePackagesVersion) {
    const std::string config = ReadBytes(fs::path(PV_BUILD_DIR) / "CPackConfig.cmake");
    // The opening quote is part of the key. It keeps the search from stopping at longer variable
    // names that begin the same way, and the version is then what lies up to the next quote.
    const std::string key = "set(CPACK_PACKAGE_VERSION \"";
    const size_t at = config.find(key);
    ASSERT_NE(at, std::string::npos) << "no package version in CPackConfig.cmake";
    const size_t start = at + key.size();
    const std::string version = config.substr(start, config.find('"', start) - start);
    ASSERT_FALSE(version.empty());
    // Compared as a whole line including the line end, since help2man takes the program, the
    // package and the version from this line by its form.
    for (const std::string tool : {"pagevine-pack", "pagevine-regshell", "pagevine-reg"}) {
        ProcessResult run = RunProcess({BinPath(tool), "--version"});
        EXPECT_EQ(run.exitCode, 0) << tool << ": " << run.err;
        // The first line help2man reads: program, package, version.
        EXPECT_EQ(run.out, tool + " (Pagevine Setup) " + version + "\n");
        EXPECT_EQ(run.err, "") << tool;
    }
}

// The man pages are made from --help on the build machine: what it says may
// not depend on that machine's cores or character set. "Elsewhere" is a
// machine with one core online (a mount namespace of its own, as root) and
// another locale. Each help ends with its exit codes under the heading
// help2man turns into a subsection.
TEST(Tools, HelpSaysNothingOfTheMachineItRunsOn) {
    TempDir dir;
    const fs::path oneCoreOnline = dir / "online";
    // This is the form of the kernel's list of processors that are online, here the first one
    // alone.
    WriteBytes(oneCoreOnline, "0\n");
    const std::vector<std::vector<std::string>> helps = {
        {"pagevine-pack", "--help"}, {"pagevine-pack", "create", "--help"}, {"pagevine-reg", "--help"},
        {"pagevine-regshell", "--help"}, {"pagevine-regshell", "set", "--help"}};
    for (const std::vector<std::string>& help : helps) {
        std::vector<std::string> command = {BinPath(help[0])};
        command.insert(command.end(), help.begin() + 1, help.end());
        // unshare gives the command a mount namespace of its own, so the file laid over the
        // kernel's list is seen by this process alone and is gone when it ends. "$0" is that file
        // and "$@" the help command.
        std::vector<std::string> oneCore = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                            "mount --bind \"$0\" /sys/devices/system/cpu/online && exec \"$@\"",
                                            oneCoreOnline.string()};
        oneCore.insert(oneCore.end(), command.begin(), command.end());
        ProcessOptions utf8, plain;
        utf8.env = {{"LC_ALL", "C.UTF-8"}};
        plain.env = {{"LC_ALL", "POSIX"}};
        const ProcessResult here = RunProcess(command, utf8), elsewhere = RunProcess(oneCore, plain);
        ASSERT_EQ(here.exitCode, 0) << help[0] << ": " << here.err;
        // Without the right to mount, the second run fails before the tool starts and there is
        // nothing to compare, so the test is skipped. A failure of the first run is a real one and
        // is checked before.
        if (elsewhere.exitCode != 0) GTEST_SKIP() << "cannot mount a machine of one core here: " << elsewhere.err;
        EXPECT_EQ(here.out, elsewhere.out) << help[0] << " " << help[1];
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the usage line.
        EXPECT_EQ(here.out.rfind("Usage: " + help[0] + " ", 0), 0u) << here.out;
        EXPECT_NE(here.out.find("\nExit status:\n  0  success"), std::string::npos) << here.out;
    }
}

// The three tools read their command lines the GNU way, and refuse what they
// do not take in the same words, with the nearest option for a slip.
TEST(Tools, CommandLinesFollowGnuConventions) {
    TempDir dir;
    RegistrySandbox sandbox;
    const std::string setup = (dir / "setup.exe").string();
    WriteBytes(setup, "#!/bin/sh\n");
    WriteBytes(dir / "-h", "a file named like an option");
    const std::string installer = (dir / "made.exe").string();
    ASSERT_EQ(RunProcess({BinPath("pagevine-pack"), "create", "-o", installer, setup}).exitCode, 0);
    const std::string out = (dir / "out.exe").string();
    const struct {
        std::string tool;
        std::vector<std::string> args;
        int exitCode;
        // The rows also fix how far options may be shortened: a prefix is enough where it is the
        // only one that fits, as "--out" for "--output" or "--le=0" for "--level". Messages then
        // name the option in full, so "--lev" without a value is reported as '--level'.
        std::string said;  // in the output or the errors
    } cases[] = {
        {"pagevine-pack", {"create", "--output=" + out, setup}, 0, ""},
        {"pagevine-pack", {"create", "-o" + out, setup}, 0, ""},
        {"pagevine-pack", {"create", "-o", out, setup}, 0, ""},
        {"pagevine-pack", {"create", "--out=" + out, setup}, 0, ""},
        {"pagevine-pack", {"create", "--out", out, "--le=0", "-j2", "-q", setup}, 0, ""},
        // Options may follow the operands; after "--" nothing is an option.
        {"pagevine-pack", {"create", setup, "-o", out, "--", "-h"}, 0, ""},
        {"pagevine-pack", {"list", installer, "--json"}, 0, "\"name\": \"setup.exe\""},
        {"pagevine-pack", {"verify", "--code-page=1252", installer}, 0, ": sound, 1 entries"},
        {"pagevine-pack", {"verify", installer, "-q"}, 0, ""},
        {"pagevine-pack", {"create", "--help"}, 0, "Usage: pagevine-pack create [OPTION]... -o OUT FILE...\n"},
        {"pagevine-pack", {"create", "-o", out, "-h"}, 0, "  -o, --output=OUT "},
        {"pagevine-pack", {"list", "--help"}, 0, "Usage: pagevine-pack list [OPTION]... INSTALLER\n"},
        {"pagevine-pack", {"verify", "-h"}, 0, "      --code-page=N "},
        {"pagevine-pack", {"--help"}, 0, "Usage: pagevine-pack create"},
        {"pagevine-pack", {"--version", "extra"}, 2, "--version takes no further argument: 'extra'"},
        {"pagevine-pack", {"--help", "create"}, 2, "--help takes no further argument: 'create'"},
        {"pagevine-pack", {"--versoin"}, 2, "unknown option '--versoin'; did you mean '--version'?"},
        {"pagevine-pack", {"create", "--outptu=x", setup}, 2,
         "unknown option '--outptu'; did you mean '--output'?\n(see pagevine-pack create --help)\n"},
        {"pagevine-pack", {"create", "--compress", setup}, 2, "unknown option '--compress'\n"},
        {"pagevine-pack", {"create", setup, "-o"}, 2, "option '-o' needs a value"},
        {"pagevine-pack", {"create", setup, "--lev"}, 2, "option '--level' needs a value"},
        {"pagevine-pack", {"create", "-o", out, "--fast=1", setup}, 2, "option '--fast' takes no value"},
        {"pagevine-pack", {"create", "-o", out, "-x", setup}, 2, "unknown option '-x'"},
        {"pagevine-pack", {"list", installer, "other"}, 2, "list takes no further argument: 'other'"},
        {"pagevine-pack", {"verify", installer, "a", "b"}, 2, "verify takes no further arguments: 'a' 'b'"},
        {"pagevine-pack", {"list", "--quiet", installer}, 2, "unknown option '--quiet'"},
        {"pagevine-reg", {"export", "--help"}, 0, "Usage: pagevine-reg export [KEY]\n"},
        {"pagevine-reg", {"import", "-h"}, 0, "Usage: pagevine-reg import FILE\n"},
        {"pagevine-reg", {"--version", "export"}, 2, "--version takes no further argument: 'export'"},
        {"pagevine-reg", {"export", "HKLM", "HKCU"}, 2, "export takes no further argument: 'HKCU'"},
        {"pagevine-reg", {"import", "--hlep", "x.reg"}, 2, "unknown option '--hlep'; did you mean '--help'?"},
        {"pagevine-reg", {"import", "--", "-x.reg"}, 1, "cannot open -x.reg"},
        {"pagevine-regshell", {"add", "--help"}, 0, "Usage: pagevine-regshell add TYPE...\n"},
        {"pagevine-regshell", {"add", "--he"}, 0, "TYPE is EXT=PROGID[:FLAG[:DESCRIPTION]]"},
        {"pagevine-regshell", {"viewer", "-h"}, 0, "Usage: pagevine-regshell viewer [FOLDER]\n"},
        {"pagevine-regshell", {"--version"}, 0, "pagevine-regshell (Pagevine Setup) "},
        {"pagevine-regshell", {"list", "extra"}, 2, "list takes no further argument: 'extra'"},
        {"pagevine-regshell", {"viewer", "/a", "/b"}, 2, "viewer takes no further argument: '/b'"},
        {"pagevine-regshell", {"set", "--hepl"}, 2, "unknown option '--hepl'; did you mean '--help'?"},
        {"pagevine-regshell", {"remove", "-v", ".abc"}, 2, "unknown option '-v'\n(see pagevine-regshell remove --help)"},
        {"pagevine-regshell", {}, 2, "no command given"},
    };
    for (const auto& c : cases) {
        std::string line = c.tool;
        for (const std::string& arg : c.args) line += " " + arg;
        std::vector<std::string> argv = {BinPath(c.tool)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessOptions options;
        // The file named -h is found only from this folder, so the row with "--" and "-h" needs it
        // as the working directory.
        options.cwd = dir.str();
        // Removed before each row, so the check at the end of the loop speaks of this row and not
        // of an earlier one that succeeded.
        fs::remove(out);
        const ProcessResult result = RunProcess(argv, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << line << "\n" << result.err;
        // Help goes to standard output and refusals to standard error. The two are joined, so a
        // row need not say in which it expects its text.
        EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << line << "\n" << result.out << result.err;
        // Refused, nothing is made.
        if (c.exitCode == 2) EXPECT_FALSE(fs::exists(out)) << line;
    }
    // The file named -h went in as a file.
    ProcessOptions inDir;
    inDir.cwd = dir.str();
    ASSERT_EQ(RunProcess({BinPath("pagevine-pack"), "create", "-o", out, setup, "--", "-h"}, inDir).exitCode, 0);
    EXPECT_NE(RunProcess({BinPath("pagevine-pack"), "list", out}).out.find("  -h\n"), std::string::npos);
}

}  // namespace

// The installer starts setup.exe on the system its own program runs on: a
// Windows stub only a Windows program, a Linux one an ELF program of its own
// machine, class and byte order, or a script. Create refuses anything else,
// naming the file and what it is; verify finds the same in an installer
// made without the packer.
TEST_F(PackerTest, SetupMustBeAProgramForTheStubsSystem) {
    // Like the helper in ElfCases: one change to a good file per row, with the rest of the headers
    // kept consistent. The same is done for Windows programs below.
    auto elf = [](auto change) {
        FakeElf e;
        change(e);
        return e.Build();
    };
    auto pe = [](auto change) {
        FakePe p;
        change(p);
        return p.Build();
    };
    // An x86-64 program whose dynamic section lies far behind its headers:
    // verify reads it through the stream, well past the first buffer.
    std::string farDynamic = FakeElf().Build();
    // The new place of the dynamic section: 291 bytes of file and 300000 more. The original copy
    // stays where it was, but no header points at it after the patch.
    const uint64_t dynamicAt = farDynamic.size() + 300000;
    // Header, two program headers and the 19 bytes of the interpreter's name come to 195, where
    // the section's 32 bytes start. This holds for the default layout of FakeElf alone.
    const std::string dynamic = farDynamic.substr(64 + 2 * 56 + 19, 32);  // after the interpreter's name
    farDynamic += std::string(dynamicAt - farDynamic.size(), '\0') + dynamic;
    // The second program header begins at 64 + 56, and its file offset follows 4 bytes of type and
    // 4 of flags. The 8 bytes from 128 on are overwritten, low byte first, as the file is
    // little-endian.
    for (int i = 0; i < 8; ++i) farDynamic[64 + 56 + 8 + i] = char(dynamicAt >> (8 * i));

    const std::string windowsStub = File("windows-stub.exe", FakeWindowsProgram()).string();
    const std::string x64Stub = File("x64-stub", FakeElf().Build()).string();
    const std::string i386Stub = File("i386-stub", elf([](FakeElf& e) { e.wide = false, e.machine = 3; })).string();
    const struct {
        const char* stub;
        const char* system;  // as the message ends
    } stubs[] = {{windowsStub.c_str(), "is for Windows"},
                 {x64Stub.c_str(), "runs on x86-64 Linux"},
                 {i386Stub.c_str(), "runs on i386 Linux"}};
    const struct {
        const char* what;
        // The sizes are chosen at the limits. 72 bytes of the Windows program reach 4 bytes into
        // the COFF header, and 200 reach 112 of the 224 bytes of the optional header. A script
        // line of 9 + 246 characters and its line end is exactly 256 bytes and still accepted.
        std::string bytes;
        const char* is;   // the words after "setup.exe is"
        // Indexed by the same `s` as `stubs`, so the order of the two must stay in step. A script
        // runs on both Linux stubs, an ELF program only where machine, class and byte order all
        // agree.
        bool runs[3];     // on the Windows, x86-64 and i386 stub
        bool alone = false;  // a Windows stub's refusal says only what it is
    } setups[] = {
        {"a Windows program", FakeWindowsProgram(), "a Windows program", {true, false, false}},
        {"MZ without a PE header", "MZ" + std::string(100, 'z'), "no program (MZ without a PE header)",
         {false, false, false}},
        {"an x64 Windows program", pe([](FakePe& p) { p.machine = 0x8664, p.characteristics = 0x22; }),
         "a Windows program", {true, false, false}},
        {"an ARM64 Windows program", pe([](FakePe& p) { p.machine = 0xAA64, p.characteristics = 0x22; }),
         "a Windows program", {true, false, false}},
        {"a console program", pe([](FakePe& p) { p.subsystem = 3; }), "a Windows program", {true, false, false}},
        {"a DLL", pe([](FakePe& p) { p.characteristics = 0x2102; }), "a Windows DLL, not a program",
         {false, false, false}, true},
        {"an object file", pe([](FakePe& p) { p.characteristics = 0x0100; }), "a Windows object file, not a program",
         {false, false, false}, true},
        {"headers cut short after 4 bytes of COFF", FakeWindowsProgram().substr(0, 72), "a Windows file cut short",
         {false, false, false}, true},
        {"an optional header cut short", FakeWindowsProgram().substr(0, 200), "a Windows file cut short",
         {false, false, false}, true},
        {"an EFI application", pe([](FakePe& p) { p.subsystem = 10; }), "a Windows program for the EFI subsystem",
         {false, false, false}, true},
        {"a native-subsystem driver", pe([](FakePe& p) { p.subsystem = 1; }),
         "a Windows program for the native subsystem", {false, false, false}, true},
        {"PE32+ for i386", pe([](FakePe& p) { p.magic = 0x20B; }),
         "a Windows file whose optional header does not fit its machine 0x14C", {false, false, false}, true},
        {"an Itanium program", pe([](FakePe& p) { p.machine = 0x200, p.magic = 0x20B; }),
         "a Windows program for machine 0x200, which Windows users do not have", {false, false, false}, true},
        {"an x86-64 program", FakeElf().Build(), "an x86-64 ELF program", {false, true, false}},
        {"an x86-64 program read far in", farDynamic, "an x86-64 ELF program", {false, true, false}},
        {"an i386 program", elf([](FakeElf& e) { e.wide = false, e.machine = 3; }), "an i386 ELF program",
         {false, false, true}},
        {"an x32 program: x86-64 in the 32-bit class", elf([](FakeElf& e) { e.wide = false; }),
         "an x86-64 32-bit ELF program", {false, false, false}},
        {"an aarch64 program", elf([](FakeElf& e) { e.machine = 183; }), "an aarch64 ELF program",
         {false, false, false}},
        {"a big-endian x86-64 program", elf([](FakeElf& e) { e.bigEndian = true; }),
         "an x86-64 big-endian ELF program", {false, false, false}},
        {"a shared library", elf([](FakeElf& e) { e.flags1 = 0; }),
         "no program (an ELF file, but a library, an object or cut short)", {false, false, false}},
        {"a shell script", "#!/bin/sh\necho hello\n", "a shell script (#!)", {false, true, true}},
        {"a script with spaces before its interpreter", "#! \t/bin/sh\necho hello\n", "a shell script (#!)",
         {false, true, true}},
        {"a script with CR LF lines", "#!/bin/sh\r\necho hello\r\n", "a #! script with a CR at the end of its first line",
         {false, false, false}},
        {"a bare #!", "#!", "a #! script without an absolute interpreter path", {false, false, false}},
        {"a script of one line without its end", "#!/bin/sh", "a shell script (#!)", {false, true, true}},
        {"#! and a line end", "#!  \n", "a #! script without an absolute interpreter path", {false, false, false}},
        {"a relative interpreter", "#!sh\necho\n", "a #! script without an absolute interpreter path",
         {false, false, false}},
        {"a first line past 256 bytes", "#!/" + std::string(300, 'a') + "\n",
         "a #! script whose first line does not end within 256 bytes", {false, false, false}},
        {"a first line of 256 bytes", "#!/bin/sh" + std::string(246, ' ') + "\n", "a shell script (#!)",
         {false, true, true}},
        {"a text", "echo hello\n", "no program (neither a Windows nor an ELF program, nor a #! script)",
         {false, false, false}},
        {"an empty file", "", "empty", {false, false, false}},
    };
    for (size_t s = 0; s < 3; ++s) {
        for (const auto& c : setups) {
            const std::string what = std::string(c.what) + " for the stub that " + stubs[s].system;
            const std::string setup = File("in/setup.exe", c.bytes).string();
            const std::string readme = File("in/readme.txt", "read me").string();
            // For a DLL and the Windows stub the text ends at "a Windows DLL, not a program": the
            // system is right there, so naming it would explain nothing. With a Linux stub the
            // same file gets ", but the installer runs on x86-64 Linux" added.
            const std::string problem =
                " is " + std::string(c.is) + (c.alone && s == 0 ? "" : ", but the installer " + std::string(stubs[s].system));
            WriteBytes(Out(), "previous");
            const ProcessResult created = Pack({"--stub", stubs[s].stub, setup, readme});
            if (c.runs[s]) {
                EXPECT_EQ(created.exitCode, 0) << what << ": " << created.err;
                EXPECT_EQ(Tool({"verify", Out().string()}).exitCode, 0) << what;
            } else {
                EXPECT_EQ(created.exitCode, 1) << what;
                EXPECT_NE(created.err.find(setup + problem + "\npagevine-pack: nothing written"), std::string::npos)
                    << what << ": " << created.err;
                EXPECT_EQ(ReadBytes(Out()), "previous") << what;
                // Spelled out in full and in sorted order. The inputs lie inside "in", so nothing
                // but the three stubs and the output may show at the top level.
                EXPECT_EQ(Listing(), (std::vector<std::string>{"i386-stub", "in", "out.exe", "windows-stub.exe",
                                                               "x64-stub"}))
                    << what << ": no temporary file left";
            }
            // The same installer made by hand, as another packer would.
            ArchiveBuilder builder;
            builder.stub = ReadBytes(stubs[s].stub);
            builder.Add("setup.exe", c.bytes).Add("readme.txt", "read me");
            WriteBytes(Out(), builder.Build());
            const ProcessResult verified = Tool({"verify", Out().string()});
            if (c.runs[s]) {
                EXPECT_EQ(verified.exitCode, 0) << what << ": " << verified.err;
            } else {
                EXPECT_EQ(verified.exitCode, 1) << what;
                // Verify names the installer and the entry in quotes where create names the
                // input's path, but the words after that are the same. Building them once holds
                // both commands to one wording.
                EXPECT_NE(verified.err.find(Out().string() + ": \"setup.exe\"" + problem + "\n"), std::string::npos)
                    << what << ": " << verified.err;
            }
        }
    }
    // The packer's own default stub takes this system's programs.
    const std::string copy = File("in/setup.exe", ReadBytes(FindProgram("true"))).string();
    const ProcessResult packed = Pack({copy});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(Tool({"verify", Out().string()}).exitCode, 0);
}

namespace {

// The files `pid` holds open, by the paths they were opened under.
std::vector<std::string> OpenFiles(pid_t pid) {
    // Each entry under /proc/PID/fd is a link to the file behind that descriptor. A process that
    // has already ended gives an empty list, and a descriptor closed between listing and reading
    // gives an empty string, so the caller can simply ask again.
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        paths.push_back(fs::read_symlink(fd.path(), error).string());
    return paths;
}

// Compares the strings exactly, so the caller has to pass a path without links, in the form the
// kernel reports.
bool Holds(const std::vector<std::string>& open, const std::string& path) {
    return std::find(open.begin(), open.end(), path) != open.end();
}

// Whether the packer is writing its temporary output in `folder` while it
// reads `input`: past the checks, not yet at the inputs after it.
bool Packing(const std::vector<std::string>& open, const fs::path& folder, const std::string& input) {
    // The parent folder must be `folder` itself, so an input inside a subfolder does not count as
    // the output. That is why the inputs of the test below are kept in "in" while the temporary
    // file lies next to the output.
    const bool writing = std::any_of(open.begin(), open.end(),
                                     [&](const std::string& path) { return fs::path(path).parent_path() == folder; });
    return writing && Holds(open, input);
}

}  // namespace

// setup.exe replaced after create checked it, before it is read (here while
// the packer, stopped, still reads the large file in front of it): the
// bytes packed are judged again, and no installer with a text for its
// setup.exe takes the output's name.
TEST_F(PackerTest, SetupReplacedWhilePackingIsRefused) {
    const std::string big = File("in/big.bin", SampleData(24 << 20, false)).string();
    const std::string program = FakeElf().Build();
    // "echo hello" has 10 characters and the line end one more, so 11 are taken off: for a program
    // of 291 bytes 280 spaces are added. With the size unchanged, comparing sizes cannot reveal
    // the replacement.
    const std::string text = "echo hello" + std::string(program.size() - 11, ' ') + "\n";  // of the same size
    const struct {
        const char* how;
        // The two ways look different to the packer: a move puts a new file under the name and
        // leaves the old one as it was, while writing in place keeps the same file and changes its
        // contents.
        bool inPlace;
    } ways[] = {{"moved over it", false}, {"written over in place", true}};
    for (const auto& way : ways) {
        const std::string setup = File("in/setup.exe", program).string();
        WriteBytes(Out(), "previous");
        BackgroundProcess packer({BinPath("pagevine-pack"), "create", "-q", "-j1", "-o", Out().string(), big, setup});
        std::vector<std::string> open;
        // As /proc shows the paths: without links.
        const fs::path folder = fs::canonical(m_dir.path());
        const std::string bigShown = fs::canonical(big).string(), setupShown = fs::canonical(setup).string();
        // Polls once a millisecond and gives up after 30000 rounds, so about half a minute at the
        // least. `open` is empty at first, which makes the first round wait.
        for (int i = 0; i < 30000 && !Packing(open, folder, bigShown); ++i) {
            usleep(1000);
            open = OpenFiles(packer.pid());
        }
        packer.Kill(SIGSTOP);
        // The packer kept running between the last look and the stop signal, so the files are
        // listed again now that it stands still. Only this second list says for certain where it
        // was stopped.
        open = OpenFiles(packer.pid());
        // The test means something only if big.bin is still being read and setup.exe is not open
        // yet. Otherwise the old contents might already have been read, and the replacement would
        // come too late.
        ASSERT_TRUE(Packing(open, folder, bigShown) && !Holds(open, setupShown))
            << way.how << ": the packer is not within big.bin";
        if (way.inPlace) {
            WriteBytes(setup, text);
        } else {
            WriteBytes(m_dir / "in/new", text);
            // Renaming within one folder swaps the file in a single step, so no moment exists in
            // which setup.exe is missing or half written.
            fs::rename(m_dir / "in/new", setup);
        }
        packer.Kill(SIGCONT);
        const ProcessResult created = packer.Wait();
        EXPECT_EQ(created.exitCode, 1) << way.how << ": " << created.err;
        // The message gives two things in order: that the file changed during packing, and then
        // what the new bytes are, in the words create uses when it refuses such a file at the
        // start.
        EXPECT_NE(created.err.find(setup + " changed while it was packed: " + setup +
                                   " is no program (neither a Windows nor an ELF program, nor a #! script), but the "
                                   "installer runs on x86-64 Linux; nothing written"),
                  std::string::npos)
            << way.how << ": " << created.err;
        EXPECT_EQ(ReadBytes(Out()), "previous") << way.how;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"in", "out.exe"})) << way.how << ": no temporary file left";
    }
}
