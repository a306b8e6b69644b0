// The installer as users run it: packed by pagevine-pack (or by hand where the
// packer would refuse), started as a program, judged by what it leaves behind
// and what it reports.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/damaged_streams.h"
#include "support/process.h"
#include "support/test_support.h"

namespace {

const char kQuit[] = "\nQuit setup.\n";

// One scratch world per test: its own temporary folder, and its own place
// for the single-instance lock so tests running side by side do not meet.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(m_dir / "tmp");
        fs::create_directory(m_dir / "run");
        fs::permissions(m_dir / "run", fs::perms::owner_all);
        fs::create_directory(m_dir / "payload");
    }

    ProcessOptions Options() const {
        ProcessOptions options;
        options.env = {{"TMPDIR", Tmp().string()}, {"XDG_RUNTIME_DIR", (m_dir / "run").string()}};
        return options;
    }

    fs::path Tmp() const { return m_tmpOverride.empty() ? m_dir / "tmp" : m_tmpOverride; }
    fs::path Folder() const { return Tmp() / "Pagevine10"; }
    fs::path Record() const { return m_dir / "record.txt"; }

    // A setup.exe that writes what it sees to a file outside the folder.
    void AddRecordingSetup(const std::string& extra = "") {
        AddPayload("setup.exe", "#!/bin/sh\n{ pwd; echo \"args=$#\"; for f in *; do stat -c '%n %s %Y %X' \"$f\"; done; } > '" +
                                    Record().string() + "'\n" + extra);
    }

    void AddPayload(const std::string& name, const std::string& bytes) {
        WriteBytes(m_dir / "payload" / name, bytes);
        m_files.push_back((m_dir / "payload" / name).string());
    }

    fs::path Pack() {
        const fs::path out = m_dir / "installer";
        std::vector<std::string> argv = {BinPath("pagevine-pack"), "create", "-o", out.string()};
        argv.insert(argv.end(), m_files.begin(), m_files.end());
        ProcessResult packed = RunProcess(argv);
        EXPECT_EQ(packed.exitCode, 0) << packed.err;
        return out;
    }

    // The real installer program with a hand-made archive behind it.
    fs::path HandMade(ArchiveBuilder builder) {
        builder.stub = ReadBytes(BinPath("pagevine-sfx"));
        const fs::path out = m_dir / "handmade";
        WriteBytes(out, builder.Build());
        fs::permissions(out, fs::perms::owner_all);
        return out;
    }

    ProcessResult Run(const fs::path& installer) const { return RunProcess({installer.string()}, Options()); }

    bool TmpIsEmpty() const { return fs::is_empty(Tmp()); }

    TempDir m_dir;
    fs::path m_tmpOverride;
    std::vector<std::string> m_files;
};

std::string Box(const std::string& text) { return "Pagevine: " + text + kQuit; }

}  // namespace

TEST_F(InstallerTest, UnpacksRunsSetupAndRemovesEverything) {
    AddRecordingSetup();
    AddPayload("readme.txt", "read me\n");
    AddPayload("data.bin", SampleData(300000, false));
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");

    const std::string record = ReadBytes(Record());
    struct tm moment = {};
    moment.tm_mday = 26;
    moment.tm_mon = 11;
    moment.tm_year = 102;
    moment.tm_isdst = -1;
    const std::string times = std::to_string(mktime(&moment));
    EXPECT_EQ(record.substr(0, record.rfind(' ') + 1), Folder().string() + "\nargs=0\n" + "data.bin 300000 " + times + " " + times + "\n" +
                          "readme.txt 8 " + times + " " + times + "\n" + "setup.exe " +
                          std::to_string(fs::file_size(m_dir / "payload" / "setup.exe")) + " " + times + " ");
    // Running setup.exe read it, so only its write time is still the fixed one.
    EXPECT_TRUE(TmpIsEmpty()) << "the folder and the files are gone";
}

