// pagevine-regshell killed in the middle of an Update: the store stays whole,
// and running the same Update again finishes the job. One test kills it at
// random moments; the other after each of its registry writes in turn.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.h"
#include "support/test_support.h"

namespace {

// Gives twelve `set` arguments for one letter: 'a' yields ".a01=Pagevine.a01" up to
// ".a12=Pagevine.a12". The zero is put in by hand for numbers below ten, so each extension has two
// digits.
std::vector<std::string> Types(char letter) {
    std::vector<std::string> types;
    for (int i = 1; i <= 12; ++i) {
        const std::string ext = std::string(".") + letter + (i < 10 ? "0" : "") + std::to_string(i);
        types.push_back(ext + "=Pagevine" + ext);
    }
    return types;
}

// Runs the command-line tools as separate processes, since a kill has to hit a real one. Each call
// names its store through PAGEVINE_REGISTRY, so a test can keep several stores side by side and
// nothing carries over between calls except what is in the store.
class RegshellKillTest : public ::testing::Test {
protected:
    ProcessOptions Options(const std::string& store) const {
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", store}};
        options.cwd = m_dir.str();
        return options;
    }
    // The types follow `set` as one full list. An empty list leaves a bare `set`, which the second
    // scenario of the stepwise test uses to drop its last types.
    std::vector<std::string> Set(const std::vector<std::string>& types) const {
        std::vector<std::string> argv = {BinPath("pagevine-regshell"), "set"};
        argv.insert(argv.end(), types.begin(), types.end());
        return argv;
    }
    ProcessResult Run(const std::string& store, const std::vector<std::string>& argv) const {
        return RunProcess(argv, Options(store));
    }
    std::string Export(const std::string& store, const std::string& key) const {
        return Run(store, {BinPath("pagevine-reg"), "export", key}).out;
    }
    std::string ExportAll(const std::string& store) const {
        return Run(store, {BinPath("pagevine-reg"), "export"}).out;
    }

    // GoogleTest builds a new fixture for each test, so the two tests don't share this folder,
    // though both use the name clean.sqlite3 in it.
    TempDir m_dir;
};

// Returns the first row of SQLite's own check, which is "ok" for a sound file. A failed open,
// prepare or step leaves "cannot open", so none of them can pass for "ok".
std::string IntegrityCheck(const std::string& store) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The text was copied into `result` above because SQLite's pointer to it ends with the
        // statement. Finalizing a null statement, as after a failed prepare, does nothing.
        sqlite3_finalize(statement);
    }
    // Also needed when the open failed, as SQLite usually hands back a handle even then; closing
    // null does nothing.
    sqlite3_close(db);
    return result;
}

}  // namespace

TEST_F(RegshellKillTest, KilledUpdateLeavesAWholeStoreThatTheNextUpdateCompletes) {
    // The two lists share no type, so the update has to replace all twelve and has work to do for
    // as long as possible.
    const std::vector<std::string> before = Types('a'), after = Types('b');
    // What an uninterrupted change from `before` to `after` gives.
    const std::string cleanStore = (m_dir / "clean.sqlite3").string();
    ASSERT_EQ(Run(cleanStore, Set(before)).exitCode, 0);
    ASSERT_EQ(Run(cleanStore, Set(after)).exitCode, 0);
    const std::string expectedClasses = Export(cleanStore, "HKEY_CLASSES_ROOT");
    const std::string expectedMachine = Export(cleanStore, "HKEY_LOCAL_MACHINE");
    const std::string expectedList = Run(cleanStore, {BinPath("pagevine-regshell"), "list"}).out;
    // Proves that the expected text holds the last new type. Without it, two empty exports would
    // compare equal below.
    ASSERT_NE(expectedClasses.find("Pagevine.b12"), std::string::npos);

    int killedMidway = 0;
    // The spread of delays allows for fast and slow machines. Each delay gets a store of its own,
    // such as killed-35.sqlite3, set to `before` first.
    for (int delayMs : {1, 3, 6, 10, 20, 35, 60, 100}) {
        const std::string store = (m_dir / ("killed-" + std::to_string(delayMs) + ".sqlite3")).string();
        ASSERT_EQ(Run(store, Set(before)).exitCode, 0);
        {
            BackgroundProcess update(Set(after), Options(store));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            update.Kill(SIGKILL);
            // A process ended by SIGKILL (9) is reported as 128 + 9 = 137. An update that finished
            // before the signal gives another code and isn't counted, but its store is still
            // checked below.
            if (update.Wait().exitCode == 128 + SIGKILL) ++killedMidway;
        }
        // Must come before the second update, which writes to the store and could hide the state
        // the kill left.
        EXPECT_EQ(IntegrityCheck(store), "ok") << "killed after " << delayMs << " ms";

        ProcessResult again = Run(store, Set(after));
        EXPECT_EQ(again.exitCode, 0) << "killed after " << delayMs << " ms: " << again.err;
        EXPECT_EQ(Export(store, "HKEY_CLASSES_ROOT"), expectedClasses) << "killed after " << delayMs << " ms";
        EXPECT_EQ(Export(store, "HKEY_LOCAL_MACHINE"), expectedMachine) << "killed after " << delayMs << " ms";
        EXPECT_EQ(Run(store, {BinPath("pagevine-regshell"), "list"}).out, expectedList)
            << "killed after " << delayMs << " ms";
    }
    // Most kills must land inside the Update, or the test proves nothing.
    EXPECT_GE(killedMidway, 4);
}

