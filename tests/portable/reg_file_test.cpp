// REGEDIT4 text: parsing, applying, and exporting a subtree back to text.
#include "registry/reg_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "portable/registry_test_support.h"

namespace {

std::string Header() { return REG_FILE_HEADER; }

TEST(RegFileParse, MalformedFilesNameTheLine) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\n";
    const Case cases[] = {
        {"empty file", "", 1},
        {"other header", "REGEDIT5\n\n" + key, 1},
        {"value before any key", Header() + "\"a\"=\"b\"\n", 3},
        {"unknown root", Header() + "[HKEY_NOWHERE\\Software]\n", 3},
        {"key without ]", Header() + "[HKEY_LOCAL_MACHINE\\Software\n", 3},
        {"text after ]", Header() + "[HKEY_LOCAL_MACHINE\\Software] x\n", 3},
        {"empty level", Header() + "[HKEY_LOCAL_MACHINE\\Software\\\\Pagevine]\n", 3},
        {"root deletion", Header() + "[-HKEY_LOCAL_MACHINE]\n", 3},
        {"value below a deletion", Header() + "[-HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\"b\"\n", 4},
        {"nine-digit dword", Header() + key + "\"a\"=dword:123456789\n", 4},
        {"dword without digits", Header() + key + "\"a\"=dword:\n", 4},
        {"bad hex byte", Header() + key + "\"a\"=hex:01,0g\n", 4},
        {"bad hex type", Header() + key + "\"a\"=hex(zz):00\n", 4},
        {"unterminated text", Header() + key + "\"a\"=\"open\n", 4},
        {"unknown escape", Header() + key + "\"a\"=\"C:\\Temp\"\n", 4},
        {"text after the text", Header() + key + "\"a\"=\"b\" c\n", 4},
        {"no equals sign", Header() + key + "\"a\" \"b\"\n", 4},
        {"unknown data", Header() + key + "\"a\"=number:5\n", 4},
        {"stray line", Header() + key + "\"a\"=\"b\"\n\nhello\n", 6},
        {"line after a continued hex value", Header() + key + "\"a\"=hex:01,02,\\\n  03,04\n\"b\"=hex:zz\n", 6},
    };
    for (const Case& c : cases) {
        // Starts with one element, so the check for an empty list below shows that a failed parse
        // clears what the caller passed in.
        std::vector<RegFileChange> changes(1);
        std::string error;
        EXPECT_FALSE(ParseRegFile(c.text, changes, error)) << c.what;
        // rfind with position 0 can match at the start of the text alone, which makes it a prefix
        // test.
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_TRUE(changes.empty()) << c.what;
    }
}

// Windows deletes what it can of a tree before it fails, so a file deleting
// a root or a hive would empty it: refused in every spelling the reader
// takes, naming the line; keys below a hive, and HKEY_CLASSES_ROOT's file
// types, are deleted as before.
TEST(RegFileParse, DeletionOfARootOrAHiveIsRefused) {
    // The refused spellings cover long and short root names, any letter case, and backslashes at
    // the end that would leave the same root or hive once dropped. The accepted ones go at least
    // one level deeper, except below HKEY_CLASSES_ROOT, where the first level is already a file
    // type.
    const struct {
        const char* line;
        bool refused;
    } cases[] = {
        {"[-HKEY_LOCAL_MACHINE\\Software]", true},
        {"[-HKLM\\SOFTWARE]", true},
        {"[-hklm\\software]", true},
        {"[-HKEY_LOCAL_MACHINE\\SYSTEM]", true},
        {"[-hkey_current_user\\Software]", true},
        {"[-HkCu\\Control Panel]", true},
        {"[-HKLM\\Software\\]", true},
        {"[-HKLM\\Software\\\\]", true},
        {"[-HKLM\\]", true},
        {"[-HKEY_CLASSES_ROOT]", true},
        {"[-hkcr]", true},
        {"[-HKEY_CURRENT_USER]", true},
        {"[-HKLM\\Software\\Old]", false},
        {"[-HKCU\\Control Panel\\Old]", false},
        {"[-HKEY_CLASSES_ROOT\\.abc]", false},
        {"[-HKCR\\Pagevine.abc]", false},
    };
    for (const auto& c : cases) {
        std::vector<RegFileChange> changes;
        std::string error;
        const std::string text = Header() + "[HKCU\\Software\\Fine]\n\n" + c.line + "\n";
        EXPECT_EQ(ParseRegFile(text, changes, error), !c.refused) << c.line << ": " << error;
        if (c.refused) {
            EXPECT_EQ(error.rfind("line 5: ", 0), 0u) << c.line << ": " << error;
            EXPECT_TRUE(changes.empty()) << c.line;
        }
    }
}