TEST_F(InstallerTest, DamagedInstallerShowsTheBoxAndMakesNoFolder) {
    AddRecordingSetup();
    const fs::path installer = Pack();
    std::string bytes = ReadBytes(installer);
    for (size_t position : {size_t(100), bytes.size() / 2, bytes.size() - 30}) {
        std::string damaged = bytes;
        damaged[position] = static_cast<char>(damaged[position] ^ 0x01);
        WriteBytes(installer, damaged);
        ProcessResult result = Run(installer);
        EXPECT_EQ(result.exitCode, 0) << position;
        EXPECT_EQ(result.err, Box("Invalid file format.")) << position;
        EXPECT_TRUE(TmpIsEmpty()) << position;
        EXPECT_FALSE(fs::exists(Record())) << position;
    }
}

TEST_F(InstallerTest, SetupThatCannotRunIsReportedAfterCleanUp) {
    const struct {
        const char* what;
        ArchiveBuilder builder;
    } cases[] = {
        {"no setup.exe", ArchiveBuilder().Add("readme.txt", "x")},
        {"setup.exe is no program", ArchiveBuilder().Add("readme.txt", "x").Add("setup.exe", "just text\n")},
    };
    for (const auto& c : cases) {
        ProcessResult result = Run(HandMade(c.builder));
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box("Failed to execute " + Folder().string() + "/setup.exe.")) << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what;
    }
}

TEST_F(InstallerTest, SetupFailingIsANormalEnd) {
    AddRecordingSetup("exit 3\n");
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(Record()));
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(InstallerTest, ReusedFolderKeepsForeignContentAndStays) {
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    WriteBytes(Folder() / "foreign.txt", "not ours");
    AddRecordingSetup();
    AddPayload("ours.txt", "ours");
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(Record()));
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(Folder())) left.push_back(item.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"foreign.txt"});
}

TEST_F(InstallerTest, DamagedStreamStopsBeforeSetupRuns) {
    const std::string data = SampleData(50000, true);
    for (const DamagedStreamCase& c : DamagedStreamCases(data)) {
        ArchiveBuilder builder;
        builder.Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n");
        builder.entries.push_back(c.Entry("data.bin", data));
        ProcessResult result = Run(HandMade(builder));
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box("Invalid self_extraction file format.")) << c.what;
        EXPECT_FALSE(fs::exists(Record())) << "setup.exe must not run after a damaged entry: " << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what;
    }
}

// The installer program itself, not only the library the tests link, takes
// ISA-L where the system has it and does without it where it has not
// (tests/CMakeLists.txt runs this both ways).
TEST_F(InstallerTest, InflatesWithWhatTheSystemOffers) {
    const char* expected = std::getenv("PV_TEST_INFLATER");
    if (expected == nullptr) GTEST_SKIP() << "run by the inflater_isal and inflater_zlib tests";
    AddRecordingSetup();
    AddPayload("data.bin", SampleData(100000, true));
    const fs::path installer = Pack();
    fs::create_directory(m_dir / "ld");
    ProcessOptions options = Options();
    options.env.push_back({"LD_DEBUG", "files"});
    options.env.push_back({"LD_DEBUG_OUTPUT", (m_dir / "ld" / "log").string()});
    ProcessResult result = RunProcess({installer.string()}, options);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::exists(Record()));
    // The dynamic loader logs every library it starts; the stand-in that
    // hides ISA-L lives in a folder named no-isal.
    bool systemIsal = false;
    for (const auto& item : fs::directory_iterator(m_dir / "ld")) {
        std::istringstream log(ReadBytes(item.path()));
        for (std::string line; std::getline(log, line);) {
            if (line.find("calling init: ") != std::string::npos && line.find("/libisal.so.2") != std::string::npos &&
                line.find("/no-isal/") == std::string::npos)
                systemIsal = true;
        }
    }
    EXPECT_EQ(systemIsal, std::string(expected) == "isal") << "expected " << expected;
}

