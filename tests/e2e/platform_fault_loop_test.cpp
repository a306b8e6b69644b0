// Every platform call of a run failing in turn, with each error the system
// can give it, as SQLite's I/O-error loops fail every system call: the
// installer and the packer built with the platform's fault seam
// (src/platform/linux/platform_faults.h) run once for every call that can
// meet the error, the Nth failing, and the same things must hold after each
// run, whichever call it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/process.h"
#include "support/test_support.h"

namespace {

struct Fault {
    const char* name;
    int number;
};

const Fault kFaults[] = {{"ENOSPC", ENOSPC},   {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"EBUSY", EBUSY},
                         {"ETXTBSY", ETXTBSY}, {"EACCES", EACCES}, {"EINTR", EINTR}};

const std::string kQuit = "\nQuit setup.";
// What an archive that is no archive is told; never the word for a failed call.
const std::string kDamageTexts[] = {"Invalid self_extraction file format.", "Invalid file format."};

// A clean-up that fails leaves the file (and its folder) of ours for the
// next run to take over, and says so when setup.exe ran: nothing else of the
// run is left.
const std::string kCleanupCalls[] = {"PvDeleteOwnFile", "PvRemoveOwnFolder"};

// What the seam wrote: the call it failed, and how many calls could have failed.
struct SeamLog {
    std::string failed;
    long counted = -1;
};

SeamLog ReadSeamLog(const fs::path& path) {
    SeamLog log;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == "failed") {
            std::string error;
            in >> log.failed >> error;
        } else if (word == "counted") {
            in >> log.counted;
        }
    }
    return log;
}

// Every name under `folder` with its size and modification time, so that a
// change to anything the run did not make shows.
std::string Snapshot(const fs::path& folder, const std::vector<std::string>& skipped) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        struct stat info = {};
        lstat(it->path().c_str(), &info);
        std::ostringstream line;
        line << name << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec
             << ' ' << std::oct << info.st_mode;
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class PlatformFaultLoop : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(m_dir / "systmp");
        fs::permissions(m_dir / "systmp", fs::perms::all | fs::perms::sticky_bit);
        // More than two buffers of the installer's reading and writing, so
        // that reads and writes repeat.
        m_files = {{"data.bin", SampleData(300 << 10, false, 11)}, {"notes.txt", "read me\n"}};
        // setup.exe compares what it finds with the packed files: a run that
        // says nothing must have unpacked them whole.
        std::string check = "#!/bin/sh\nif";
        for (const auto& file : m_files)
            check += " cmp -s '" + file.first + "' '" + (m_dir / "in" / file.first).string() + "' &&";
        check += " true; then echo ok; else echo damaged; fi > '" + Mark().string() + "'\n";
        m_inputs = WriteFiles(m_dir / "in", m_files);
        m_inputs.insert(m_inputs.begin(), WriteFiles(m_dir / "in", {{"setup.exe", check}})[0]);
    }

    fs::path Mark() const { return m_dir / "setup-ran"; }
    fs::path LogPath() const { return m_dir / "seam.log"; }
    fs::path Tmp() const { return m_dir / "tmp"; }

    // The seam's variables for a run that fails call `at` with `fault`; at 0
    // it only counts.
    ProcessOptions Options(long at, const Fault* fault) const {
        ProcessOptions options;
        options.env = {{"TMPDIR", Tmp().string()}};
        if (fault != nullptr) {
            options.env.push_back({"PAGEVINE_PLATFORM_FAULT", std::to_string(at) + ":" + fault->name});
            options.env.push_back({"PAGEVINE_PLATFORM_FAULT_LOG", LogPath().string()});
        }
        // The lock's /tmp of its own, as in the fault injection tests.
        options.ownTmp = (m_dir / "systmp").string();
        options.keepVisible = m_dir.str();
        return options;
    }

    ProcessResult RunSeamed(const std::vector<std::string>& argv, long at, const Fault* fault) {
        fs::remove(LogPath());
        fs::remove(Mark());
        return RunProcess(argv, Options(at, fault));
    }

    // How many calls of a clean run can meet `fault`.
    long CountCalls(const std::vector<std::string>& argv, const Fault& fault) {
        const ProcessResult clean = RunSeamed(argv, 0, &fault);
        EXPECT_EQ(clean.err, "") << fault.name;
        return ReadSeamLog(LogPath()).counted;
    }

    // The failed checks of the test so far.
    static int FailureCount() {
        return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    }

    // After this many runs that broke an invariant the loop stops: they
    // tell what is wrong, and the rest would bury it.
    static const int kEnoughFailedRuns = 10;
    int m_failedRuns = 0;
    TempDir m_dir;
    std::vector<std::pair<std::string, std::string>> m_files;
    std::vector<std::string> m_inputs;
};

