// The installer as users run it: packed by pagevine-pack (or by hand where the
// packer would refuse), started as a program, judged by what it leaves behind
// and what it reports.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

#include "archive/sfx_archive.h"
#include "resources/string_table.h"
#include "platform/safe_files.h"
#include "support/damaged_streams.h"
#include "support/fixed_stamp.h"
#include "support/process.h"
#include "support/failure_text.h"
#include "support/test_support.h"

namespace {

const char kQuit[] = "\nQuit setup.\n";

const char kLockName[] = "PAGEVINE-36A8FC36-6C3F-40e2-B489-CBD9EC245554.lock";
const char kAlreadyRunning[] =
    "Another version of setup is already running.\nOnly one version of this application can run at a single time.";

// The ones a shell script (setup.exe) can trap by name.
const char kTrappedSignals[] = "INT TERM HUP QUIT USR1 USR2 ALRM";
const int kTrappedSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// One scratch world per test: its own temporary folder, and its own /tmp
// (where the single-instance lock lives) so tests running side by side, and
// installers run by anyone else on the machine, do not meet.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InstallerOwnTmpAvailable()) GTEST_SKIP() << "cannot give the installer a /tmp of its own here (needs root)";
        fs::create_directory(m_dir / "tmp");
        fs::create_directory(SystemTmp());
        fs::permissions(SystemTmp(), fs::perms::all | fs::perms::sticky_bit);
        fs::create_directory(m_dir / "payload");
    }

    ProcessOptions Options() const {
        ProcessOptions options;
        options.env = {{"TMPDIR", Tmp().string()}};
        options.ownTmp = SystemTmp().string();
        options.keepVisible = m_dir.str();
        // The installer's /tmp is its own, which hides a library folder of a
        // build under /tmp (the stand-in that hides ISA-L): a copy in the
        // test's folder stays in sight.
        const char* libraries = std::getenv("LD_LIBRARY_PATH");
        if (libraries != nullptr && *libraries != '\0' && fs::is_directory(libraries)) {
            const fs::path copy = m_dir / fs::path(libraries).filename().string();
            fs::create_directories(copy);
            fs::copy(libraries, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            options.env.push_back({"LD_LIBRARY_PATH", copy.string()});
        }
        return options;
    }

    // What the installer sees as /tmp, and its lock folder there.
    fs::path SystemTmp() const { return m_dir / "systmp"; }
    fs::path LockFolder() const { return SystemTmp() / ("pagevine-" + std::to_string(geteuid())); }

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
        // This build's own installer, sanitized in the sanitizer build, not
        // the packer's default program.
        std::vector<std::string> args = {"--stub", BinPath("pagevine-sfx")};
        args.insert(args.end(), m_files.begin(), m_files.end());
        ProcessResult packed = PackInstaller(out, args);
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

    // A setup.exe that says it has started, then waits for the test to let
    // it end (10 s at most, should the test fail to).
    void AddWaitingSetup(const std::string& onSignal = "") {
        std::string script = "#!/bin/sh\n";
        if (!onSignal.empty()) script += "trap '" + onSignal + "' " + kTrappedSignals + "\n";
        script += "touch '" + Started().string() + "'\ni=0\nwhile [ ! -e '" + Release().string() +
                  "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n";
        AddPayload("setup.exe", script);
    }
    fs::path Started() const { return m_dir / "started"; }
    fs::path Release() const { return m_dir / "release"; }


    bool TmpIsEmpty() const { return fs::is_empty(Tmp()); }

    TempDir m_dir;
    fs::path m_tmpOverride;
    std::vector<std::string> m_files;
};

std::string Box(const std::string& text) { return "Pagevine: " + text + kQuit; }

// Every signal that ends a program by default and that it can catch, as
// another process sends it (SIGPIPE and SIGXFSZ are ignored instead).
std::vector<int> StopSignals() {
    return {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,  SIGXCPU, SIGIO,
            SIGPWR,  SIGSYS,  SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGABRT,   SIGTRAP,   SIGSTKFLT, SIGRTMIN, SIGRTMAX};
}

ProcessOptions WithEnv(ProcessOptions options, const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& item : env) {
        bool replaced = false;
        for (auto& old : options.env)
            if (old.first == item.first) old.second = item.second, replaced = true;
        if (!replaced) options.env.push_back(item);
    }
    return options;
}

}  // namespace

