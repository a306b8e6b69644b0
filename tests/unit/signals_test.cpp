// The tools' signal policy (platform/signals.h), in a child process that
// chose it: what a signal removes, and what it must leave alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Runs `body` in a child that chose PvRemoveFilesOnSignals, then sends it
// SIGTERM; the child's wait status.
int RunThenSignal(const std::function<void()>& before, const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // Runs ahead of the policy, so that a signal disposition set in it is already in place
        // when PvRemoveFilesOnSignals is called.
        before();
        PvRemoveFilesOnSignals();
        body();
        // An unblocked signal that a single-threaded process sends itself is delivered before kill
        // returns, so the _exit below is reached only if SIGTERM does not end the child. _exit
        // also skips the exit handlers and buffered output inherited from the test process.
        kill(getpid(), SIGTERM);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

PvFileId IdOf(const fs::path& path) {
    PvFileId id;
    PvGetFileId(path.c_str(), &id);
    return id;
}

}  // namespace

TEST(RemoveOnSignal, RemovesOnlyWhatIsStillTheListedFile) {
    TempDir temp;
    const fs::path file = temp / "made", other = temp / "other", link = temp / "link";
    // Both flags describe the state after the child has ended. fileLeft asks whether anything
    // stands under the name "made"; a false otherLeft only means that other is not checked.
    const struct {
        const char* what;
        std::function<void()> body;
        bool fileLeft;
        bool otherLeft;
    } cases[] = {
        {"listed with its identity",
         [&] {
             const PvFileId made = IdOf(file);
             PvRemoveOnSignal(file.c_str(), &made);
         },
         false, true},
        // A file whose maker is not known yet may be someone else's: left.
        {"listed without identity, a plain file of this user",
         [&] { PvRemoveOnSignal(file.c_str(), nullptr); }, true, true},
        {"listed without identity, then recorded",
         [&] {
             const PvFileId made = IdOf(file);
             // The ticket returned by the listing call ties the identity to that entry; with it
             // recorded, the file is removed.
             PvRecordOnSignal(PvRemoveOnSignal(file.c_str(), nullptr), made);
         },
         false, true},
        {"replaced under its name by another file since",
         [&] {
             const PvFileId made = IdOf(file);
             PvRemoveOnSignal(file.c_str(), &made);
             // The listed name now leads to other's file, whose identity is not the one listed, so
             // it must stay: fileLeft is true, and the name "other" is gone.
             rename(other.c_str(), file.c_str());
         },
         true, false},
        {"a link under the listed name", [&] { PvRemoveOnSignal(link.c_str(), nullptr); }, true, true},
        {"kept before the signal",
         [&] {
             const PvFileId made = IdOf(file);
             PvKeepOnSignal(PvRemoveOnSignal(file.c_str(), &made));
         },
         true, true},
        {"a second file listed after a first was kept",
         [&] {
             // An entry that was kept must not hide the ones listed after it: other stays, file
             // goes.
             PvKeepOnSignal(PvRemoveOnSignal(other.c_str(), nullptr));
             const PvFileId made = IdOf(file);
             PvRemoveOnSignal(file.c_str(), &made);
         },
         false, true},
    };
    for (const auto& c : cases) {
        // What the previous case left goes first: create_symlink fails if the name already exists.
        fs::remove(file), fs::remove(other), fs::remove(link);
        WriteBytes(file, "made");
        WriteBytes(other, "someone else's");
        fs::create_symlink(other, link);
        const int status = RunThenSignal([] {}, c.body);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.what << ": status " << status;
        EXPECT_EQ(fs::exists(fs::symlink_status(file)), c.fileLeft) << c.what;
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        if (c.otherLeft) {
            EXPECT_EQ(ReadBytes(other), "someone else's") << c.what;
        }
    }
}

// A signal ignored at start stays ignored: the program goes on, its file too.
TEST(RemoveOnSignal, SignalIgnoredAtStartStaysIgnored) {
    TempDir temp;
    const fs::path file = temp / "made";
    WriteBytes(file, "made");
    const int status =
        RunThenSignal([] { signal(SIGTERM, SIG_IGN); }, [&] { PvRemoveOnSignal(file.c_str(), nullptr); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(file));
}

TEST(RemoveOnSignal, AFullListRefusesAndKeepingMakesRoom) {
    // Filling the list in a child leaves the test process's own list alone. A failed expectation
    // there would not reach the parent, so the exit code names the step: 1 for a listing refused
    // too early, 2 for one accepted beyond the limit, 3 for a freed place not given out again.
    const pid_t child = fork();
    if (child == 0) {
        int tickets[PV_MAX_FILES_REMOVED_ON_SIGNAL];
        // The same path is listed each time, and each listing must take a place of its own for the
        // list to fill up.
        for (int& ticket : tickets)
            if ((ticket = PvRemoveOnSignal("/nonexistent/a", nullptr)) < 0) _exit(1);
        if (PvRemoveOnSignal("/nonexistent/b", nullptr) != -1) _exit(2);
        PvKeepOnSignal(tickets[3]);
        _exit(PvRemoveOnSignal("/nonexistent/c", nullptr) == tickets[3] ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