class InstallerFaultLoop : public PlatformFaultLoop {
protected:
    void SetUp() override {
        if (!InstallerOwnTmpAvailable())
            GTEST_SKIP() << "cannot give the installer a /tmp of its own here (needs root)";
        PlatformFaultLoop::SetUp();
        m_installer = (m_dir / "setup.sfx").string();
        std::vector<std::string> args = {"--stub", BinPath("pagevine_sfx_faults")};
        args.insert(args.end(), m_inputs.begin(), m_inputs.end());
        const ProcessResult packed = PackInstaller(m_installer, args);
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
    }

    // Whether the message of a run that failed `call` with `number` must
    // carry the system's reason. A lock that cannot be made for want of room
    // or rights is told as a copy already running (two copies must never run
    // without one); only the process's own shortage is told as such.
    static bool ReasonExpected(const std::string& call, int number) {
        if (call == "CreateMutexA") return number == ENOMEM || number == EMFILE;
        return true;
    }

    // The invariants of one run that failed the call `at` with `fault`.
    void CheckRun(long at, const Fault& fault, const std::string& outside) {
        fs::remove_all(Tmp());
        fs::create_directory(Tmp());
        const ProcessResult run = RunSeamed({m_installer}, at, &fault);
        const SeamLog log = ReadSeamLog(LogPath());
        const std::string where =
            std::string(fault.name) + " at call " + std::to_string(at) + " (" + log.failed + ")";
        ASSERT_NE(log.failed, "") << where << ": the run made fewer calls than the clean one";
        EXPECT_EQ(run.exitCode, 0) << where;
        const bool cleanup = std::find(std::begin(kCleanupCalls), std::end(kCleanupCalls), log.failed) !=
                             std::end(kCleanupCalls);
        const std::string mark = fs::exists(Mark()) ? ReadBytes(Mark()) : "";
        if (run.err.empty() || cleanup) {
            // Went through: setup.exe ran on whole files. A clean-up that
            // failed for good (not a wait for a file in use) names what of
            // ours stays, and why.
            EXPECT_EQ(mark, "ok\n") << where;
            if (!run.err.empty()) {
                EXPECT_EQ(run.err.rfind("Pagevine: Couldn't remove ", 0), 0u) << where << ": " << run.err;
                EXPECT_NE(run.err.find(std::strerror(fault.number)), std::string::npos) << where << ": " << run.err;
            }
        } else {
            EXPECT_NE(fault.number, EINTR)
                << where << ": an interrupted call is retried, not reported: " << run.err;
            EXPECT_EQ(run.err.rfind("Pagevine: ", 0), 0u) << where << ": " << run.err;
            EXPECT_EQ(CountOccurrences(run.err, kQuit), 1u) << where << ": " << run.err;
            for (const std::string& damage : kDamageTexts) {
                EXPECT_EQ(run.err.find(damage), std::string::npos) << where << ": " << run.err;
            }
            if (ReasonExpected(log.failed, fault.number)) {
                EXPECT_NE(run.err.find(std::strerror(fault.number)), std::string::npos)
                    << where << ": " << run.err;
            }
            EXPECT_EQ(mark, "") << where;
        }
        if (!cleanup) {
            EXPECT_EQ(FolderTree(Tmp()), std::vector<std::string>()) << where;
        }
        EXPECT_EQ(Snapshot(m_dir.path(), Skipped()), outside) << where;

        // The next run, with nothing failing, does the whole job and takes
        // over what a failed clean-up left (but the folder it did not make).
        const ProcessResult next = RunSeamed({m_installer}, 0, nullptr);
        EXPECT_EQ(next.err, "") << "after " << where;
        EXPECT_EQ(fs::exists(Mark()) ? ReadBytes(Mark()) : "", "ok\n") << "after " << where;
        const std::vector<std::string> left = FolderTree(Tmp());
        if (!(cleanup && left == std::vector<std::string>{"Pagevine10"})) {
            EXPECT_EQ(left, std::vector<std::string>()) << "after " << where;
        }
    }