TEST_F(InstallerTest, UnpacksRunsSetupAndRemovesEverything) {
    AddRecordingSetup();
    AddPayload("readme.txt", "read me\n");
    AddPayload("data.bin", SampleData(300000, false));
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");

    const std::string record = ReadBytes(Record());
    const std::string times = std::to_string(FixedFileStampNow());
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
    // The middle of the archive, not of the file: behind a large program image
    // that would be the program's own loaded data, and with it damaged the
    // program is no longer the one under test.
    CSfxArchive archive(installer.string(), SFX_FORMAT_VERSION);
    std::string errorText;
    ASSERT_TRUE(ParseArchive(archive, errorText, FALSE)) << errorText;
    size_t archiveStart = bytes.size();
    for (const auto& entry : archive.GetEntries()) archiveStart = std::min<size_t>(archiveStart, entry->m_dataOffset);
    for (size_t position : {size_t(100), archiveStart + (bytes.size() - archiveStart) / 2, bytes.size() - 30}) {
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
    // The system's reason follows where the system gave one.
    const struct {
        const char* what;
        ArchiveBuilder builder;
        std::string reason;
    } cases[] = {
        {"no setup.exe", ArchiveBuilder().Add("readme.txt", "x"), ""},
        {"setup.exe is no program", ArchiveBuilder().Add("readme.txt", "x").Add("setup.exe", "just text\n"),
         "\nReason: Exec format error."},
    };
    for (const auto& c : cases) {
        ProcessResult result = Run(HandMade(c.builder));
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box("Failed to execute " + Folder().string() + "/setup.exe." + c.reason)) << c.what;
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

// Windows writes no file for a device name and drops a trailing dot or space
// (so "setup.exe." replaces setup.exe): an archive holding such a name is
// refused before anything is made, on this build as on Windows.
TEST_F(InstallerTest, NamesWindowsWritesElsewhereRefuseTheArchiveBeforeAnythingIsWritten) {
    AddRecordingSetup();
    for (const std::string name : {"nul.txt", "AUX", "Com1.log", "lpt1", "setup.exe.", "readme.txt "}) {
        ArchiveBuilder builder;
        builder.Add("readme.txt", "first").Add(name, "#!/bin/sh\necho other\n").Add("setup.exe", ReadBytes(m_files[0]));
        ProcessResult result = Run(HandMade(builder));
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.err, Box("Invalid self_extraction file format.")) << name;
        EXPECT_TRUE(TmpIsEmpty()) << name;
        EXPECT_FALSE(fs::exists(Record())) << name << ": setup.exe never ran";
    }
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

// Free space is checked against the files in whole blocks plus 102400 bytes.
TEST_F(InstallerTest, FreeSpaceExactlyEnoughPassesOneByteLessFails) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path mountPoint = m_dir / "small";
    fs::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    m_tmpOverride = mountPoint;
    const uint64_t available = fs::space(mountPoint).available;
    struct statvfs disk;
    ASSERT_EQ(statvfs(mountPoint.c_str(), &disk), 0);
    const uint64_t block = disk.f_frsize;
    const std::string setup = "#!/bin/sh\ntouch '" + Record().string() + "'\n";
    const uint64_t setupBlocks = (setup.size() + block - 1) / block * block;
    for (uint64_t extra : {uint64_t(0), uint64_t(1)}) {
        m_files.clear();
        fs::remove(Record());
        AddPayload("setup.exe", setup);
        // One byte more takes a whole block more.
        AddPayload("filler.bin", std::string(available - 102400 - setupBlocks + extra, 'f'));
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

// The lock is the user's alone: whatever the environment of two starts says,
// the second one meets the first and touches nothing.
TEST_F(InstallerTest, TwoStartsOfOneUserMeetWhateverTheirEnvironment) {
    AddWaitingSetup();
    AddPayload("keep.txt", "k");
    const fs::path installer = Pack();
    fs::create_directories(m_dir / "run1");
    fs::create_directories(m_dir / "run2");
    fs::create_directories(m_dir / "home2");
    fs::create_directories(m_dir / "tmp2");
    for (const fs::path& folder : {m_dir / "run1", m_dir / "run2"}) fs::permissions(folder, fs::perms::owner_all);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> first, second;
    } cases[] = {
        {"other runtime folder",
         {{"XDG_RUNTIME_DIR", (m_dir / "run1").string()}},
         {{"XDG_RUNTIME_DIR", (m_dir / "run2").string()}}},
        {"other runtime folder, home and temporary folder",
         {{"XDG_RUNTIME_DIR", (m_dir / "run1").string()}},
         {{"XDG_RUNTIME_DIR", (m_dir / "run2").string()}, {"HOME", (m_dir / "home2").string()},
          {"TMPDIR", (m_dir / "tmp2").string()}}},
    };
    for (const auto& c : cases) {
        fs::remove(Started());
        fs::remove(Release());
        ProcessOptions firstOptions = WithEnv(Options(), c.first), secondOptions = WithEnv(Options(), c.second);
        BackgroundProcess first({installer.string()}, firstOptions);
        ASSERT_TRUE(WaitForFile(Started().string(), 30)) << c.what;

        ProcessResult second = RunProcess({installer.string()}, secondOptions);
        EXPECT_EQ(second.exitCode, 0) << c.what;
        EXPECT_EQ(second.err, Box(kAlreadyRunning)) << c.what;
        EXPECT_TRUE(fs::is_empty(m_dir / "tmp2")) << c.what;
        EXPECT_TRUE(fs::exists(Folder() / "keep.txt")) << c.what << ": the first copy's files are untouched";

        WriteBytes(Release(), "");
        EXPECT_EQ(first.Wait().err, "") << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what;
    }
}

// /tmp is everybody's: anyone can make /tmp/pagevine-<uid> first. A name
// there held by anything but this user's own private folder sends the lock,
// and the unpacking without TMPDIR, to the user's folder in the home, which
// nobody else can write to; what was planted is left as it is. Root is
// needed to make things another user owns.
TEST_F(InstallerTest, LockPlaceTakenInTmpMovesToTheHome) {
    AddRecordingSetup();
    const fs::path installer = Pack();
    const fs::path decoy = m_dir / "decoy";
    const fs::path home = m_dir / "home";
    const fs::path homePlace = home / ".cache" / "pagevine";
    // The installer sees the test's folder in place of the home of its account.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    const std::string seenHome = account->pw_dir;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"another user's folder",
         [](const fs::path& place) {
             fs::create_directory(place);
             fs::permissions(place, fs::perms::owner_all);
             ASSERT_EQ(chown(place.c_str(), 4242, 4242), 0);
         }},
        {"our folder, writable by all",
         [](const fs::path& place) {
             fs::create_directory(place);
             fs::permissions(place, fs::perms::all);
         }},
        // Each write bit on its own: a check of one of them alone lets the other through.
        {"our folder, mode 0703",
         [](const fs::path& place) {
             fs::create_directory(place);
             ASSERT_EQ(chmod(place.c_str(), 0703), 0);
         }},
        {"our folder, mode 0730",
         [](const fs::path& place) {
             fs::create_directory(place);
             ASSERT_EQ(chmod(place.c_str(), 0730), 0);
         }},
        {"nobody's folder, mode 0700",
         [](const fs::path& place) {
             fs::create_directory(place);
             ASSERT_EQ(chmod(place.c_str(), 0700), 0);
             ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
         }},
        {"a link to a private folder",
         [&](const fs::path& place) {
             fs::create_directory(decoy);
             fs::permissions(decoy, fs::perms::owner_all);
             fs::create_directory_symlink(decoy, place);
         }},
        {"another user's link",
         [&](const fs::path& place) {
             fs::create_directory(decoy);
             fs::permissions(decoy, fs::perms::owner_all);
             fs::create_directory_symlink(decoy, place);
             ASSERT_EQ(lchown(place.c_str(), 4242, 4242), 0);
         }},
        {"a file", [](const fs::path& place) { WriteBytes(place, "squatted"); }},
    };
    for (const auto& c : cases) {
        fs::remove(Record());
        fs::remove_all(LockFolder());
        fs::remove_all(decoy);
        fs::remove_all(home);
        fs::create_directory(home);
        fs::permissions(home, fs::perms::owner_all);
        c.plant(LockFolder());
        const fs::file_status before = fs::symlink_status(LockFolder());
        ProcessOptions options = WithEnv(Options(), {{"TMPDIR", ""}});
        options.ownHome = home.string();

        ProcessResult result = RunProcess({installer.string()}, options);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        const std::string record = ReadBytes(Record());
        EXPECT_EQ(record.substr(0, record.find('\n')), seenHome + "/.cache/pagevine/Pagevine10")
            << c.what << ": unpacked in the home's private folder";
        EXPECT_TRUE(fs::exists(homePlace / kLockName)) << c.what;
        EXPECT_FALSE(fs::exists(homePlace / "Pagevine10")) << c.what << ": removed after the run";
        EXPECT_EQ(fs::status(homePlace).permissions(), fs::perms::owner_all) << c.what;
        const fs::file_status after = fs::symlink_status(LockFolder());
        EXPECT_EQ(after.type(), before.type()) << c.what << ": the planted place is left as it was";
        EXPECT_EQ(after.permissions(), before.permissions()) << c.what;
        EXPECT_TRUE(!fs::exists(decoy) || fs::is_empty(decoy)) << c.what << ": nothing made behind the link";
    }
    fs::remove_all(LockFolder());
}