// A reader stops as soon as the first bytes rule the header out, and only then.
TEST(RegFileParse, HeaderIsRuledOutByTheFirstBytesOnlyWhenNoMoreCouldMendIt) {
    // False means that the bytes so far could still begin a good file, so a cut-off header or part
    // of a byte order mark must not be refused. Blanks before and after REGEDIT4 are allowed, but
    // a carriage return must be followed by a line feed: "REGEDIT4\r" may still become good,
    // "REGEDIT4\r " cannot. A line break before the header rules it out at once.
    const struct {
        std::string start;
        bool ruledOut;
    } cases[] = {
        {"", false},
        {"REG", false},
        {"  REGEDIT4", false},
        {"REGEDIT4  \r", false},
        {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]", false},
        {"\xEF\xBB", false},
        {"\xEF\xBB\xBFREGEDIT4\n", false},
        {"\xFF", false},
        {"\xFF\xFE\x00\x00\x00", false},  // UTF-16: left to the parser
        {"Windows Registry Editor", false},
        {"Windows Registry Editor Version 5.00\r\n", false},
        {std::string(8, '\0'), true},
        {"REGEDIT5", true},
        {"REGEDIT4x", true},
        {"REGEDIT4\r ", true},
        {"REGEDIT\n", true},
        {"\n", true},
        {"hello\nREGEDIT4\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegFileHeaderRuledOut(c.start), c.ruledOut) << "[" << c.start << "]";
}

TEST(RegFileParse, ReadsEveryKindOfLine) {
    // After C++ takes its own escapes away, the Path line reads "C:\\Program Files\\\"x\"" in the
    // file, and the reader must turn that into C:\Program Files\"x". The text uses CRLF line ends,
    // while most other tests here use a bare line feed.
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine]\r\n"
        "@=\"default\"\r\n"
        "\"Path\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\r\n"
        "\"n\"=dword:0000002A\r\n"
        "\"bin\"=hex:01,ff,\\\r\n"
        "  10\r\n"
        "\"exp\"=hex(2):25,00\r\n"
        "\"empty\"=hex:\r\n"
        "\"gone\"=-\r\n"
        "@=-\r\n"
        "[-HKCU\\Software\\Old]\r\n"
        "[HKCR]\r\n";
    std::vector<RegFileChange> changes;
    std::string error;
    ASSERT_TRUE(ParseRegFile(text, changes, error)) << error;
    struct Expected {
        RegFileChange::Kind kind;
        int line;
        HKEY root;
        const char* path;
        const char* name;
        DWORD type;
        std::string data;
    };
    // A value line carries no path: its key is the key line above it.
    const char* pagevine = "Software\\Pagevine";
    const Expected expected[] = {
        {RegFileChange::kOpenKey, 4, HKEY_LOCAL_MACHINE, pagevine, "", REG_NONE, ""},
        {RegFileChange::kSetValue, 5, HKEY_LOCAL_MACHINE, "", "", REG_SZ, Sz("default")},
        {RegFileChange::kSetValue, 6, HKEY_LOCAL_MACHINE, "", "Path", REG_SZ, Sz("C:\\Program Files\\\"x\"")},
        {RegFileChange::kSetValue, 7, HKEY_LOCAL_MACHINE, "", "n", REG_DWORD, Dword(42)},
        {RegFileChange::kSetValue, 8, HKEY_LOCAL_MACHINE, "", "bin", REG_BINARY, "\x01\xff\x10"},
        {RegFileChange::kSetValue, 10, HKEY_LOCAL_MACHINE, "", "exp", REG_EXPAND_SZ, std::string("%\0", 2)},
        {RegFileChange::kSetValue, 11, HKEY_LOCAL_MACHINE, "", "empty", REG_BINARY, ""},
        {RegFileChange::kDeleteValue, 12, HKEY_LOCAL_MACHINE, "", "gone", REG_NONE, ""},
        {RegFileChange::kDeleteValue, 13, HKEY_LOCAL_MACHINE, "", "", REG_NONE, ""},
        {RegFileChange::kDeleteKey, 14, HKEY_CURRENT_USER, "Software\\Old", "", REG_NONE, ""},
        {RegFileChange::kOpenKey, 15, HKEY_CLASSES_ROOT, "", "", REG_NONE, ""},
    };
    // Fatal on purpose: the loop below indexes both lists by the same number, and a longer result
    // would read past the expected table.
    ASSERT_EQ(changes.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(changes[i].kind, expected[i].kind);
        EXPECT_EQ(changes[i].line, expected[i].line);
        // Value changes carry the root of their key line even though their path is empty.
        EXPECT_EQ(changes[i].root, expected[i].root);
        EXPECT_EQ(changes[i].path, expected[i].path);
        EXPECT_EQ(changes[i].name, expected[i].name);
        // Type and data mean something for a set value alone, so the other kinds are not held to
        // any.
        if (changes[i].kind == RegFileChange::kSetValue) {
            EXPECT_EQ(changes[i].type, expected[i].type);
            EXPECT_EQ(changes[i].data, expected[i].data);
        }
    }
}

TEST(RegFileParse, KeyNames) {
    struct Case {
        const char* text;
        bool valid;
        HKEY root;
        const char* path;
    };
    // A root must match as a whole, in either its long or short form and in any letter case: HKLMX
    // is not HKLM with something after it. An empty level is refused wherever it stands, including
    // after a backslash at the end.
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\Pagevine", true, HKEY_LOCAL_MACHINE, "Software\\Pagevine"},
        {"HKLM\\Software", true, HKEY_LOCAL_MACHINE, "Software"},
        {"hkey_current_user", true, HKEY_CURRENT_USER, ""},
        {"HKCR\\.abc", true, HKEY_CLASSES_ROOT, ".abc"},
        {"HKEY_USERS\\x", false, nullptr, ""},
        {"HKLMX\\Software", false, nullptr, ""},
        {"HKLM\\", false, nullptr, ""},
        {"HKLM\\a\\", false, nullptr, ""},
        {"HKLM\\\\a", false, nullptr, ""},
        {"", false, nullptr, ""},
    };
    for (const Case& c : cases) {
        HKEY root = nullptr;
        // Not empty at first, so the bare root hkey_current_user passes only if the parser sets
        // the path to empty itself.
        std::string path = "untouched";
        EXPECT_EQ(ParseRegKeyName(c.text, root, path), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(root, c.root) << c.text;
            EXPECT_EQ(path, c.path) << c.text;
        }
    }
}

