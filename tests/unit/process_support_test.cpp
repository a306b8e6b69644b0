// The tests' own way of running programs (support/process.h), where it does
// more than start them: as another user from a clone that user cannot enter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/process.h"
#include "support/test_support.h"

namespace {

std::set<std::string> RunFolders() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind("pv-run-as-", 0) == 0) names.insert(entry.path().string());
    return names;
}

// A clone in a folder only its owner may enter (what `mktemp -d` makes, and
// root's home) still runs its programs as another user: each runs from a
// copy that user can reach, removed afterwards. A program that cannot be
// started says why instead of a bare exit code 127.
TEST(ProcessSupport, RunsProgramsAsAnotherUserFromAPrivateFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    TempDir dir;
    const fs::path program = dir / "private" / "id";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/id", program);
    ASSERT_EQ(chmod(program.parent_path().c_str(), 0700), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    WriteBytes(dir / "garbage", std::string(64, 'g'));
    ASSERT_EQ(chmod((dir / "garbage").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::set<std::string> before = RunFolders();

    ProcessOptions asNobody;
    asNobody.user = 65534;
    ProcessResult run = RunProcess({program.string(), "-u"}, asNobody);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "65534\n");
    EXPECT_EQ(RunFolders(), before) << "the copy was left behind";

    ProcessResult unrunnable = RunProcess({(dir / "garbage").string()}, asNobody);
    EXPECT_EQ(unrunnable.exitCode, 127);
    EXPECT_EQ(unrunnable.err, "cannot start " + (dir / "garbage").string() + ": Exec format error\n");
}

}  // namespace