// The name in /tmp taken while the first copy starts (it locks in the home),
// then given up while it runs: a second copy, which now gets the name in
// /tmp, still meets the first, by the lock in the home's place.
TEST_F(InstallerTest, LockPlaceFreedWhileTheFirstCopyRunsStillKeepsTheSecondOut) {
    const fs::path started = m_dir / "started", release = m_dir / "release", secondRan = m_dir / "second-ran";
    AddPayload("setup.exe", "#!/bin/sh\nif [ -e '" + started.string() + "' ]; then touch '" + secondRan.string() +
                                "'; exit 0; fi\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                                release.string() + "' ]; do sleep 0.05; done\n");
    const fs::path installer = Pack();
    const fs::path home = m_dir / "home";
    fs::create_directory(home);
    fs::permissions(home, fs::perms::owner_all);
    fs::remove_all(LockFolder());
    WriteBytes(LockFolder(), "squatted");
    ProcessOptions options = Options();
    options.ownHome = home.string();
    BackgroundProcess first({installer.string()}, options);
    ASSERT_TRUE(WaitForFile(started.string(), 30));
    fs::remove(LockFolder());

    ProcessResult second = RunProcess({installer.string()}, options);
    EXPECT_EQ(second.err, Box("Another version of setup is already running.\n"
                              "Only one version of this application can run at a single time."));
    EXPECT_FALSE(fs::exists(secondRan)) << "the second copy ran its setup.exe beside the first";
    WriteBytes(release, "");
    EXPECT_EQ(first.Wait().err, "");
    EXPECT_TRUE(TmpIsEmpty());
    fs::remove_all(LockFolder());
}

// Neither place to be had: the name in /tmp taken, and a home that others
// can write to (or none). Running without the lock is never the answer.
TEST_F(InstallerTest, NoPrivatePlaceAtAllRefusesToRun) {
    AddRecordingSetup();
    const fs::path installer = Pack();
    const fs::path home = m_dir / "home";
    const struct {
        const char* what;
        mode_t homeMode;
        long homeOwner;
    } cases[] = {
        {"a home writable by all", 0777, -1},
        {"a home writable by its group", 0770, -1},
        {"a home of another user", 0700, 4242},
    };
    for (const auto& c : cases) {
        fs::remove(Record());
        fs::remove_all(LockFolder());
        fs::remove_all(home);
        fs::create_directory(home);
        ASSERT_EQ(chmod(home.c_str(), c.homeMode), 0);
        if (c.homeOwner >= 0) {
            ASSERT_EQ(chown(home.c_str(), c.homeOwner, c.homeOwner), 0);
        }
        fs::create_directory(LockFolder());
        ASSERT_EQ(chown(LockFolder().c_str(), 4242, 4242), 0);
        ProcessOptions options = Options();
        options.ownHome = home.string();

        ProcessResult result = RunProcess({installer.string()}, options);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box(kAlreadyRunning)) << c.what;
        EXPECT_FALSE(fs::exists(Record())) << c.what;
        EXPECT_TRUE(fs::is_empty(home)) << c.what << ": nothing made in a home open to others";
    }
    fs::remove_all(LockFolder());
}