// In Shift-JIS the second byte of a character may be 5C, the backslash:
// 表 is 95 5C, ソ is 83 5C. It never separates levels nor ends a line.
TEST(RegFileParse, DoubleByteNamesSplitOnlyBetweenCharacters) {
    const unsigned kShiftJis = 932;
    struct Case {
        std::string text;
        bool valid;
        std::string path;
    };
    // Read byte by byte, the first name would seem to end in a backslash and be refused, though
    // that 5C belongs to the character before it. The last three hold a real empty level beside
    // such a character and must still be refused, so the double-byte handling may not swallow the
    // true separator that follows.
    const Case cases[] = {
        {"HKCR\\.\x95\x5C", true, ".\x95\x5C"},
        {"HKEY_CLASSES_ROOT\\.\x95\x5C\\shell\\\x83\x5C", true, ".\x95\x5C\\shell\\\x83\x5C"},
        {"HKCR\\\x95\x5C\\\\x", false, ""},
        {"HKCR\\\x95\x5C\\", false, ""},
        {"HKCR\\\\\x95\x5C", false, ""},
    };
    for (const Case& c : cases) {
        HKEY root = nullptr;
        std::string path = "untouched";
        EXPECT_EQ(ParseRegKeyName(kShiftJis, c.text, root, path), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(root, HKEY_CLASSES_ROOT) << c.text;
            EXPECT_EQ(path, c.path) << c.text;
        }
    }

    // The default value is the hard case: its bytes are 22 95 5C 22, and a reader going byte by
    // byte would take 5C 22 for an escaped quote and find no end to the text.
    const std::string file = Header() +
                             "[HKEY_CLASSES_ROOT\\.\x95\x5C]\n"
                             "@=\"\x95\x5C\"\n"
                             "\"\x83\x5C\"=\"x\"\n"
                             "[-HKEY_CLASSES_ROOT\\\x83\x5C]\n";
    std::vector<RegFileChange> changes;
    std::string error;
    ASSERT_TRUE(ParseRegFile(kShiftJis, file, changes, error)) << error;
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].path, ".\x95\x5C");
    // The length of 3 takes in the literal's own closing NUL, which text data stored as REG_SZ
    // includes.
    EXPECT_EQ(changes[1].data, std::string("\x95\x5C", 3));
    EXPECT_EQ(changes[2].name, "\x83\x5C");
    EXPECT_EQ(changes[3].kind, RegFileChange::kDeleteKey);
    EXPECT_EQ(changes[3].path, "\x83\x5C");

    // A key line whose last character ends in the byte 5D, "]", has no closing bracket.
    EXPECT_FALSE(ParseRegFile(kShiftJis, Header() + "[HKCR\\\x83\x5D\n", changes, error));
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
}

