// REGEDIT4 text: parsing, applying, and exporting a subtree back to text.
#include "registry/reg_file.h"

#include <gtest/gtest.h>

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
        std::vector<RegFileChange> changes(1);
        std::string error;
        EXPECT_FALSE(ParseRegFile(c.text, changes, error)) << c.what;
        EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_TRUE(changes.empty()) << c.what;
    }
}

TEST(RegFileParse, ReadsEveryKindOfLine) {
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
    const char* pagevine = "Software\\Pagevine";
    const Expected expected[] = {
        {RegFileChange::kOpenKey, 4, HKEY_LOCAL_MACHINE, pagevine, "", REG_NONE, ""},
        {RegFileChange::kSetValue, 5, HKEY_LOCAL_MACHINE, pagevine, "", REG_SZ, Sz("default")},
        {RegFileChange::kSetValue, 6, HKEY_LOCAL_MACHINE, pagevine, "Path", REG_SZ, Sz("C:\\Program Files\\\"x\"")},
        {RegFileChange::kSetValue, 7, HKEY_LOCAL_MACHINE, pagevine, "n", REG_DWORD, Dword(42)},
        {RegFileChange::kSetValue, 8, HKEY_LOCAL_MACHINE, pagevine, "bin", REG_BINARY, "\x01\xff\x10"},
        {RegFileChange::kSetValue, 10, HKEY_LOCAL_MACHINE, pagevine, "exp", REG_EXPAND_SZ, std::string("%\0", 2)},
        {RegFileChange::kSetValue, 11, HKEY_LOCAL_MACHINE, pagevine, "empty", REG_BINARY, ""},
        {RegFileChange::kDeleteValue, 12, HKEY_LOCAL_MACHINE, pagevine, "gone", REG_NONE, ""},
        {RegFileChange::kDeleteValue, 13, HKEY_LOCAL_MACHINE, pagevine, "", REG_NONE, ""},
        {RegFileChange::kDeleteKey, 14, HKEY_CURRENT_USER, "Software\\Old", "", REG_NONE, ""},
        {RegFileChange::kOpenKey, 15, HKEY_CLASSES_ROOT, "", "", REG_NONE, ""},
    };
    ASSERT_EQ(changes.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(changes[i].kind, expected[i].kind);
        EXPECT_EQ(changes[i].line, expected[i].line);
        EXPECT_EQ(changes[i].root, expected[i].root);
        EXPECT_EQ(changes[i].path, expected[i].path);
        EXPECT_EQ(changes[i].name, expected[i].name);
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
    EXPECT_EQ(changes[1].data, std::string("\x95\x5C", 3));
    EXPECT_EQ(changes[2].name, "\x83\x5C");
    EXPECT_EQ(changes[3].kind, RegFileChange::kDeleteKey);
    EXPECT_EQ(changes[3].path, "\x83\x5C");

    // A key line whose last character ends in the byte 5D, "]", has no closing bracket.
    EXPECT_FALSE(ParseRegFile(kShiftJis, Header() + "[HKCR\\\x83\x5D\n", changes, error));
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
}

class RegFileRegistryTest : public ::testing::Test {
protected:
    std::string KeyLine(const std::string& below) const {
        return std::string("[") + RegRootName(sandbox.Root()) + "\\" + sandbox.Path(below) + "]\n";
    }
    std::string Export(const std::string& below) const {
        std::string text;
        EXPECT_EQ(ExportRegKey(sandbox.Root(), sandbox.Path(below), text), ERROR_SUCCESS);
        return text;
    }
    void Set(const std::string& below, const char* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(SetRawValue(sandbox.Root(), sandbox.Path(below), name, type, bytes), ERROR_SUCCESS);
    }

    RegistrySandbox sandbox;
};

TEST_F(RegFileRegistryTest, ExportWritesTheEditorsFormat) {
    // Set in name order: Windows enumerates values in the order they were
    // set, Wine by name, and the text below holds for both.
    Set("Out", nullptr, REG_SZ, Sz("viewer \"quoted\" C:\\dir\\"));
    Set("Out", "bin", REG_BINARY, std::string(30, '\x5a'));
    Set("Out", "expand", REG_EXPAND_SZ, Sz("%T%"));
    Set("Out", "lines", REG_SZ, Sz("a\nb"));
    Set("Out", "n", REG_DWORD, Dword(42));
    Set("Out", "odd", REG_DWORD, std::string("\x01\x02", 2));
    Set("Out\\Sub", nullptr, REG_SZ, Sz(""));
    ASSERT_EQ(MakeKey(sandbox.Root(), sandbox.Path("Out\\Sub\\Deeper")), ERROR_SUCCESS);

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
    Set("Trip", nullptr, REG_SZ, Sz("d"));
    Set("Trip", "quote\"and\\slash", REG_SZ, Sz("[brackets] and \"quotes\""));
    Set("Trip", "empty", REG_SZ, Sz(""));
    Set("Trip", "no zero", REG_SZ, "abc");
    Set("Trip", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    Set("Trip", "none", REG_NONE, "");
    Set("Trip", "big", REG_BINARY, std::string(200, '\x01'));
    Set("Trip", "own type", 0x12345u, "xyz");
    Set("Trip\\Key with spaces\\[and brackets]", "v", REG_DWORD, Dword(0xFFFFFFFF));
    const std::string before = Export("Trip");

    ASSERT_EQ(SHDeleteKeyA(sandbox.Root(), sandbox.Path("Trip").c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    std::string error;
    ASSERT_TRUE(ImportRegFile(Header() + before, error)) << error;
    EXPECT_EQ(Export("Trip"), before);
}

TEST_F(RegFileRegistryTest, ImportDeletesKeysAndValues) {
    Set("Del\\Tree\\Below", "v", REG_SZ, Sz("x"));
    Set("Del", "gone", REG_SZ, Sz("x"));
    Set("Del", "kept", REG_SZ, Sz("x"));
    Set("Del", nullptr, REG_SZ, Sz("x"));
    const std::string text = Header() + "[-" + KeyLine("Del\\Tree").substr(1) + KeyLine("Del") +
                             "\"gone\"=-\n@=-\n\"never there\"=-\n" + "[-" + KeyLine("Del\\Missing").substr(1);
    std::string error;
    ASSERT_TRUE(ImportRegFile(text, error)) << error;
    EXPECT_FALSE(KeyExists(sandbox.Root(), sandbox.Path("Del\\Tree")));
    EXPECT_EQ(ValueNames(sandbox.Root(), sandbox.Path("Del")), std::vector<std::string>{"kept"});
}

TEST_F(RegFileRegistryTest, MalformedImportChangesNothing) {
    const std::string text = Header() + KeyLine("New") + "\"a\"=\"b\"\n" + "[-" + KeyLine("Old").substr(1) +
                             KeyLine("New") + "\"c\"=dword:xyz\n";
    Set("Old", "v", REG_SZ, Sz("x"));
    std::string error;
    EXPECT_FALSE(ImportRegFile(text, error));
    EXPECT_EQ(error.rfind("line 7: ", 0), 0u) << error;
    EXPECT_FALSE(KeyExists(sandbox.Root(), sandbox.Path("New")));
    EXPECT_TRUE(KeyExists(sandbox.Root(), sandbox.Path("Old")));
}

}  // namespace
