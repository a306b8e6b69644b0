// The one rule for the file names entries unpack to.
#include <gtest/gtest.h>

#include "archive/archive_names.h"

namespace {

// The device rows pin down which part of a name counts: the text before the first dot, without the
// spaces at its end. "con.tar.gz" is refused although its last dot leaves "con.tar", and "PRN
// .log" although a space follows PRN, while "con x.txt" passes. COM and LPT need exactly one
// digit, so "Com0.x" is refused but "COM10.txt" and "com.txt" are not.
TEST(ArchiveNames, PlainEntryNameTakesWhatWindowsTakesAndNothingElse) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"setup.exe", true},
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
        // Windows drops a trailing dot or space and writes another name.
        {"...", false},
        {"a.", false},
        {" ", false},
        {"setup.exe.", false},
        {"setup.exe ", false},
        {"readme. . ", false},
        {".profile", true},
        {"a. b", true},
        // Device names open the device in every folder, with any extension.
        {"nul.txt", false},
        {"NUL", false},
        {"Aux.dat", false},
        {"con.tar.gz", false},
        {"PRN .log", false},  // spaces before the extension aside
        {"COM1.log", false},
        {"com9", false},
        {"Com0.x", false},
        {"lpt1", false},
        {"LPT9.txt", false},
        {"conin$", false},
        {"CONOUT$.log", false},
        {"nulx", true},
        {"nul_.txt", true},
        {"x.nul", true},
        {"COM10.txt", true},
        {"LPT", true},
        {"com.txt", true},
        {"console", true},
        {"con x.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << c.name;
}

// The same bytes can be sound under one code page and a fault under another, so each row carries
// its own. B9 is a superscript one in 1252, which makes COM plus B9 a device, but a katakana in
// 932 and no character at all in UTF-8. The row "nul " also fixes an order: the trailing space is
// reported, not the device name that would be left without it.
TEST(ArchiveNames, FaultsAreTheWindowsOnesInTheNamesCodePage) {
    const unsigned kUtf8 = 65001, kLatin = 1252, kShiftJis = 932;
    const struct {
        // Printed on failure in place of the name, whose bytes may not be readable in the test's
        // output.
        const char* what;
        std::string name;
        unsigned codePage;
        EntryNameFault fault;
    } cases[] = {
        {"plain", "readme.txt", kLatin, EntryNameFault::kNone},
        {"forbidden", "a?b", kUtf8, EntryNameFault::kNotAFileName},
        {"trailing dot", "setup.exe.", kLatin, EntryNameFault::kTrailingDotOrSpace},
        {"trailing space", "nul ", kLatin, EntryNameFault::kTrailingDotOrSpace},
        {"device", "AUX.h", kShiftJis, EntryNameFault::kDeviceName},
        // The superscript digits are devices too; which bytes they are
        // depends on the code page.
        {"COM superscript one, 1252", "COM\xB9", kLatin, EntryNameFault::kDeviceName},
        {"LPT superscript three, 1252", "lpt\xB3.txt", kLatin, EntryNameFault::kDeviceName},
        {"COM superscript two, UTF-8", "COM\xC2\xB2.log", kUtf8, EntryNameFault::kDeviceName},
        {"the same byte, a katakana in Shift-JIS", "COM\xB9", kShiftJis, EntryNameFault::kNone},
        {"a lone byte in UTF-8", "COM\xB9", kUtf8, EntryNameFault::kNone},
        {"superscript four", "COM\xE2\x81\xB4", kUtf8, EntryNameFault::kNone},
        // A Shift-JIS character whose second byte is '|' is no '|'.
        {"trail byte 7C", "\x83\x7C.txt", kShiftJis, EntryNameFault::kNone},
        {"the same bytes in 1252", "\x83\x7C.txt", kLatin, EntryNameFault::kNotAFileName},
    };
    for (const auto& c : cases) EXPECT_EQ(FindEntryNameFault(c.name, c.codePage), c.fault) << c.what;
}

