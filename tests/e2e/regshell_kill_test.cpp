// pagevine-regshell killed in the middle of an Update: the store stays whole,
// and running the same Update again finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "support/process.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> Types(char letter) {
    std::vector<std::string> types;
    for (int i = 1; i <= 12; ++i) {
        const std::string ext = std::string(".") + letter + (i < 10 ? "0" : "") + std::to_string(i);
        types.push_back(ext + "=Pagevine" + ext);
    }
    return types;
}

class RegshellKillTest : public ::testing::Test {
protected:
    ProcessOptions Options(const std::string& store) const {
        ProcessOptions options;
        options.env = {{"PAGEVINE_REGISTRY", store}};
        options.cwd = m_dir.str();
        return options;
    }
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

    TempDir m_dir;
};

std::string IntegrityCheck(const std::string& store) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace

TEST_F(RegshellKillTest, KilledUpdateLeavesAWholeStoreThatTheNextUpdateCompletes) {
    const std::vector<std::string> before = Types('a'), after = Types('b');
    // What an uninterrupted change from `before` to `after` gives.
    const std::string cleanStore = (m_dir / "clean.sqlite3").string();
    ASSERT_EQ(Run(cleanStore, Set(before)).exitCode, 0);
    ASSERT_EQ(Run(cleanStore, Set(after)).exitCode, 0);
    const std::string expectedClasses = Export(cleanStore, "HKEY_CLASSES_ROOT");
    const std::string expectedMachine = Export(cleanStore, "HKEY_LOCAL_MACHINE");
    const std::string expectedList = Run(cleanStore, {BinPath("pagevine-regshell"), "list"}).out;
    ASSERT_NE(expectedClasses.find("Pagevine.b12"), std::string::npos);

    int killedMidway = 0;
    for (int delayMs : {1, 3, 6, 10, 20, 35, 60, 100}) {
        const std::string store = (m_dir / ("killed-" + std::to_string(delayMs) + ".sqlite3")).string();
        ASSERT_EQ(Run(store, Set(before)).exitCode, 0);
        {
            BackgroundProcess update(Set(after), Options(store));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            update.Kill(SIGKILL);
            if (update.Wait().exitCode == 128 + SIGKILL) ++killedMidway;
        }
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