// Without TMPDIR the installer unpacks in the user's private folder, not in
// a Pagevine10 of /tmp that every user shares: another user's run neither
// blocks it nor sees into it.
TEST_F(InstallerTest, WithoutTmpdirEachUserUnpacksInAPrivateFolder) {
    AddWaitingSetup();
    const fs::path installer = Pack();
    ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
    const fs::path out = m_dir / "out";
    fs::create_directory(out);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\npwd > '" + (out / "nobody.txt").string() + "'\n");
    const fs::path other = HandMade(builder);
    ASSERT_EQ(chmod(other.c_str(), 0755), 0);
    ProcessOptions options = WithEnv(Options(), {{"TMPDIR", ""}});
    BackgroundProcess first({installer.string()}, options);
    ASSERT_TRUE(WaitForFile(Started().string(), 30));
    const fs::path ours = LockFolder() / "Pagevine10";
    struct stat info;
    ASSERT_EQ(lstat(LockFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else sees into it";
    EXPECT_TRUE(fs::exists(ours / "setup.exe"));
    EXPECT_FALSE(fs::exists(SystemTmp() / "Pagevine10"));

    const long nobody = 65534;
    options.user = nobody;
    ProcessResult second = RunProcess({other.string()}, options);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "") << "another user's run is not blocked";
    EXPECT_EQ(ReadBytes(out / "nobody.txt"), "/tmp/pagevine-" + std::to_string(nobody) + "/Pagevine10\n");
    EXPECT_TRUE(fs::exists(ours / "setup.exe")) << "the first run's files are untouched";

    WriteBytes(Release(), "");
    EXPECT_EQ(first.Wait().err, "");
    EXPECT_FALSE(fs::exists(ours));
}

// A lock that cannot be taken at all is no reason to run without one: a
// second copy with another temporary folder would share nothing with the
// first but /tmp, and could empty the first one's folder under its setup.exe.
TEST_F(InstallerTest, LockThatCannotBeTakenRefusesToRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    AddRecordingSetup();
    const fs::path installer = Pack();
    // The test's own folder stays visible inside the installer's /tmp at
    // this place (see ProcessOptions::keepVisible), made before /tmp fills up.
    const fs::path relative = m_dir.path().lexically_relative("/tmp");
    const fs::path keepAt =
        relative.empty() || *relative.begin() == ".." ? fs::path() : SystemTmp() / relative;
    const struct {
        const char* what;
        bool lockFolderFirst;  // the user's private lock folder is there already
        bool readOnly;         // else the tmpfs is made full
    } cases[] = {
        {"/tmp full", false, false},
        {"/tmp full, the lock folder there already", true, false},
        {"/tmp read-only", false, true},
    };
    for (const auto& c : cases) {
        fs::remove(Record());
        ASSERT_EQ(mount("tmpfs", SystemTmp().c_str(), "tmpfs", 0, "size=1m,nr_inodes=64,mode=1777"), 0)
            << c.what << ": " << strerror(errno);
        // Taken away at the end of the row, however it ends.
        struct Unmount {
            fs::path at;
            ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
        } const mounted{SystemTmp()};
        if (!keepAt.empty()) fs::create_directories(keepAt);
        if (c.lockFolderFirst) {
            fs::create_directory(LockFolder());
            fs::permissions(LockFolder(), fs::perms::owner_all);
        }
        if (c.readOnly) {
            ASSERT_EQ(mount(nullptr, SystemTmp().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m,nr_inodes=64"), 0)
                << strerror(errno);
        } else {
            int used = 0;
            for (;; ++used) {
                const int fd = open((SystemTmp() / ("filler" + std::to_string(used))).c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0) break;
                close(fd);
            }
            ASSERT_EQ(errno, ENOSPC) << c.what;
        }

        ProcessResult result = Run(installer);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box(kAlreadyRunning)) << c.what;
        EXPECT_FALSE(fs::exists(Record())) << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what << ": nothing unpacked";
    }
}

// The lock file's name taken by something that is no lock file is an object
// of another kind: the installer carries on as the only copy.
TEST_F(InstallerTest, LockNameHeldByAnotherKindOfObjectCarriesOn) {
    AddRecordingSetup();
    const fs::path installer = Pack();
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }},
        {"a dangling link", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(LockFolder());
        fs::create_directory(LockFolder());
        fs::permissions(LockFolder(), fs::perms::owner_all);
        c.plant(LockFolder() / kLockName);
        fs::remove(Record());

        ProcessResult result = Run(installer);
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_TRUE(fs::exists(Record())) << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what;
        EXPECT_FALSE(fs::exists(LockFolder() / "nowhere")) << c.what << ": the link is not followed";
    }
}