// Keys are compared only with each other, never with a fixed text, so their form may change as
// long as equal files get equal keys. The pairs rule out folding by a fixed distance: E9 and C9
// are 0x20 apart and match, but so are D7 and F7, which are two signs and must differ; 8A and 9A
// are 0x10 apart, 9F and FF 0x60, and both pairs match.
TEST(ArchiveNames, WindowsNameKeysMatchWhereWindowsSeesOneFile) {
    const struct {
        const char* what;
        unsigned codePage;
        // Some values are written as two adjacent literals, "\xF0" "A", because a hex escape takes
        // in all hex digits that follow: "\xF0A" would be read as one number too large for a char.
        std::string a, b;
        bool same;
    } cases[] = {
        {"ASCII", 1252, "Setup.EXE", "setup.exe", true},
        {"e acute, Latin-1 bytes", 1252, "caf\xE9.txt", "CAF\xC9.txt", true},
        {"S caron", 1252, "\x8A", "\x9A", true},
        {"Y diaeresis", 1252, "\x9F", "\xFF", true},
        {"e acute and E grave", 1252, "\xE9", "\xC8", false},
        {"multiplication and division signs", 1252, "\xD7", "\xF7", false},
        {"e acute, UTF-8", 65001, "caf\xC3\xA9", "CAF\xC3\x89", true},
        {"sharp s is no SS", 65001, "\xC3\x9F", "SS", false},
        {"Cyrillic A, 1251", 1251, "\xC0", "\xE0", true},
        {"full-width A, Shift-JIS", 932, "\x82\x60", "\x82\x81", true},
        // A lead byte takes the next byte with it, known character or not.
        {"lead byte F0 before A and a", 932, "\xF0" "A", "\xF0" "a", false},
        {"katakana with trail byte A", 932, "\x83\x41", "\x83\x61", false},
        {"the same bytes in 1252", 1252, "\xF0" "A", "\xF0" "a", true},
        {"bytes that are no UTF-8", 65001, "\xE9", "\xC9", false},
        {"a letter after a stray byte still folds", 65001, "\xFF" "a", "\xFF" "A", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsNameKey(c.a, c.codePage) == WindowsNameKey(c.b, c.codePage), c.same) << c.what;
}

TEST(ArchiveNames, SetupIsFoundInAnyLetterCaseAndOnlyWhole) {
    // Nothing is trimmed and both ends count. "xsetup.exe" would pass a test of the end alone,
    // "setup.exe.txt" one of the beginning alone, and "setup.exe " one that drops spaces.
    for (const char* name : {"setup.exe", "Setup.Exe", "SETUP.EXE"}) EXPECT_TRUE(IsSetupName(name)) << name;
    for (const char* name : {"setup.ex", "setup.exe ", "xsetup.exe", "setup.exe.txt", ""})
        EXPECT_FALSE(IsSetupName(name)) << name;
}


// The one check of a list of stored names that create and verify both word:
// each name's own problems in entry order, then names that are one file,
// then a missing setup.exe.
TEST(ArchiveNames, CheckEntryNamesFindsEveryProblemInOrder) {
    using Kind = EntryNameProblem::Kind;
    // What a row expects of one problem. Fields that mean nothing for a kind are filled with 0 or
    // kNone; the loop below compares kind and index for all problems, so kNoSetup must come with
    // index 0.
    struct Found {
        Kind kind;
        size_t index;
        // The entry that the one at index collides with. For "Setup.exe", "a.txt", "A.TXT",
        // "setup.EXE" the later name is the one reported, giving 2 with 1 and then 3 with 0: the
        // order follows the later entry, not the earlier.
        size_t other;
        EntryNameFault fault;
    };
    // One byte over the limit for a file name.
    const std::string longBare(256, 'a');
    // 300 + 1 + 9 = 310 bytes as stored, but only "setup.exe" after the backslash. So just the
    // limit on stored names is hit, and the entry still counts as the setup program, as its row
    // expects no kNoSetup.
    const std::string longStored = std::string(300, 'd') + "\\setup.exe";
    const struct {
        const char* what;
        std::vector<std::string> names;
        // In the order of the report, since problems are compared by position. A list with the
        // right problems in another order fails.
        std::vector<Found> expected;
    } cases[] = {
        {"sound", {"setup.exe", "dir\\data.bin", "readme.txt"}, {}},
        {"nothing to check", {}, {}},
        {"no setup.exe", {"readme.txt"}, {{Kind::kNoSetup, 0, 0, EntryNameFault::kNone}}},
        {"setup.exe only after a backslash counts", {"tools\\SETUP.EXE"}, {}},
        {"a device and a trailing dot",
         {"setup.exe", "nul.txt", "a."},
         {{Kind::kFault, 1, 0, EntryNameFault::kDeviceName}, {Kind::kFault, 2, 0, EntryNameFault::kTrailingDotOrSpace}}},
        {"nothing after the last backslash", {"setup.exe", "dir\\"}, {{Kind::kFault, 1, 0, EntryNameFault::kNotAFileName}}},
        {"a file name over 255 bytes", {"setup.exe", longBare}, {{Kind::kFileNameTooLong, 1, 0, EntryNameFault::kNone}}},
        {"a stored name over 260 bytes, its file name fine", {longStored}, {{Kind::kStoredNameTooLong, 0, 0, EntryNameFault::kNone}}},
        {"one file twice, letter case aside",
         {"Setup.exe", "a.txt", "A.TXT", "setup.EXE"},
         {{Kind::kSameName, 2, 1, EntryNameFault::kNone}, {Kind::kSameName, 3, 0, EntryNameFault::kNone}}},
        {"an alias shape beside a long name, naming the first long one",
         {"setup.exe", "longname_file.txt", "LONGNA~1.TXT", "other long name.txt", "long~xj3.txt"},
         {{Kind::kShortNameAlias, 2, 1, EntryNameFault::kNone}, {Kind::kShortNameAlias, 4, 1, EntryNameFault::kNone}}},
        {"an alias shape among 8.3 names only", {"setup.exe", "LONGNA~1.TXT", "README"}, {}},
        {"every kind at once, in its place",
         {"a.txt", "con", "dir\\A.txt"},
         {{Kind::kFault, 1, 0, EntryNameFault::kDeviceName},
          {Kind::kSameName, 2, 0, EntryNameFault::kNone},
          {Kind::kNoSetup, 0, 0, EntryNameFault::kNone}}},
    };
    for (const auto& c : cases) {
        const std::vector<EntryNameProblem> found = CheckEntryNames(c.names);
        // Must stop the test when the counts differ, because the loop below uses one index for
        // both lists and would run past the end of the shorter.
        ASSERT_EQ(found.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.expected[i].kind) << c.what << " #" << i;
            EXPECT_EQ(found[i].index, c.expected[i].index) << c.what << " #" << i;
            // Only these two kinds point at a second entry; for the others the 0 in the table is a
            // filler and says nothing about the result.
            if (found[i].kind == Kind::kSameName || found[i].kind == Kind::kShortNameAlias) {
                EXPECT_EQ(found[i].other, c.expected[i].other) << c.what << " #" << i;
            }
            // Likewise, the fault is looked at only where the kind says that there is one.
            if (found[i].kind == Kind::kFault) {
                EXPECT_EQ(found[i].fault, c.expected[i].fault) << c.what << " #" << i;
            }
        }
    }
}