// The registry calls take a name up to its first NUL: a file naming
// "Software<NUL>x" would reach "Software", a key it never named.
TEST(RegFileParse, RefusesNamesHoldingNul) {
    struct Case {
        const char* what;
        std::string line;
    };
    // Made as a string of length one, because a NUL written inside a plain literal would end the
    // text when it is turned into a std::string.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"deletion cut to a root", "[-HKEY_CURRENT_USER\\" + nul + "Old]"},
        {"deletion cut to a parent", "[-HKEY_CURRENT_USER\\Software\\" + nul + "x]"},
        {"key", "[HKEY_CURRENT_USER\\Software\\a" + nul + "b]"},
        {"value set", "[HKCU\\Software]\n\"a" + nul + "b\"=\"x\""},
        {"value deleted", "[HKCU\\Software]\n\"a" + nul + "\"=-"},
    };
    for (const Case& c : cases) {
        std::vector<RegFileChange> changes(1);
        std::string error;
        const std::string text = Header() + "[HKCU\\Software\\Fine]\n" + c.line + "\n";
        const int line = c.line[0] == '[' && c.line.find('\n') != std::string::npos ? 5 : 4;
        EXPECT_FALSE(ParseRegFile(text, changes, error)) << c.what;
        EXPECT_EQ(error.rfind("line " + std::to_string(line) + ": ", 0), 0u) << c.what << ": " << error;
        // The message must say what is wrong, since a NUL would not show when the name is printed.
        EXPECT_NE(error.find("NUL"), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(changes.empty()) << c.what;
    }
}

// In UTF-8 each stray byte would become U+FFFD: two names differing only in
// such bytes would be one key. Refused by the line; good UTF-8 passes.
TEST(RegFileParse, Utf8CodePageRefusesBytesThatAreNoText) {
    // The refused names are malformed in different ways. ED A0 80 would decode to the surrogate
    // D800 and F4 90 80 80 to 110000, one past the last code point. The good four-byte name, F0 90
    // 90 A8, is U+10428 and shows that characters beyond the 16-bit range are not refused along
    // with them.
    const struct {
        const char* what;
        std::string name;
        bool refused;
    } cases[] = {
        {"Latin-1 byte", "caf\xe9", true},
        {"cut-off sequence", "caf\xc3", true},
        {"overlong slash", "a\xc0\xaf", true},
        {"encoded surrogate", "a\xed\xa0\x80", true},
        {"past U+10FFFF", "a\xf4\x90\x80\x80", true},
        {"two-byte letter", "caf\xc3\xa9", false},
        {"four-byte character", "a\xf0\x90\x90\xa8", false},
    };
    for (const auto& c : cases) {
        std::vector<RegFileChange> changes;
        std::string error;
        const std::string text = Header() + "[HKCU\\Software\\" + c.name + "]\n\"v\"=\"1\"\n";
        EXPECT_EQ(ParseRegFile(CP_UTF8, text, changes, error), !c.refused) << c.what << ": " << error;
        if (c.refused) {
            EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << c.what << ": " << error;
        }
    }
}

// Windows' limits (in UTF-16 units and levels) are checked while reading, so
// that no file is refused halfway by the registry, and both builds agree.
TEST(RegFileParse, WindowsLimitsOfNamesAndDepth) {
    const unsigned kLatin1 = 1252, kShiftJis = 932;
    // Gives a key path of the wanted depth below the root: "Software" is the first level and each
    // "\k" adds one, so levels(512) has 511 of them. The root itself is not counted.
    auto levels = [](size_t count) {
        std::string path = "HKCU\\Software";
        for (size_t i = 1; i < count; ++i) path += "\\k";
        return path;
    };
    struct Case {
        const char* what;
        unsigned codePage;
        std::string body;  // below the header
        bool valid;
    };
    const std::string key = "[HKCU\\Software]\n";
    const std::string table = "\x95\x5C";  // one double-byte character
    std::string longSjis;
    for (int i = 0; i < 9000; ++i) longSjis += table;
    // Most limits are tried at the last good length and one past it. The double-byte key name is
    // 256 bytes but 128 characters, so it would fail if bytes were counted against the limit of
    // 255. Deletions are held to the same limits as keys that are opened.
    const Case cases[] = {
        {"key name of 255", kLatin1, "[HKCU\\" + std::string(255, 'k') + "]\n", true},
        {"key name of 256", kLatin1, "[HKCU\\" + std::string(256, 'k') + "]\n", false},
        {"deletion of a 256 name", kLatin1, "[-HKCU\\" + std::string(256, 'k') + "]\n", false},
        {"512 levels", kLatin1, "[" + levels(512) + "]\n", true},
        {"513 levels", kLatin1, "[" + levels(513) + "]\n", false},
        {"value name of 16383", kLatin1, key + "\"" + std::string(16383, 'v') + "\"=-\n", true},
        {"value name of 16384", kLatin1, key + "\"" + std::string(16384, 'v') + "\"=-\n", false},
        // 18000 bytes but 9000 characters, as Windows counts them.
        {"double-byte value name of 9000", kShiftJis, key + "\"" + longSjis + "\"=-\n", true},
        {"double-byte key name of 128", kShiftJis, "[HKCU\\" + longSjis.substr(0, 256) + "]\n", true},
    };
    for (const Case& c : cases) {
        std::vector<RegFileChange> changes;
        std::string error;
        EXPECT_EQ(ParseRegFile(c.codePage, Header() + c.body, changes, error), c.valid) << c.what << ": " << error;
        // The refused line is the body's last.
        const std::string line = "line " + std::to_string(2 + std::count(c.body.begin(), c.body.end(), '\n')) + ": ";
        if (!c.valid) {
            EXPECT_EQ(error.rfind(line, 0), 0u) << c.what << ": " << error;
        }
    }
}