// A fresh lock folder is the user's own and private; the lock file in it
// outlives the run, harmlessly, as the lock itself does not.
TEST_F(InstallerTest, LockFolderIsMadePrivate) {
    AddRecordingSetup();
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.err, "");
    struct stat info;
    ASSERT_EQ(lstat(LockFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(InstallerTest, SetupInAnyLetterCaseIsStarted) {
    const std::string setup = "#!/bin/sh\necho \"$0\" > '" + Record().string() + "'\n";
    for (const char* name : {"setup.exe", "Setup.Exe", "SETUP.EXE", "sEtUp.ExE"}) {
        fs::remove(Record());
        ArchiveBuilder builder;
        builder.Add("readme.txt", "x").Add(std::string("C:\\payload\\") + name, setup);
        ProcessResult result = Run(HandMade(builder));
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(ReadBytes(Record()), (Folder() / name).string() + "\n") << name;
        EXPECT_TRUE(TmpIsEmpty()) << name;
    }
}

// Names that differ only in letter case are one file on Windows, where such
// an archive is refused as naming one file twice; here they are two files,
// and the one unpacked last is started.
TEST_F(InstallerTest, SetupNamesDifferingInCaseStartTheOneUnpackedLast) {
    ArchiveBuilder builder;
    // Unpacked in reverse file order: SETUP.EXE last.
    builder.Add("SETUP.EXE", "#!/bin/sh\necho last > '" + Record().string() + "'\n")
        .Add("Setup.exe", "#!/bin/sh\necho first > '" + Record().string() + "'\n");
    ProcessResult result = Run(HandMade(builder));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(Record()), "last\n");
    EXPECT_TRUE(TmpIsEmpty());
}

// Only what this run unpacked is ever started, whatever a reused folder holds.
TEST_F(InstallerTest, ForeignSetupInAReusedFolderIsNeverStarted) {
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    WriteBytes(Folder() / "SETUP.EXE", "#!/bin/sh\ntouch '" + Record().string() + "'\n");
    fs::permissions(Folder() / "SETUP.EXE", fs::perms::owner_all);
    ProcessResult result = Run(HandMade(ArchiveBuilder().Add("readme.txt", "x")));
    EXPECT_EQ(result.err, Box("Failed to execute " + Folder().string() + "/setup.exe."));
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_TRUE(fs::exists(Folder() / "SETUP.EXE"));
}

// Once the running installer's file is deleted, the system names it
// "<path> (deleted)", a name anyone may plant a file under in a shared
// folder: that file is not the installer, and nothing of it is unpacked or
// run. The launcher deletes the installer and plants the name before running
// it through the handle it kept, so the order is fixed.
TEST_F(InstallerTest, FileUnderTheDeletedInstallersNameIsNotTakenForIt) {
    const fs::path running = m_dir / "running";
    fs::rename(HandMade(ArchiveBuilder().Add("readme.txt", "x")), running);
    const fs::path planted = HandMade(ArchiveBuilder().Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n"));
    const fs::path launcher = m_dir / "launcher";
    WriteBytes(launcher, "exec 3< '" + running.string() + "' || exit 90\nrm -f '" + running.string() +
                             "' || exit 91\ncp '" + planted.string() + "' '" + running.string() +
                             " (deleted)' || exit 92\nexec /proc/self/fd/3\n");

    ProcessResult result = RunProcess({"/bin/sh", launcher.string()}, Options());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, Box("Failed to open the installer's own file.\nReason: No such file or directory."));
    EXPECT_FALSE(fs::exists(Record())) << "the planted setup.exe must not run";
    EXPECT_FALSE(fs::exists(Folder())) << "nothing unpacked";
}

// A setup.exe left by an earlier run with other permissions is replaced by
// a file as runnable as a new one.
TEST_F(InstallerTest, StaleSetupInAReusedFolderIsReplacedRunnable) {
    for (fs::perms stale : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read,
                            fs::perms::none}) {
        fs::remove(Record());
        fs::create_directories(Folder());
        fs::permissions(Folder(), fs::perms::owner_all);
        WriteBytes(Folder() / "setup.exe", "stale and much longer than the new one, which must not matter at all");
        fs::permissions(Folder() / "setup.exe", stale);
        ArchiveBuilder builder;
        builder.Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n");
        ProcessResult result = Run(HandMade(builder));
        EXPECT_EQ(result.err, "") << static_cast<int>(stale);
        EXPECT_TRUE(fs::exists(Record())) << static_cast<int>(stale);
        EXPECT_FALSE(fs::exists(Folder() / "setup.exe")) << static_cast<int>(stale);
    }
}

// SIGINT, SIGTERM and SIGHUP while unpacking: the run stops, removes what it
// made and ends by the signal, without a message; setup.exe never starts.
TEST_F(InstallerTest, StopSignalWhileUnpackingRemovesWhatWasMade) {
    // Many large entries that compress to little, so unpacking takes a while
    // and the archive is quick to build.
    const uint32_t partSize = 8 << 20;
    const std::string stream = ZlibCompress(std::string(partSize, '\0'), 1);
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n");
    for (int i = 0; i < 40; ++i) {
        FakeEntry part;
        part.name = "part" + std::to_string(39 - i) + ".bin";
        part.rawStream = true;
        part.stream = stream;
        part.overrideSizes = true;
        part.uncompressedSize = partSize;
        part.compressedSize = static_cast<uint32_t>(stream.size());
        builder.entries.push_back(part);
    }
    const fs::path installer = HandMade(builder);
    for (int signal : StopSignals()) {
        BackgroundProcess run({installer.string()}, Options());
        ASSERT_TRUE(WaitForFile((Folder() / "part0.bin").string(), 30)) << signal;
        run.Kill(signal);
        ProcessResult result = run.Wait();
        ASSERT_FALSE(fs::exists(Record())) << signal << ": unpacking ended before the signal came";
        EXPECT_EQ(result.exitCode, 128 + signal) << signal;
        EXPECT_EQ(result.err, "") << signal;
        EXPECT_TRUE(TmpIsEmpty()) << signal;
    }
}

// The same signals while setup.exe runs are passed on to it; once it has
// ended, the installer removes the files and ends by the signal.
TEST_F(InstallerTest, StopSignalWhileSetupRunsIsPassedOnThenCleanedUp) {
    const fs::path got = m_dir / "got";
    AddWaitingSetup("echo signalled > \"" + got.string() + "\"; exit 3");
    AddPayload("keep.txt", "k");
    const fs::path installer = Pack();
    for (int signal : kTrappedSignalNumbers) {
        fs::remove(Started());
        fs::remove(got);
        BackgroundProcess run({installer.string()}, Options());
        ASSERT_TRUE(WaitForFile(Started().string(), 30)) << signal;
        run.Kill(signal);
        ProcessResult result = run.Wait();
        EXPECT_EQ(ReadBytes(got), "signalled\n") << signal;
        EXPECT_EQ(result.exitCode, 128 + signal) << signal;
        EXPECT_EQ(result.err, "") << signal;
        EXPECT_TRUE(TmpIsEmpty()) << signal;
    }
}

// A stop signal the installer was started with ignored, as a script's
// background job is, stays ignored: the run goes on to its end and succeeds.
TEST_F(InstallerTest, StopSignalIgnoredAtStartStaysIgnored) {
    AddWaitingSetup();
    AddPayload("keep.txt", "k");
    const fs::path installer = Pack();
    for (int signal : kTrappedSignalNumbers) {
        fs::remove(Started());
        fs::remove(Release());
        BackgroundProcess run({"/bin/sh", "-c", std::string("trap '' ") + kTrappedSignals + "; exec \"$0\"",
                               installer.string()},
                              Options());
        ASSERT_TRUE(WaitForFile(Started().string(), 30)) << signal;
        run.Kill(signal);
        WriteBytes(Release(), "");
        ProcessResult result = run.Wait();
        EXPECT_EQ(result.exitCode, 0) << signal;
        EXPECT_EQ(result.err, "") << signal;
        EXPECT_TRUE(TmpIsEmpty()) << signal;
    }
}