namespace {

// Types of other programs and a stale bookkeeping entry of a type that never
// carried the verb: a run, killed or not, leaves all of it as it is.
const char kForeignState[] =
    "REGEDIT4\n\n"
    "[HKEY_CLASSES_ROOT\\.xyz]\n@=\"xyzfile\"\n"
    "[HKEY_CLASSES_ROOT\\xyzfile]\n@=\"XYZ Document\"\n"
    "[HKEY_CLASSES_ROOT\\xyzfile\\DefaultIcon]\n@=\"C:\\\\Tools\\\\xyzedit.exe,2\"\n"
    "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\open\\command]\n@=\"C:\\\\Tools\\\\xyzedit.exe \\\"%1\\\"\"\n"
    "[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n"
    "[HKEY_CLASSES_ROOT\\txtfile]\n@=\"Text Document\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.txt]\n@=\"txtfile\"\n\"NewCreated\"=dword:00000000\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.a03]\n"
    "\"Application\"=\"other.exe\"\n";

// A closed store is its file and the write-ahead log its writers keep; the
// log's index is rebuilt by the next opener.
void CopyStore(const std::string& from, const std::string& to) {
    // A log left by an earlier killed run belongs to other contents and must not meet the new
    // file. Removing a file that isn't there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(to + suffix);
    // The log has to come along when there is one, as committed changes may still be only in it.
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(from + suffix)) std::filesystem::copy_file(from + suffix, to + suffix);
}

// One starting state and the command to interrupt. The base store is made by importing `seed`, if
// any, and then running `set` with `before`.
struct StepScenario {
    const char* name;
    const char* seed;  // imported first, or null
    std::vector<std::string> before, after;
    // The command killed, when not `set` with `after`: its arguments, with
    // "@DIR@" standing for the test's folder.
    std::vector<std::string> command = {};
};

}  // namespace