    std::vector<std::string> Skipped() const { return {"tmp", "systmp", "seam.log", "setup-ran"}; }

    std::string m_installer;
};

TEST_F(InstallerFaultLoop, EveryCallFailingInTurn) {
    const std::string outside = Snapshot(m_dir.path(), Skipped());
    long runs = 0;
    for (const Fault& fault : kFaults) {
        fs::remove_all(Tmp());
        fs::create_directory(Tmp());
        const long calls = CountCalls({m_installer}, fault);
        // Every error can meet some call of an installer's run.
        ASSERT_GT(calls, 0) << fault.name;
        for (long at = 1; at <= calls; ++at, ++runs) {
            const int before = FailureCount();
            CheckRun(at, fault, outside);
            if (FailureCount() > before && ++m_failedRuns >= kEnoughFailedRuns) return;
        }
    }
    std::cout << runs << " runs of the installer, each with one call failing\n";
}

class PackerFaultLoop : public PlatformFaultLoop {
protected:
    void SetUp() override {
        PlatformFaultLoop::SetUp();
        // The small stripped installer program: a large one only repeats the same writes.
        m_args = {BinPath("pagevine_pack_faults"), "create", "--stub",
                  BinPath("pagevine-sfx-min"),     "-o",     Output()};
        m_args.insert(m_args.end(), m_inputs.begin(), m_inputs.end());
        fs::create_directory(m_dir / "out");
        const ProcessResult clean = RunProcess(m_args);
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        m_clean = ReadBytes(Output());
    }

    std::string Output() const { return (m_dir / "out" / "setup.sfx").string(); }

    void CheckRun(long at, const Fault& fault, const std::string& outside) {
        fs::remove_all(m_dir / "out");
        fs::create_directory(m_dir / "out");
        fs::remove(LogPath());
        ProcessOptions options;
        options.env = {{"PAGEVINE_PLATFORM_FAULT", std::to_string(at) + ":" + fault.name},
                       {"PAGEVINE_PLATFORM_FAULT_LOG", LogPath().string()}};
        const ProcessResult run = RunProcess(m_args, options);
        const SeamLog log = ReadSeamLog(LogPath());
        const std::string where =
            std::string(fault.name) + " at call " + std::to_string(at) + " (" + log.failed + ")";
        ASSERT_NE(log.failed, "") << where << ": the run made fewer calls than the clean one (" << log.counted
                                  << "): " << run.err;
        if (run.exitCode == 0) {
            EXPECT_TRUE(fs::exists(Output()) && ReadBytes(Output()) == m_clean) << where << ": " << run.err;
            EXPECT_EQ(FolderTree(m_dir / "out"), std::vector<std::string>{"setup.sfx"}) << where;
        } else {
            EXPECT_NE(fault.number, EINTR)
                << where << ": an interrupted call is retried, not reported: " << run.err;
            EXPECT_EQ(run.exitCode, 1) << where << ": " << run.err;
            EXPECT_NE(run.err.find(std::strerror(fault.number)), std::string::npos)
                << where << ": " << run.err;
            EXPECT_EQ(FolderTree(m_dir / "out"), std::vector<std::string>())
                << where << ": output or temporary left";
        }
        EXPECT_EQ(Snapshot(m_dir.path(), {"out", "seam.log"}), outside) << where;

        const ProcessResult next = RunProcess(m_args);
        EXPECT_EQ(next.exitCode, 0) << "after " << where << ": " << next.err;
        EXPECT_TRUE(ReadBytes(Output()) == m_clean) << "after " << where;
    }

    std::vector<std::string> m_args;
    std::string m_clean;
};

