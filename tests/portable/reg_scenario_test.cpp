// The scenarios' REGEDIT4 texts, read by the product's own reader: a fixture
// with a typo, or with a deletion that a state cannot hold, fails the test
// that uses it instead of passing with part of its state missing.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "portable/reg_scenario.h"

namespace {

using reg_scenario::Parse;

TEST(ScenarioText, ReadsKeysAndValuesAsStored) {
    const std::vector<reg_scenario::Key> keys = Parse(
        "REGEDIT4\n\n"
        "[HKCU\\Software\\Pagevine]\n"
        "@=\"C:\\\\x \\\"y\\\"\"\n"
        "\"n\"=dword:0000002a\n"
        "\"b\"=hex:01,\\\n  ff\n"
        "\"m\"=hex(7):61,00,00\n"
        "\n[HKEY_CLASSES_ROOT\\.abc]\n");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].path, "HKEY_CURRENT_USER\\Software\\Pagevine");
    EXPECT_EQ(keys[1].path, "HKEY_CLASSES_ROOT\\.abc");
    EXPECT_TRUE(keys[1].values.empty());
    // The rows follow the order of the values in the text, since the loop below pairs them by
    // index. A text value keeps its terminating zero, and dword 0000002a is stored low byte first,
    // as 2a 00 00 00. Data with inner zero bytes is built with an explicit length, because a
    // std::string made from a plain literal would end at the first zero.
    const struct {
        const char* name;
        DWORD type;
        std::string data;
    } expected[] = {
        {"", REG_SZ, std::string("C:\\x \"y\"") + '\0'},
        {"n", REG_DWORD, std::string("\x2a\0\0\0", 4)},
        {"b", REG_BINARY, "\x01\xff"},
        {"m", 7, std::string("a\0\0", 3)},
    };
    // A mismatch has to stop the test here: the loop runs to the parsed count, and a surplus value
    // would index past the end of expected.
    ASSERT_EQ(keys[0].values.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < keys[0].values.size(); ++i) {
        EXPECT_EQ(keys[0].values[i].name, expected[i].name);
        EXPECT_EQ(keys[0].values[i].type, expected[i].type) << expected[i].name;
        EXPECT_TRUE(keys[0].values[i].data == expected[i].data) << expected[i].name;
    }
}

TEST(ScenarioText, ReportsTextsItCannotUse) {
    const struct {
        const char* text;
        const char* failure;
    } cases[] = {
        {"[HKEY_CURRENT_USER\\Software]\n", "line 1"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"v\"=\"no closing quote\n", "line 4"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"v\"=\"a \\n b\"\n", "line 4"},
        {"REGEDIT4\n\n[HKEY_USERS\\Software]\n", "line 3"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"v\"=dword:123456789\n", "line 4"},
        {"REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Pagevine]\n", "line 3: a state holds no deletions"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"v\"=-\n", "line 4: a state holds no deletions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NONFATAL_FAILURE(Parse(c.text), c.failure);
    }
}

}  // namespace