TEST_F(InstallerTest, NameLeavingTheFolderIsRefused) {
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\n").Add("C:\\x\\..", "hostile");
    ProcessResult result = Run(HandMade(builder));
    EXPECT_EQ(result.err, Box("Couldn't create " + Folder().string() +
                              "/.. file. Find out the file is being used or disk drive is full."));
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(InstallerTest, SecondCopyWhileTheFirstWaitsTouchesNothing) {
    const fs::path started = m_dir / "started", release = m_dir / "release";
    AddPayload("setup.exe", "#!/bin/sh\ntouch '" + started.string() + "'\nwhile [ ! -e '" + release.string() +
                                "' ]; do sleep 0.05; done\n");
    AddPayload("keep.txt", "k");
    const fs::path installer = Pack();
    BackgroundProcess first({installer.string()}, Options());
    ASSERT_TRUE(WaitForFile(started.string(), 30));

    ProcessResult second = Run(installer);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, Box("Another version of setup is already running.\n"
                              "Only one version of this application can run at a single time."));
    EXPECT_TRUE(fs::exists(Folder() / "keep.txt")) << "the first copy's files are untouched";
    EXPECT_TRUE(fs::exists(Folder() / "setup.exe"));

    WriteBytes(release, "");
    ProcessResult firstResult = first.Wait();
    EXPECT_EQ(firstResult.err, "");
    EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(InstallerTest, LockDiesWithTheProcess) {
    const fs::path started = m_dir / "started", second = m_dir / "second";
    // The first run leaves a sleeper behind that holds none of our pipes.
    AddPayload("setup.exe", "#!/bin/sh\nif [ -e '" + started.string() + "' ]; then touch '" + second.string() +
                                "'; exit 0; fi\ntouch '" + started.string() + "'\nexec sleep 30 >/dev/null 2>&1\n");
    const fs::path installer = Pack();
    {
        BackgroundProcess first({installer.string()}, Options());
        ASSERT_TRUE(WaitForFile(started.string(), 30));
        first.Kill(SIGKILL);
        first.Wait();
    }
    // setup.exe still runs, but it does not hold the installer's lock.
    ProcessResult again = Run(installer);
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(fs::exists(second));
}

// Free space is checked against the uncompressed total plus 102400 bytes.
TEST_F(InstallerTest, FreeSpaceExactlyEnoughPassesOneByteLessFails) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path mountPoint = m_dir / "small";
    fs::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    m_tmpOverride = mountPoint;
    const uint64_t available = fs::space(mountPoint).available;
    const std::string setup = "#!/bin/sh\ntouch '" + Record().string() + "'\n";
    for (uint64_t extra : {uint64_t(0), uint64_t(1)}) {
        m_files.clear();
        fs::remove(Record());
        AddPayload("setup.exe", setup);
        AddPayload("filler.bin", std::string(available - 102400 - setup.size() + extra, 'f'));
        ProcessResult result = Run(Pack());
        if (extra == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(fs::exists(Record()));
        } else {
            EXPECT_EQ(result.err, Box(Folder().string() + "/ has no space enough to extract files."));
            EXPECT_FALSE(fs::exists(Record()));
        }
        EXPECT_TRUE(fs::is_empty(mountPoint));
    }
    umount2(mountPoint.c_str(), MNT_DETACH);
}

// The installer must start on a bare system: zlib, libdeflate and the C++
// runtime are inside it, ISA-L is only ever loaded at run time. The
// sanitizer build adds its own runtimes on purpose.
TEST(InstallerProgram, NeedsNoSharedLibraryButTheCLibrary) {
    if (PV_SANITIZED) GTEST_SKIP() << "the sanitizer runtimes are shared libraries";
    ProcessResult dynamic = RunProcess({"/bin/sh", "-c", "exec readelf --dynamic \"$0\"", BinPath("pagevine-sfx")});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::vector<std::string> needed;
    std::istringstream lines(dynamic.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("(NEEDED)") == std::string::npos ? std::string::npos : line.find('[');
        if (open != std::string::npos) needed.push_back(line.substr(open + 1, line.find(']') - open - 1));
    }
    EXPECT_FALSE(needed.empty()) << "a dynamically linked program: dlopen needs the C library's loader";
    for (const std::string& library : needed)
        EXPECT_TRUE(library == "libc.so.6" || library.rfind("ld-linux", 0) == 0) << library;
}