TEST_F(PackerFaultLoop, EveryCallFailingInTurn) {
    const std::string outside = Snapshot(m_dir.path(), {"out", "seam.log"});
    long runs = 0;
    for (const Fault& fault : kFaults) {
        // Counted as each run starts: with no output yet.
        fs::remove_all(m_dir / "out");
        fs::create_directory(m_dir / "out");
        fs::remove(LogPath());
        ProcessOptions options;
        options.env = {{"PAGEVINE_PLATFORM_FAULT", std::string("0:") + fault.name},
                       {"PAGEVINE_PLATFORM_FAULT_LOG", LogPath().string()}};
        const ProcessResult clean = RunProcess(m_args, options);
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        const long calls = ReadSeamLog(LogPath()).counted;
        for (long at = 1; at <= calls; ++at, ++runs) {
            const int before = FailureCount();
            CheckRun(at, fault, outside);
            if (FailureCount() > before && ++m_failedRuns >= kEnoughFailedRuns) return;
        }
    }
    // The packer opens, reads, writes and moves files: some calls meet each error.
    EXPECT_GT(runs, 0);
    std::cout << runs << " runs of the packer, each with one call failing\n";
}

TEST_F(PlatformFaultLoop, AnOutputThatIsAnInputIsNeverWritten) {
    // Whatever call fails, the packer never writes over a file it reads: a
    // file it cannot identify could be any of them.
    const std::string input = m_inputs.back();
    std::vector<std::string> args = {BinPath("pagevine_pack_faults"), "create", "--stub",
                                     BinPath("pagevine-sfx-min"),     "-o",     input};
    args.insert(args.end(), m_inputs.begin(), m_inputs.end());
    const std::string before = Snapshot(m_dir / "in", {});
    long runs = 0;
    for (const Fault& fault : kFaults) {
        fs::remove(LogPath());
        ProcessOptions options;
        options.env = {{"PAGEVINE_PLATFORM_FAULT", std::string("0:") + fault.name},
                       {"PAGEVINE_PLATFORM_FAULT_LOG", LogPath().string()}};
        EXPECT_EQ(RunProcess(args, options).exitCode, 1) << fault.name;
        const long calls = ReadSeamLog(LogPath()).counted;
        for (long at = 1; at <= calls; ++at, ++runs) {
            fs::remove(LogPath());
            options.env[0].second = std::to_string(at) + ":" + fault.name;
            const ProcessResult run = RunProcess(args, options);
            const std::string where = std::string(fault.name) + " at call " + std::to_string(at) + " (" +
                                      ReadSeamLog(LogPath()).failed + ")";
            EXPECT_EQ(run.exitCode, 1) << where << ": " << run.err;
            EXPECT_EQ(Snapshot(m_dir / "in", {}), before) << where;
        }
    }
    EXPECT_GT(runs, 0);
}

TEST(PlatformFaultSeam, TheShippedProgramsReadNoSeam) {
    // Only the seamed builds fail a call on these variables; in a user's
    // environment they change nothing.
    TempDir dir;
    const fs::path log = dir / "seam.log";
    ProcessOptions options;
    options.env = {{"PAGEVINE_PLATFORM_FAULT", "1:EACCES"}, {"PAGEVINE_PLATFORM_FAULT_LOG", log.string()}};
    const std::vector<std::string> inputs =
        WriteFiles(dir / "in", {{"setup.exe", "#!/bin/sh\n"}, {"a.txt", "a"}});
    const ProcessResult packed = RunProcess(
        {BinPath("pagevine-pack"), "create", "-o", (dir / "setup.sfx").string(), inputs[0], inputs[1]},
        options);
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_TRUE(fs::exists(dir / "setup.sfx"));
    EXPECT_FALSE(fs::exists(log));
    for (const char* program :
         {"pagevine-sfx", "pagevine-sfx-min", "pagevine-pack", "pagevine-reg", "pagevine-regshell"}) {
        EXPECT_EQ(ReadBytes(BinPath(program)).find("PAGEVINE_PLATFORM_FAULT"), std::string::npos) << program;
    }
}

}  // namespace
