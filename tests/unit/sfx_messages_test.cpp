// The installer's words for failures: the string table's text, then the
// system's reason on a line of its own where a system call failed.
#include "app/sfx_messages.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace {

// The path is written out in full, so this text must change together with the path in the
// archiveCases rows that expect it.
const char kCannotWrite[] = "Couldn't create /t/Pagevine10/big.bin file. Find out the file is being used or disk drive is full.";
// Starts with a newline because it is appended straight to a finished reason line; only the
// ERROR_ACCESS_DENIED case expects it.
const char kExecuteHint[] =
    "\nWhere the temporary folder does not let programs run, TMPDIR (TMP on Windows) can name another folder.";

// The reason is the code's own, not whatever errno a later call left.
std::string Quiet(std::string text) {
    // The argument is evaluated first, so the text is already complete when errno is cleared.
    errno = 0;
    return text;
}

TEST(SfxMessages, SystemFailuresCarryTheReason) {
    // The error code decides on the second line: ERROR_DISK_FULL adds "Reason: No space left on
    // device.", while 0 adds nothing. ERROR_OPERATION_ABORTED is not zero and still adds nothing,
    // so testing for zero alone would not be enough. The damaged row has neither path nor code,
    // and its text names no file.
    const struct {
        const char* what;
        ArchiveFailure failure;
        std::string expected;
    } archiveCases[] = {
        {"file-size limit", {ArchiveFault::kCannotWrite, "/t/Pagevine10/big.bin", ERROR_FILE_TOO_LARGE},
         std::string(kCannotWrite) + "\nReason: File too large."},
        {"disk full", {ArchiveFault::kCannotWrite, "/t/Pagevine10/big.bin", ERROR_DISK_FULL},
         std::string(kCannotWrite) + "\nReason: No space left on device."},
        {"refused without a system call", {ArchiveFault::kCannotWrite, "/t/Pagevine10/big.bin", 0}, kCannotWrite},
        {"stopped by a signal", {ArchiveFault::kCannotWrite, "/t/Pagevine10/big.bin", ERROR_OPERATION_ABORTED},
         kCannotWrite},
        {"own file unreadable", {ArchiveFault::kCannotRead, "/t/setup", ERROR_NOT_ENOUGH_MEMORY},
         "Failed to open /t/setup file.\nReason: Cannot allocate memory."},
        {"damaged", {ArchiveFault::kDamaged, "", 0}, "Invalid self_extraction file format."},
    };
    for (const auto& c : archiveCases) EXPECT_EQ(Quiet(SfxFailureText(c.failure)), c.expected) << c.what;

    FolderFailure descriptors;
    descriptors.fault = FolderFault::kCannotCreate;
    descriptors.path = "/t/Pagevine10/";
    descriptors.systemError = ERROR_TOO_MANY_OPEN_FILES;
    // No systemError is set here: the second line comes from unsafety and culprit, without the
    // "Reason:" that a system error gets.
    FolderFailure link;
    link.fault = FolderFault::kCannotCreate;
    link.path = "/t/Pagevine10/";
    link.unsafety = FolderUnsafety::kLink;
    link.culprit = "/t/Pagevine10/";
    const struct {
        const char* what;
        FolderFailure failure;
        std::string expected;
    } folderCases[] = {
        {"out of descriptors", descriptors,
         "Failed to create /t/Pagevine10/ directory.\nReason: Too many open files."},
        {"unsafe, no call failed", link, "Failed to create /t/Pagevine10/ directory.\n/t/Pagevine10/ is a link."},
    };
    for (const auto& c : folderCases) EXPECT_EQ(Quiet(SfxFailureText(c.failure)), c.expected) << c.what;
}

TEST(SfxMessages, SetupThatCannotStartSaysWhyAndWhereToTurn) {
    const std::string failed = "Failed to execute /t/Pagevine10/setup.exe.";
    // The first line is the same for every code. ERROR_SUCCESS adds nothing to it,
    // ERROR_BAD_FORMAT adds a reason, and ERROR_ACCESS_DENIED adds a reason and then the hint,
    // three lines in all.
    const struct {
        const char* what;
        DWORD error;
        std::string expected;
    } cases[] = {
        {"not in the archive", ERROR_SUCCESS, failed},
        {"temporary folder mounted noexec", ERROR_ACCESS_DENIED, failed + "\nReason: Permission denied." + kExecuteHint},
        {"no program", ERROR_BAD_FORMAT, failed + "\nReason: Exec format error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quiet(SfxExecuteFailureText("/t/Pagevine10/setup.exe", c.error)), c.expected) << c.what;
}

// Both functions are given only the code, no path, so their texts describe the lock and the
// installer's file in words.
TEST(SfxMessages, LockAndOwnFileFailuresSayWhatFailed) {
    EXPECT_EQ(Quiet(SfxLockFailureText(ERROR_TOO_MANY_OPEN_FILES)),
              "The lock that keeps a second copy of setup from running could not be taken.\nReason: Too many open "
              "files.");
    EXPECT_EQ(Quiet(SfxOwnFileFailureText(ERROR_FILE_NOT_FOUND)),
              "Failed to open the installer's own file.\nReason: No such file or directory.");
}

}  // namespace