// The two answers are separate: an alias shape is a short name that also has a tilde with a letter
// or digit right after it, so "LONG~" and "LO~_.TXT" are short names only. "LONGNA~1.TXT" just
// fits with 8 characters before the dot and 3 after. The shape matters because Windows may give a
// long name such an alias, and a second entry stored under it would then reach the first one's
// file.
TEST(ArchiveNames, ShortNamesAndTheShapeOfTheirAliases) {
    const struct {
        const char* name;
        bool shortName;
        bool aliasShape;
    } cases[] = {
        {"SETUP.EXE", true, false},
        {"setup.exe", true, false},
        {"README", true, false},
        {"LONGNA~1.TXT", true, true},       // NTFS
        {"LONG~XJ3.TXT", true, true},       // Wine
        {"longna~1.txt", true, true},
        {"PROGRA~1", true, true},           // no extension
        {"~1", true, true},
        {"LONGNAM~1.TXT", false, false},    // nine before the dot
        {"LONGNA~1.TEXT", false, false},    // four after it
        {"LONG~1", true, true},
        {"LONG~", true, false},             // nothing after the tilde
        {"LO~1NG.TXT", true, true},         // letters and digits after the tilde, as Wine makes them
        {"LO~_.TXT", true, false},
        {"A~1.B.C", false, false},          // two dots
        {"longname_file.txt", false, false},
        {"two words.txt", false, false},
        {"A B.TXT", false, false},          // a space
        {"A+B.TXT", false, false},
        {".profile", false, false},
        {"caf\xE9.txt", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // The name is printed with both checks, so a failure shows the row and the expression that
        // went wrong.
        EXPECT_EQ(IsShortName(c.name), c.shortName) << c.name;
        EXPECT_EQ(IsShortNameAliasShape(c.name), c.aliasShape) << c.name;
    }
}

// A slash does not separate here, so "unix/style/name" stays whole. A name that ends in a
// backslash leaves an empty part, which is how "dir\" comes to be reported as no file name in the
// list check above. Letter case is kept.
TEST(ArchiveNames, BareNameIsThePartAfterTheLastBackslash) {
    const struct {
        const char* stored;
        const char* bare;
    } cases[] = {
        {"C:\\dir\\Setup.Exe", "Setup.Exe"}, {"plain.txt", "plain.txt"}, {"dir\\", ""},
        {"", ""},                            {"unix/style/name", "unix/style/name"},
    };
    for (const auto& c : cases) EXPECT_EQ(EntryBareName(c.stored), c.bare) << c.stored;
}

}  // namespace
