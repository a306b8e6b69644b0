// The packer's name rules: clashing names, and names shown to a terminal or
// written as JSON.
#include <gtest/gtest.h>

#include "pack/installer_builder.h"
#include "platform/platform.h"
#include "pack/entry_names.h"
#include "support/test_support.h"

namespace {

using Pairs = std::vector<std::pair<size_t, size_t>>;

TEST(FindSameNamesTest, PairsEachLaterNameWithTheFirstOfItsKind) {
    const struct {
        const char* what;
        std::vector<std::string> names;
        Pairs same;
    } cases[] = {
        {"none", {}, {}},
        {"all different", {"a", "b", "ab"}, {}},
        {"letter case aside", {"Setup.Exe", "readme", "SETUP.EXE"}, {{2, 0}}},
        {"three of a kind", {"x", "X", "y", "x"}, {{1, 0}, {3, 0}}},
        {"two kinds interleaved", {"b", "a", "B", "A"}, {{2, 0}, {3, 1}}},
        // On Windows é and É name one file; the packer folds by the process's
        // character set, as the installer compares names.
        {"letters beyond ASCII, in UTF-8", {"\xc3\xa9", "\xc3\x89"},
         GetACP() == CP_UTF8 ? Pairs{{1, 0}} : Pairs{}},
        // Bytes of another code page on a UTF-8 machine: one file on a
        // Windows in code page 1252.
        {"e acute in Latin-1 bytes", {"caf\xe9.txt", "setup.exe", "CAF\xc9.txt"},
         GetACP() == CP_UTF8 ? Pairs{{2, 0}} : Pairs{}},
        {"full-width letters in Shift-JIS bytes", {"\x82\x60", "\x82\x81"},
         GetACP() == CP_UTF8 ? Pairs{{1, 0}} : Pairs{}},
        // Each name is paired with the first it equals in any code page.
        {"chains of code pages", {"\xe9", "x", "\xc9", "\xc3\xa9", "\xc3\x89"},
         GetACP() == CP_UTF8 ? Pairs{{2, 0}, {4, 3}} : Pairs{}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindSameNames(c.names), c.same) << c.what;
}

TEST(ShowNameTest, ControlCharactersAreEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"C:\\dir\\setup.exe", "C:\\dir\\setup.exe"},
        {"a\nb", "a\\x0Ab"},
        {"\x1b[2Jx", "\\x1B[2Jx"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        // Bytes that are no text of a UTF-8 terminal: a Latin-1 name, a cut
        // character, a lone trail byte.
        {"caf\xe9.txt", GetACP() == CP_UTF8 ? "caf\\xE9.txt" : "caf\xe9.txt"},
        {"a\xc3", GetACP() == CP_UTF8 ? "a\\xC3" : "a\xc3"},
        {"\xa9\xc3\xa9", GetACP() == CP_UTF8 ? "\\xA9\xc3\xa9" : "\xa9\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowName(c.name), c.shown) << c.shown;
        EXPECT_EQ(HasForeignBytes(c.name), c.shown.find("\\x") != std::string::npos && !HasControlCharacter(c.name))
            << c.shown;
    }
    // Characters a UTF-8 terminal acts on or that reverse what follows:
    // every byte of them escaped, yet they are text of its character set.
    if (GetACP() != CP_UTF8) return;
    const struct {
        std::string name;
        std::string shown;
    } hidden[] = {
        {"a\xc2\x9b" "2J", "a\\xC2\\x9B2J"},          // the C1 control sequence introducer
        {"a\xc2\x85" "b", "a\\xC2\\x85b"},            // next line
        {"exe.\xe2\x80\xae" "txt", "exe.\\xE2\\x80\\xAEtxt"},  // right-to-left override
        {"\xe2\x81\xa6" "x", "\\xE2\\x81\\xA6x"},          // left-to-right isolate
        {"\xe2\x80\x8f" "x", "\\xE2\\x80\\x8Fx"},          // right-to-left mark
        {"\xc2\xa0\xe2\x80\xaf", "\xc2\xa0\xe2\x80\xaf"},  // spaces next to them stay
    };
    for (const auto& c : hidden) {
        EXPECT_EQ(ShowName(c.name), c.shown) << c.shown;
        EXPECT_FALSE(HasForeignBytes(c.name)) << c.shown;
    }
}

TEST(JsonFieldTest, AnyBytesGiveValidJsonThatLosesNothing) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"setup.exe", R"("name": "setup.exe")"},
        {"a\"b\\c", R"("name": "a\"b\\c")"},
        {"tab\there\x7f", R"("name": "tab\u0009here\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6", "\"name\": \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6\""},
        {"\xff", R"("name": "\ufffd", "nameHex": "ff")"},
        {"\x93quoted\x94", R"("name": "\ufffdquoted\ufffd", "nameHex": "9371756f74656494")"},
        {"\xc0\xaf", R"("name": "\ufffd\ufffd", "nameHex": "c0af")"},                  // overlong "/"
        {"\xed\xa0\x80", R"("name": "\ufffd\ufffd\ufffd", "nameHex": "eda080")"},      // a surrogate
        {"\xf4\x90\x80\x80", R"("name": "\ufffd\ufffd\ufffd\ufffd", "nameHex": "f4908080")"},  // past U+10FFFF
        {"cut\xe2\x82", R"("name": "cut\ufffd\ufffd", "nameHex": "637574e282")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonField("name", c.text), c.field) << c.field;
}

TEST(CheckPackInputsTest, RefusesFileNamesNoFileSystemTakes) {
    // A Linux file name cannot reach 256 bytes, but a Windows one in a
    // double-byte code page can: the rule is checked on the stored name.
    TempDir dir;
    const std::string file = (dir / "f").string();
    WriteBytes(file, "x");
    PackOptions options;
    options.output = (dir / "out").string();
    const struct {
        std::string storedName;
        bool refused;
    } cases[] = {
        {"setup.exe", false},
        {std::string(255, 'n'), false},
        {"folder\\" + std::string(255, 'n'), false},
        {std::string(256, 'n'), true},
        {"folder\\" + std::string(256, 'n'), true},
    };
    for (const auto& c : cases) {
        const std::vector<PackInput> inputs = {{file, "setup.exe"}, {file, c.storedName}};
        std::string all;
        for (const std::string& problem : CheckPackInputs(options, inputs, false)) all += problem + "\n";
        EXPECT_EQ(all.find("file name longer than 255 bytes") != std::string::npos, c.refused)
            << c.storedName.size() << ": " << all;
    }
}

}  // namespace