// Writes the byte order mark FF FE and then each unit with its low byte first, whatever the byte
// order of the machine: U+8868 becomes 68 88.
std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// What Windows' registry editor saves by default.
TEST(RegFileParse, ReadsTheUtf16FormatOfWindowsRegistryEditor) {
    const unsigned kLatin1 = 1252;
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n";
    const std::u16string body =
        u"; a comment in \u8868 is not converted\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Caf\u00e9]\r\n"
        u"\"N\u00e4me\"=\"V\u00e4l\"\r\n"
        u"\"Path\"=hex(2):25,00,e9,00,00,00\r\n"
        u"\"Bin\"=hex:e9,00\r\n"
        u"\"n\"=dword:00000010\r\n";
    std::vector<RegFileChange> changes;
    std::string error;
    ASSERT_TRUE(ParseRegFile(kLatin1, Utf16File(header + body), changes, error)) << error;
    // Five changes from six lines, as the comment yields none.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].path, "Software\\Caf\xE9");
    EXPECT_EQ(changes[1].name, "N\xE4me");
    EXPECT_EQ(changes[1].data, Sz("V\xE4l"));
    EXPECT_EQ(changes[1].line, 5);
    EXPECT_EQ(changes[2].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(changes[2].data, Sz("%\xE9"));  // string data converted from UTF-16
    EXPECT_EQ(changes[3].data, std::string("\xE9\0", 2));  // binary data as it is
    EXPECT_EQ(changes[4].data, Dword(16));

    // The version line in a file of the code page reads the same.
    std::string narrow = "Windows Registry Editor Version 5.00\n\n[HKCU\\Software]\n\"P\"=hex(2):41,00,00,00\n";
    ASSERT_TRUE(ParseRegFile(kLatin1, narrow, changes, error)) << error;
    // The version line, not the encoding of the file, decides how string data in hex is read: 41
    // 00 00 00 is "A" and a NUL in UTF-16, and must be stored as 41 00.
    EXPECT_EQ(changes[1].data, Sz("A"));

    struct Bad {
        const char* what;
        std::string file;
        int line;
    };
    const Bad bad[] = {
        {"key name the code page lacks", Utf16File(header + u"[HKCU\\Software\\\u8868]\r\n"), 3},
        {"value name the code page lacks", Utf16File(header + u"[HKCU\\Software]\r\n\"\u8868\"=-\r\n"), 4},
        {"string data the code page lacks",
         Utf16File(header + u"[HKCU\\Software]\r\n\"x\"=hex(2):68,88,00,00\r\n"), 4},
        {"odd string data", Utf16File(header + u"[HKCU\\Software]\r\n\"x\"=hex(1):41,00,00\r\n"), 4},
        {"a lone surrogate", Utf16File(header + u"[HKCU\\Software\\\xD800]\r\n"), 3},
        {"odd number of bytes", Utf16File(header) + "x", 1},
    };
    for (const Bad& c : bad) {
        EXPECT_FALSE(ParseRegFile(kLatin1, c.file, changes, error)) << c.what;
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.what << ": " << error;
        // On the first pass the list still holds the changes of the good parse above, so this also
        // shows that a failure clears it.
        EXPECT_TRUE(changes.empty()) << c.what;
    }
}

// Joins the text side to the registry side: tests write raw values below a sandbox path, export or
// import text naming the same keys, and look at the result. gtest builds a new fixture object, and
// with it a new sandbox, for each test.
class RegFileRegistryTest : public ::testing::Test {
protected:
    // Gives a whole key line with its line feed. Tests make a deletion of it by putting "[-"
    // before the text without its first bracket, which is why substr(1) appears below.
    std::string KeyLine(const std::string& below) const {
        return std::string("[") + RegRootName(sandbox.Root()) + "\\" + sandbox.Path(below) + "]\n";
    }
    std::string Export(const std::string& below) const {
        // A failed export is reported with EXPECT and not ASSERT, because gtest's ASSERT macros
        // return without a value and cannot be used in a function that returns a string.
        std::string text;
        EXPECT_EQ(ExportRegKey(sandbox.Root(), sandbox.Path(below), text), ERROR_SUCCESS);
        return text;
    }
    // A null name sets the default value of the key. The bytes go in as given, so text needs Sz to
    // supply its closing NUL. A failing ASSERT leaves this helper but does not stop the test that
    // called it.
    void Set(const std::string& below, const char* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(SetRawValue(sandbox.Root(), sandbox.Path(below), name, type, bytes), ERROR_SUCCESS);
    }

    RegistrySandbox sandbox;
};

TEST_F(RegFileRegistryTest, ExportWritesTheEditorsFormat) {
    // Set in name order: Windows enumerates values in the order they were
    // set, Wine by name, and the text below holds for both.
    Set("Out", nullptr, REG_SZ, Sz("viewer \"quoted\" C:\\dir\\"));
    // Long enough to need wrapping: 22 bytes fit on the first line with the name, and the other 8
    // follow after a backslash and an indent of two spaces.
    Set("Out", "bin", REG_BINARY, std::string(30, '\x5a'));
    Set("Out", "expand", REG_EXPAND_SZ, Sz("%T%"));
    // A line break cannot stand inside quotes in this format, so text holding one must be written
    // as hex(1).
    Set("Out", "lines", REG_SZ, Sz("a\nb"));
    Set("Out", "n", REG_DWORD, Dword(42));
    // A REG_DWORD of two bytes has no dword: form that would bring back the same bytes, so it must
    // come out as hex(4).
    Set("Out", "odd", REG_DWORD, std::string("\x01\x02", 2));
    Set("Out\\Sub", nullptr, REG_SZ, Sz(""));
    // Made without a value, to show that an empty key still gets its key line and is not lost on
    // the way.
    ASSERT_EQ(MakeKey(sandbox.Root(), sandbox.Path("Out\\Sub\\Deeper")), ERROR_SUCCESS);

    // A key comes before its subkeys and each block ends with a blank line. The text has no file
    // header; a caller that wants a complete file has to add it.
    const std::string expected =
        KeyLine("Out") +
        "@=\"viewer \\\"quoted\\\" C:\\\\dir\\\\\"\n"
        "\"bin\"=hex:5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,5a,\\\n"
        "  5a,5a,5a,5a,5a,5a,5a,5a\n"
        "\"expand\"=hex(2):25,54,25,00\n"
        "\"lines\"=hex(1):61,0a,62,00\n"
        "\"n\"=dword:0000002a\n"
        "\"odd\"=hex(4):01,02\n"
        "\n" +
        KeyLine("Out\\Sub") +
        "@=\"\"\n"
        "\n" +
        KeyLine("Out\\Sub\\Deeper") + "\n";
    EXPECT_EQ(Export("Out"), expected);

    std::string text;
    EXPECT_EQ(ExportRegKey(sandbox.Root(), sandbox.Path("Missing"), text), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFileRegistryTest, ImportThenExportGivesTheSameText) {
    // The values are those that a careless writer or reader would change: quotes and backslashes
    // in a name, text with no closing NUL, a list with NULs inside it, a type number outside the
    // standard ones and a key name holding brackets.
    Set("Trip", nullptr, REG_SZ, Sz("d"));
    Set("Trip", "quote\"and\\slash", REG_SZ, Sz("[brackets] and \"quotes\""));
    Set("Trip", "empty", REG_SZ, Sz(""));
    // Quoted text always gains a NUL when read, so these three bytes keep their length only if the
    // export falls back to hex.
    Set("Trip", "no zero", REG_SZ, "abc");
    Set("Trip", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    Set("Trip", "none", REG_NONE, "");
    Set("Trip", "big", REG_BINARY, std::string(200, '\x01'));
    Set("Trip", "own type", 0x12345u, "xyz");
    Set("Trip\\Key with spaces\\[and brackets]", "v", REG_DWORD, Dword(0xFFFFFFFF));
    const std::string before = Export("Trip");

    // The tree has to go first. If it stayed, the second export could match even when the import
    // had done nothing.
    ASSERT_EQ(SHDeleteKeyA(sandbox.Root(), sandbox.Path("Trip").c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    std::string error;
    ASSERT_TRUE(ImportRegFile(Header() + before, error)) << error;
    EXPECT_EQ(Export("Trip"), before);
}

// Names that REGEDIT4 text cannot carry: a line break would end the line,
// and the rest would import as other keys and values.
TEST_F(RegFileRegistryTest, ExportRefusesNamesTextCannotCarry) {
    struct Case {
        const char* what;
        std::string key;         // below the sandbox
        const char* valueName;   // null: none
        std::string named;       // what the problem must name
    };
    // The expected names show the control character as a visible \x0a or \x0d, so the message
    // itself stays on one line. In the last case the name would close its own quotes, and the rest
    // would read as a second value called Injected.
    const Case cases[] = {
        {"key with a line feed", "Broken\\.abc\n@=\"x\"", nullptr, ".abc\\x0a@="},
        {"key with a carriage return", "Broken\\a\rb", nullptr, "a\\x0db"},
        {"value with a line break", "Broken\\v", "x\"=\"\"\r\n\"Injected\"=\"yes", "Injected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetRawValue(sandbox.Root(), sandbox.Path(c.key), c.valueName, REG_SZ, Sz("1")), ERROR_SUCCESS);
        // Filled beforehand to show that a refused export leaves the caller's text as it was and
        // hands back no partial output.
        std::string text = "kept", problem;
        EXPECT_EQ(ExportRegKey(sandbox.Root(), sandbox.Path("Broken"), text, problem), ERROR_INVALID_DATA);
        EXPECT_EQ(text, "kept");
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
        // Each case starts from an empty tree; a bad key left over from the case before could be
        // the one that the next problem names.
        ASSERT_EQ(SHDeleteKeyA(sandbox.Root(), sandbox.Path("Broken").c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

// The name and data buffers of the export grow each when that one is short.
TEST_F(RegFileRegistryTest, LongNamesAndDataExportAndImportAgain) {
    // The values pull the two sizes apart: a name of 3000 with 100000 bytes of data, a short name
    // with 5001 bytes, and the longest name allowed with 4 bytes. Growth of one buffer therefore
    // cannot hide that the other was too small.
    Set("Long", std::string(3000, 'n').c_str(), REG_BINARY, std::string(100000, '\x7f'));
    Set("Long", "short", REG_SZ, Sz(std::string(5000, 's')));
    Set("Long", std::string(16383, 'm').c_str(), REG_DWORD, Dword(7));
    const std::string before = Export("Long");
    // Looks at the text itself, since a value dropped by both exports would still leave them equal
    // in the last check.
    EXPECT_NE(before.find("\"" + std::string(16383, 'm') + "\"=dword:00000007\n"), std::string::npos);
    ASSERT_EQ(SHDeleteKeyA(sandbox.Root(), sandbox.Path("Long").c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    std::string error;
    ASSERT_TRUE(ImportRegFile(Header() + before, error)) << error;
    EXPECT_EQ(Export("Long"), before);
}

TEST_F(RegFileRegistryTest, ImportDeletesKeysAndValues) {
    Set("Del\\Tree\\Below", "v", REG_SZ, Sz("x"));
    Set("Del", "gone", REG_SZ, Sz("x"));
    Set("Del", "kept", REG_SZ, Sz("x"));
    Set("Del", nullptr, REG_SZ, Sz("x"));
    // Deletes a key with a subkey below it, a named value and the default value. It also deletes a
    // value and a key that do not exist, which must count as done and not as an error, or the
    // import would fail.
    const std::string text = Header() + "[-" + KeyLine("Del\\Tree").substr(1) + KeyLine("Del") +
                             "\"gone\"=-\n@=-\n\"never there\"=-\n" + "[-" + KeyLine("Del\\Missing").substr(1);
    std::string error;
    ASSERT_TRUE(ImportRegFile(text, error)) << error;
    EXPECT_FALSE(KeyExists(sandbox.Root(), sandbox.Path("Del\\Tree")));
    // One comparison covers both sides: the deleted values are gone, the default one included, and
    // the value that the file did not mention is still there.
    EXPECT_EQ(ValueNames(sandbox.Root(), sandbox.Path("Del")), std::vector<std::string>{"kept"});
}

// Changes handed to ApplyRegFile without the reader are checked all before
// the first is made: where the registry undoes nothing (Windows) the lines
// above a refused one must not have been applied either.
TEST_F(RegFileRegistryTest, HiveDeletionIsRefusedBeforeAnyChange) {
    // These are the hives themselves and not keys in the sandbox, so the test leans on the
    // refusal: an ApplyRegFile that let one through would go on to delete it. Add entries here
    // only if they must be refused.
    const struct {
        HKEY root;
        const char* path;
    } hives[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE"},
        {HKEY_CURRENT_USER, "Control Panel"},
        {HKEY_CURRENT_USER, "Software"},
        {HKEY_CLASSES_ROOT, ""},
    };
    for (const auto& hive : hives) {
        RegFileChange open;
        open.line = 3;
        open.root = sandbox.Root();
        open.path = sandbox.Path("New");
        RegFileChange set = open;
        set.kind = RegFileChange::kSetValue;
        set.line = 4;
        // Built as the reader would build it: a set value has no path and belongs to the key
        // opened by the change before it.
        set.path.clear();
        set.name = "v";
        set.type = REG_SZ;
        set.data = Sz("x");
        RegFileChange wipe;
        wipe.kind = RegFileChange::kDeleteKey;
        wipe.line = 6;
        wipe.root = hive.root;
        wipe.path = hive.path;
        std::string error;
        // The two harmless changes come first, so a check made while applying, one change at a
        // time, would already have created the key New when it reached the deletion.
        EXPECT_EQ(ApplyRegFile({open, set, wipe}, error), ERROR_INVALID_PARAMETER) << hive.path;
        EXPECT_EQ(error.rfind("line 6: ", 0), 0u) << error;
        EXPECT_NE(error.find("nothing was imported"), std::string::npos) << error;
        EXPECT_FALSE(KeyExists(sandbox.Root(), sandbox.Path("New"))) << hive.path;
    }
}

// Windows' performance keys below Perflib are no stored keys: the registry
// will not read them (Wine: "invalid handle"), and regedit leaves them out of
// an export. So does ExportRegKey, naming each; the rest is exported.
TEST(RegFileExport, KeysTheRegistryWillNotReadAreLeftOutAndNamed) {
    const char* perflib = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
    HKEY key = nullptr;
    // Opened just to learn whether the key exists; a registry without it has nothing to test here,
    // so the test is skipped and not failed.
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, perflib, &key) != ERROR_SUCCESS)
        GTEST_SKIP() << "no Perflib key: a registry of Windows' own has one";
    RegCloseKey(key);
    std::string text, problem;
    std::vector<std::string> skipped;
    ASSERT_EQ(ExportRegKey(HKEY_LOCAL_MACHINE, perflib, text, problem, skipped), ERROR_SUCCESS) << problem;
    // Perflib itself can be read, so the export must start with its key line even though keys
    // below it are left out.
    EXPECT_EQ(text.rfind(std::string("[HKEY_LOCAL_MACHINE\\") + perflib + "]\n", 0), 0u) << text.substr(0, 200);
    // Without this the loop would pass over an empty list and check nothing.
    ASSERT_FALSE(skipped.empty());
    for (const std::string& note : skipped) {
        // A note is the full key name, a colon and a space, then the reason. The part before the
        // colon must be a key below Perflib that has no key line in the text.
        const std::string name = note.substr(0, note.find(": "));
        EXPECT_EQ(name.rfind(std::string("HKEY_LOCAL_MACHINE\\") + perflib + "\\", 0), 0u) << note;
        EXPECT_EQ(text.find("[" + name + "]"), std::string::npos) << note;
    }
}

TEST_F(RegFileRegistryTest, MalformedImportChangesNothing) {
    // The fault is on the last line, 7: the header takes two lines, then come New, its value, the
    // deletion of Old, and New again. Everything above it is valid, so an import that applied
    // lines as it read them would have created New and deleted Old by then.
    const std::string text = Header() + KeyLine("New") + "\"a\"=\"b\"\n" + "[-" + KeyLine("Old").substr(1) +
                             KeyLine("New") + "\"c\"=dword:xyz\n";
    Set("Old", "v", REG_SZ, Sz("x"));
    std::string error;
    EXPECT_FALSE(ImportRegFile(text, error));
    EXPECT_EQ(error.rfind("line 7: ", 0), 0u) << error;
    // Both halves are needed: New must not have appeared, and Old, whose deletion stands above the
    // bad line, must still be there.
    EXPECT_FALSE(KeyExists(sandbox.Root(), sandbox.Path("New")));
    EXPECT_TRUE(KeyExists(sandbox.Root(), sandbox.Path("Old")));
}

}  // namespace