// A standard error nobody reads any more fails the box's write (EPIPE)
// instead of ending the run by SIGPIPE after its clean-up. setup.exe gets
// SIGPIPE and SIGXFSZ back with their default action.
TEST_F(InstallerTest, ClosedStandardErrorEndsTheRunNormally) {
    const fs::path status = m_dir / "status";
    // The reader (true) is gone long before the installer writes its box.
    const std::string script = "{ sleep 0.3; \"$0\" 2>&1 >/dev/null; echo $? > \"$1\"; } | true";
    ProcessResult result = RunProcess(
        {"/bin/sh", "-c", script, HandMade(ArchiveBuilder().Add("readme.txt", "x")).string(), status.string()},
        Options());
    EXPECT_EQ(ReadBytes(status), "0\n") << "128 + 13 is death by SIGPIPE";
    EXPECT_TRUE(TmpIsEmpty());

    AddRecordingSetup("grep SigIgn /proc/$$/status >> '" + Record().string() + "'\n");
    EXPECT_EQ(Run(Pack()).err, "");
    const std::string record = ReadBytes(Record());
    const size_t at = record.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << record;
    const unsigned long long ignored = std::stoull(record.substr(at + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << record;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << record;
}

// Under the process's own limits a run fails with the string table's
// message and the system's reason, removes what it made and leaves no part
// of a file behind for the next run: SIGXFSZ no longer kills it mid-write,
// and a lock short of descriptors is no "another version".
TEST_F(InstallerTest, ProcessLimitsFailWithTheReasonAndLeaveNothing) {
    AddRecordingSetup();
    AddPayload("big.bin", std::string(20 << 20, '\0'));
    const fs::path installer = Pack();
    const std::string cannotWrite = "Couldn't create " + Folder().string() + "/big.bin file. Find out the file is " +
                                    "being used or disk drive is full.\nReason: File too large.";
    const struct {
        const char* what;
        const char* limit;
        std::string err;
        bool needsSpareDescriptors;
    } cases[] = {
        {"files of 5 MB at most", "ulimit -f 5000", Box(cannotWrite), false},
        {"4 descriptors: no lock", "ulimit -n 4",
         Box("The lock that keeps a second copy of setup from running could not be taken.\n"
             "Reason: Too many open files."),
         true},
        {"5 descriptors: no folder", "ulimit -n 5",
         Box("Failed to create " + Folder().string() + "/ directory.\nReason: Too many open files."), true},
    };
    for (const auto& c : cases) {
        // The sanitizers' own checks open descriptors (a pipe to probe
        // memory): without any to spare they report faults that are none.
        if (PV_SANITIZED && c.needsSpareDescriptors) continue;
        fs::remove(Record());
        ProcessResult result =
            RunProcess({"/bin/sh", "-c", std::string(c.limit) + " && exec \"$0\"", installer.string()}, Options());
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_FALSE(fs::exists(Record())) << c.what;
        EXPECT_TRUE(TmpIsEmpty()) << c.what;
    }
    ProcessResult again = Run(installer);
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(fs::exists(Record()));
}

// A temporary folder on a file system mounted noexec: the reason, and where
// to turn.
TEST_F(InstallerTest, TemporaryFolderWhereProgramsMayNotRunSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    const fs::path mountPoint = m_dir / "noexec";
    fs::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOEXEC, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount tmpfs here: " << strerror(errno);
    m_tmpOverride = mountPoint;
    AddRecordingSetup();
    ProcessResult result = Run(Pack());
    EXPECT_EQ(result.err, Box("Failed to execute " + Folder().string() +
                              "/setup.exe.\nReason: Permission denied.\nWhere the temporary folder does not let "
                              "programs run, TMPDIR (TMP on Windows) can name another folder."));
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_TRUE(fs::is_empty(mountPoint));
    umount2(mountPoint.c_str(), MNT_DETACH);
}

// A temporary folder, or a folder above it, that someone else could change
// lets them rename Pagevine10 away and put their own in its place, with their
// setup.exe for us to run: refused, naming the folder and why, and nothing is
// made there. The administrator's folders and the user's own are trusted; a
// sticky bit keeps others off what is ours only in a folder they do not own.
TEST_F(InstallerTest, TemporaryFolderOthersCouldChangeIsRefused) {
    const long nobody = 65534;
    const fs::path out = m_dir / "out";
    fs::create_directory(out);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\ntouch '" + (out / "ran").string() + "'\n");
    const fs::path installer = HandMade(builder);
    ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
    const fs::path base = m_dir / "base";
    const std::string made = base.string() + "/Pagevine10/";
    const std::string failed = "Failed to create " + made + " directory.\n";
    const struct {
        const char* what;
        long user;     // who runs the installer: -1 the test's own user
        long owner;    // owner of the base: -1 the test's own user
        mode_t mode;   // of the base
        mode_t above;  // of the folder that holds the base
        std::string err;
        // Puts a Pagevine10 of this kind in the base beforehand; it is left as it is.
        std::function<void(const fs::path& folder)> plant = nullptr;
    } cases[] = {
        {"base owned by nobody", -1, nobody, 0755, 0755, Box(failed + base.string() + "/ is owned by another user.")},
        {"base writable by all without the sticky bit", -1, -1, 0777, 0755,
         Box(failed + "Other users can write to " + base.string() + "/ and rename what it holds.")},
        {"base writable by all with the sticky bit, owned by nobody", -1, nobody, 01777, 0755,
         Box(failed + base.string() + "/ is owned by another user.")},
        {"base writable by all with the sticky bit, our own", -1, -1, 01777, 0755, ""},
        {"folder above writable by all without the sticky bit", -1, -1, 0755, 0777,
         Box(failed + "Other users can write to " + m_dir.str() + "/ and rename what it holds.")},
        {"folder above writable by all with the sticky bit", -1, -1, 0755, 01777, ""},
        {"nobody's own base, run by nobody", nobody, nobody, 0700, 0755, ""},
        {"Pagevine10 owned by nobody", -1, -1, 0755, 0755, Box(failed + made + " is owned by another user."),
         [&](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
             ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
         }},
        {"Pagevine10 writable by its group", -1, -1, 0755, 0755,
         Box(failed + "Other users can write to " + made + " and rename what it holds."),
         [](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
         }},
        {"Pagevine10 a link to a private folder", -1, -1, 0755, 0755, Box(failed + made + " is a link."),
         [&](const fs::path& folder) { fs::create_directory_symlink(out, folder); }},
    };
    for (const auto& c : cases) {
        if ((c.user >= 0 || c.owner >= 0) && geteuid() != 0) continue;
        fs::remove(out / "ran");
        fs::remove_all(base);
        fs::create_directory(base);
        ASSERT_EQ(chmod(base.c_str(), c.mode), 0);
        if (c.owner >= 0) {
            ASSERT_EQ(chown(base.c_str(), c.owner, c.owner), 0);
        }
        fs::file_status planted;
        if (c.plant) {
            c.plant(base / "Pagevine10");
            planted = fs::symlink_status(base / "Pagevine10");
        }
        ASSERT_EQ(chmod(m_dir.path().c_str(), c.above), 0);
        m_tmpOverride = base;
        ProcessOptions options = Options();
        options.user = c.user;

        ProcessResult result = RunProcess({installer.string()}, options);
        ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(fs::exists(out / "ran"), c.err.empty()) << c.what;
        if (!c.plant) {
            EXPECT_TRUE(fs::is_empty(base)) << c.what << ": nothing made there, or all of it removed";
            continue;
        }
        const fs::file_status now = fs::symlink_status(base / "Pagevine10");
        EXPECT_EQ(now.type(), planted.type()) << c.what << ": left in place";
        EXPECT_EQ(now.permissions(), planted.permissions()) << c.what << ": left as it was";
        EXPECT_TRUE(fs::is_empty(base / "Pagevine10")) << c.what << ": nothing unpacked into it";
    }
}

// An entry's name planted in an existing private Pagevine10 as a link (to a
// file only the administrator may read, or to nowhere), a hard link to a file
// outside, a pipe or a device is
// never written through: the installer reports that it could not create the
// file, starts nothing, and leaves the planted name and what it points at.
TEST_F(InstallerTest, PlantedEntryNameIsNeverWrittenThrough) {
    const fs::path secret = m_dir / "secret";
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& name)> plant;
        // Opening it is refused; a second name is found once it is open.
        const char* reason;
    } cases[] = {
        {"a link to a private file", false, [&](const fs::path& name) { fs::create_symlink(secret, name); },
         "\nReason: Permission denied."},
        {"a link to nowhere", false,
         [&](const fs::path& name) { fs::create_symlink(secret.string() + ".new", name); },
         "\nReason: Permission denied."},
        {"a second name of a file outside", false, [&](const fs::path& name) { fs::create_hard_link(secret, name); },
         ""},
        {"a pipe nobody reads", false, [](const fs::path& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
         "\nReason: Permission denied."},
        {"the null device", true,
         [](const fs::path& name) { ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
         "\nReason: Permission denied."},
    };
    ArchiveBuilder builder;
    builder.Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n").Add("data.bin", "payload bytes");
    const fs::path installer = HandMade(builder);
    for (const auto& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        fs::remove(Record());
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms::owner_all);
        WriteBytes(secret, "for the administrator only");
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        c.plant(Folder() / "data.bin");
        const fs::file_type planted = fs::symlink_status(Folder() / "data.bin").type();

        ProcessResult result = Run(installer);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, Box("Couldn't create " + Folder().string() +
                                  "/data.bin file. Find out the file is being used or disk drive is full." + c.reason))
            << c.what;
        EXPECT_FALSE(fs::exists(Record())) << c.what << ": setup.exe must not run";
        EXPECT_EQ(ReadBytes(secret), "for the administrator only") << c.what;
        EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write) << c.what;
        EXPECT_FALSE(fs::exists(secret.string() + ".new")) << c.what;
        EXPECT_EQ(fs::symlink_status(Folder() / "data.bin").type(), planted) << c.what << ": left in place";
    }
}