// For each scenario, an uninterrupted run on a copy of the base gives the expected export and
// list. The command is then killed after write 1, 2, 3 and so on, each time on a new copy, and run
// again without a kill; the result must match in full.
TEST_F(RegshellKillTest, KilledAfterAnyWriteTheNextRunGivesTheUninterruptedResult) {
    const StepScenario scenarios[] = {
        {"types dropped and added beside other programs' keys", kForeignState,
         {".a01=Pagevine.a01", ".a02=xyzfile", ".a03=Pagevine.a03"},
         {".a01=Pagevine.a01", ".b01=Pagevine.b01", ".b02=Pagevine.b02:new:B02 Document"}},
        {"the last types dropped, bookkeeping keys and all", nullptr,
         {".a01=Pagevine.a01", ".a02=Pagevine.a02:new"}, {}},
        {"the viewer moved to a folder of its own", kForeignState,
         {".a01=Pagevine.a01", ".a02=xyzfile", ".a03=Pagevine.a03:new:A03 Document"}, {},
         {"viewer", "@DIR@/Viewer Folder"}},
        {"the viewer moved on from a recorded folder", nullptr,
         {".a01=Pagevine.a01", ".a02=Pagevine.a02"}, {}, {"viewer", "@DIR@/Second"}},
    };
    for (const StepScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::vector<std::string> command = Set(scenario.after);
        if (!scenario.command.empty()) {
            command = {BinPath("pagevine-regshell")};
            for (std::string arg : scenario.command) {
                if (arg.compare(0, 5, "@DIR@") == 0) arg.replace(0, 5, m_dir.str());
                command.push_back(arg);
            }
        }
        // The state before the command, kept to start each killed run from.
        const std::string base = (m_dir / "base.sqlite3").string();
        std::filesystem::remove(base);
        if (scenario.seed) {
            WriteBytes(m_dir / "seed.reg", scenario.seed);
            ASSERT_EQ(Run(base, {BinPath("pagevine-reg"), "import", (m_dir / "seed.reg").string()}).exitCode, 0);
        }
        // The scenario is picked by the words "recorded folder" in its name, so they must stay
        // there. The folder is set before the types, so the killed command moves on from First to
        // Second.
        if (std::string(scenario.name).find("recorded folder") != std::string::npos) {
            ASSERT_EQ(Run(base, {BinPath("pagevine-regshell"), "viewer", m_dir.str() + "/First"}).exitCode, 0);
        }
        ASSERT_EQ(Run(base, Set(scenario.before)).exitCode, 0);

        const std::string clean = (m_dir / "clean.sqlite3").string();
        CopyStore(base, clean);
        ASSERT_EQ(Run(clean, command).exitCode, 0);
        const std::string expected = ExportAll(clean);
        const std::string expectedList = Run(clean, {BinPath("pagevine-regshell"), "list"}).out;
        // Checks the uninterrupted result itself. If that run lost the foreign keys, the killed
        // runs would lose them too and the comparisons would still agree.
        if (scenario.seed) {
            EXPECT_NE(expected.find("[HKEY_CLASSES_ROOT\\txtfile]"), std::string::npos);
            EXPECT_NE(expected.find("RegShell\\.txt]"), std::string::npos);
        }

        int kills = 0;
        // The end is found by trying, as the number of writes isn't known beforehand. If the pass
        // with `writes` at 15 is the first to exit with 0, the 14 before it were kills.
        for (int writes = 1;; ++writes) {
            ASSERT_LT(writes, 1000) << "the command never ran to its end";
            const std::string store = (m_dir / "killed.sqlite3").string();
            // Starts over from the base, so that each pass tests a single interruption and not the
            // repaired store of the pass before.
            CopyStore(base, store);
            ProcessOptions options = Options(store);
            options.env.push_back({"PAGEVINE_REGISTRY_STOP_AFTER", std::to_string(writes)});
            // The same command by the build that carries the registry's stop seam.
            std::vector<std::string> stoppable = command;
            // Only the run to be killed uses this build and the stop variable. The rerun goes
            // through Run, with the ordinary program and new options that lack the variable.
            stoppable[0] = BinPath("pagevine_regshell_faults");
            ProcessResult killed = RunProcess(stoppable, options);
            if (killed.exitCode == 0) break;  // fewer writes than that: done
            ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "after write " << writes << ": " << killed.err;
            ++kills;
            ProcessResult again = Run(store, command);
            EXPECT_EQ(again.exitCode, 0) << "killed after write " << writes << ": " << again.err;
            EXPECT_EQ(ExportAll(store), expected) << "killed after write " << writes;
            EXPECT_EQ(Run(store, {BinPath("pagevine-regshell"), "list"}).out, expectedList)
                << "killed after write " << writes;
        }
        // Counted for each scenario. A command that exits with 0 on the first pass would leave the
        // loop with no kills and nothing compared.
        EXPECT_GE(kills, 10);
    }
}
