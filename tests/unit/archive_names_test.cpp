// The one rule for the file names entries unpack to.
#include <gtest/gtest.h>

#include "archive/archive_names.h"

namespace {

TEST(ArchiveNames, PlainEntryNameTakesWhatWindowsTakesAndNothingElse) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"setup.exe", true},
        {"...", true},        // only "." and ".." name folders
        {"a.", true},         // Windows drops the dot; still a file in the folder
        {" ", true},
        {"caf\xc3\xa9", true},
        {"del\x7f", true},    // DEL is no control character to Windows
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"C:x", false},       // a drive-relative path on Windows
        {"file:stream", false},
        {"a*", false},
        {"a?", false},
        {"\"q\"", false},
        {"<a>", false},
        {"a|b", false},
        {"tab\tname", false},
        {"line\nfeed", false},
        {"\x1f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << c.name;
}

TEST(ArchiveNames, SetupIsFoundInAnyLetterCaseAndOnlyWhole) {
    for (const char* name : {"setup.exe", "Setup.Exe", "SETUP.EXE"}) EXPECT_TRUE(IsSetupName(name)) << name;
    for (const char* name : {"setup.ex", "setup.exe ", "xsetup.exe", "setup.exe.txt", ""})
        EXPECT_FALSE(IsSetupName(name)) << name;
}

}  // namespace