namespace {

// A path of about `length` bytes under `base`, in components of 200 bytes.
fs::path LongPath(const fs::path& base, size_t length) {
    fs::path path = base;
    for (int i = 0; path.string().size() < length; ++i) path /= std::to_string(i) + std::string(200, 'p');
    return path;
}

}  // namespace

// Paths as long as Linux allows: the installer's own and the temporary
// folder's; and a failure names its path whole.
TEST_F(InstallerTest, LongPathsWorkAndMessagesNameThemWhole) {
    AddRecordingSetup();
    const fs::path packed = Pack();
    const fs::path deepInstaller = LongPath(m_dir / "bin", 3000) / "installer";
    fs::create_directories(deepInstaller.parent_path());
    fs::copy_file(packed, deepInstaller);
    const fs::path deepTmp = LongPath(m_dir / "longtmp", 3000);
    fs::create_directories(deepTmp);
    const fs::path missingTmp = LongPath(m_dir / "missing", 3000);
    const struct {
        const char* what;
        fs::path installer, tmp;
        std::string err;
    } cases[] = {
        {"installer at a long path", deepInstaller, Tmp(), ""},
        {"long temporary folder", packed, deepTmp, ""},
        {"both", deepInstaller, deepTmp, ""},
        {"long temporary folder that cannot be made", packed, missingTmp,
         Box("Failed to create " + missingTmp.string() + "/ directory.\nReason: No such file or directory.")},
    };
    for (const auto& c : cases) {
        fs::remove(Record());
        m_tmpOverride = c.tmp;
        ProcessResult result = Run(c.installer);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(fs::exists(Record()), c.err.empty()) << c.what;
        EXPECT_TRUE(!fs::exists(c.tmp) || fs::is_empty(c.tmp)) << c.what;
    }
}

namespace {

// The libraries a program asks the dynamic loader for.
std::vector<std::string> NeededLibraries(const std::string& program) {
    ProcessResult dynamic = RunProcess({"/bin/sh", "-c", "exec readelf --dynamic \"$0\"", program});
    EXPECT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::vector<std::string> needed;
    std::istringstream lines(dynamic.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("(NEEDED)") == std::string::npos ? std::string::npos : line.find('[');
        if (open != std::string::npos) needed.push_back(line.substr(open + 1, line.find(']') - open - 1));
    }
    return needed;
}

}  // namespace

// The installer must start on a bare system: zlib, libdeflate and the C++
// runtime are inside it, ISA-L is only ever loaded at run time. The
// sanitizer build adds its own runtimes on purpose; the packer's default
// program is built without them in every build.
TEST(InstallerProgram, NeedsNoSharedLibraryButTheCLibrary) {
    for (const char* program : {"pagevine-sfx", "pagevine-sfx-min"}) {
        if (PV_SANITIZED && std::string(program) == "pagevine-sfx") continue;
        const std::vector<std::string> needed = NeededLibraries(BinPath(program));
        EXPECT_FALSE(needed.empty()) << program << ": a dynamically linked program: dlopen needs the C library's loader";
        for (const std::string& library : needed)
            EXPECT_TRUE(library == "libc.so.6" || library.rfind("ld-linux", 0) == 0) << program << ": " << library;
    }
}

// Every installer carries the program in front of its payload: unless told
// otherwise the packer takes the one without debug information or symbols,
// whatever build it sits in.
TEST(InstallerProgram, PackerDefaultsToTheStrippedProgram) {
    const std::string stub = BinPath("pagevine-sfx-min");
    ProcessResult sections = RunProcess({"/bin/sh", "-c", "exec readelf --section-headers --wide \"$0\"", stub});
    ASSERT_EQ(sections.exitCode, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".debug"), std::string::npos) << sections.out;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << sections.out;

    TempDir dir;
    const fs::path setup = dir / "setup.exe";
    WriteBytes(setup, "#!/bin/sh\n");
    const fs::path installer = dir / "installer";
    ProcessResult packed =
        RunProcess({BinPath("pagevine-pack"), "create", "-o", installer.string(), setup.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::string program = ReadBytes(stub);
    EXPECT_TRUE(ReadBytes(installer).compare(0, program.size(), program) == 0)
        << "the installer does not start with " << stub;
}

// Memory running out anywhere in a large installer's run: under a limit on
// its address space that falls somewhere in the run, the installer either
// finishes or says that memory ran out and removes what it unpacked; it
// never aborts and never calls the file damaged. Before, such runs aborted
// (exit 134, no message, thousands of files left) where the list of written
// files grew, or blamed the file when the inflater could not start.
TEST_F(InstallerTest, RunningOutOfMemoryIsSaidAndCleanedUp) {
    if (PV_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
    // Few entries, to keep the runs short, with long names: recording each
    // one takes memory while files are on the disk.
    const int kEntries = 400;
    ArchiveBuilder builder;
    for (int i = 0; i < kEntries; ++i) builder.Add(std::string(240, 'n') + "-" + std::to_string(i) + ".dat", "x");
    builder.Add("setup.exe", "#!/bin/sh\ntouch '" + Record().string() + "'\n");
    const fs::path installer = HandMade(builder);
    const std::string noMemory = "Pagevine: Not enough memory to extract ";
    int ranShort = 0, shortWhileUnpacking = 0, finished = 0;
    // What a run under `limitKiB` came to: true when it finished.
    auto runWithin = [&](long limitKiB) {
        fs::remove(Record());
        const std::string command = "ulimit -v " + std::to_string(limitKiB) + " && exec '" + installer.string() + "'";
        ProcessResult result = RunProcess({"/bin/sh", "-c", command}, Options());
        const std::string what = "limit " + std::to_string(limitKiB) + " KiB: ";
        EXPECT_NE(result.exitCode, 128 + SIGABRT) << what << result.err;
        EXPECT_EQ(result.err.find(LoadText(IDS_BAD_SFX_FORMAT)), std::string::npos) << what << result.err;
        EXPECT_TRUE(TmpIsEmpty()) << what << "what was unpacked is removed";
        const bool done = result.exitCode == 0 && result.err.empty() && fs::exists(Record());
        if (done) {
            ++finished;
        } else if (result.err.rfind(noMemory, 0) == 0) {
            EXPECT_EQ(result.exitCode, 0) << what << result.err;
            EXPECT_FALSE(fs::exists(Record())) << what;
            ++ranShort;
            if (result.err.find(Folder().string() + "/") != std::string::npos) ++shortWhileUnpacking;
        } else if (result.err.rfind("Pagevine: " + FormatText(IDS_EXECUTE_FAILED, Folder().string() + "/setup.exe"), 0) ==
                   0) {
            // Unpacked whole, and no memory left to start setup.exe.
            EXPECT_FALSE(fs::exists(Record())) << what;
        } else {
            // Too little to start the program at all: no message of ours.
            EXPECT_EQ(result.err.find("Pagevine:"), std::string::npos) << what << result.err;
        }
        return done;
    };
    // The least limit the run finishes within, to 16 KiB.
    long low = 1024, high = 64 * 1024;
    ASSERT_TRUE(runWithin(high)) << "the run does not finish even within 64 MiB";
    while (high - low > 16) {
        const long middle = (low + high) / 2;
        (runWithin(middle) ? high : low) = middle;
    }
    // Then every 16 KiB below it, across the memory the run takes as it goes.
    for (long limit = high - 16; limit > high - 400; limit -= 16) runWithin(limit);
    EXPECT_GT(ranShort, 0) << "no limit made memory run out: the test shows nothing";
    EXPECT_GT(shortWhileUnpacking, 0) << "no limit made memory run out while files were written";
    std::cout << finished << " runs finished, " << ranShort << " ran short (" << shortWhileUnpacking
              << " while unpacking)\n";
}
