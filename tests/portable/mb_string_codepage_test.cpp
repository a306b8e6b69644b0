// The multibyte helpers in the double-byte code pages, against the platform's
// own lead-byte table: the Linux port's, and under Wine the real Win32 one.
// Each case holds a character whose trail byte equals an ASCII character the
// helpers look for (the backslash 0x5C, a letter, a space).
#include "common/mb_string.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

const unsigned kShiftJis = 932;
const unsigned kGbk = 936;
const unsigned kKorean = 949;
const unsigned kBig5 = 950;
const unsigned kUtf8 = 65001;
const unsigned kWestern = 1252;

struct LastBackslashCase {
    const char* label;
    unsigned codePage;
    std::string text;
    size_t expected;
};

// Named by their label: gtest would otherwise print the structure's bytes,
// padding included, which valgrind rightly calls uninitialised.
void PrintTo(const LastBackslashCase& c, std::ostream* out) { *out << c.label; }

class LastBackslash : public ::testing::TestWithParam<LastBackslashCase> {};

TEST_P(LastBackslash, TrailByteIsNeverASeparator) {
    const LastBackslashCase& c = GetParam();
    EXPECT_EQ(MbFindLast(c.codePage, c.text, '\\'), c.expected) << c.label;
    EXPECT_EQ(MbFindFirstOf(c.codePage, c.text.substr(c.expected + 1), "\\"), std::string::npos) << c.label;
}

// "dir\<character>" where the character's second byte is 0x5C: the last
// backslash is the one after "dir", never the trail byte at the end.
INSTANTIATE_TEST_SUITE_P(
    CodePages, LastBackslash,
    ::testing::Values(
        LastBackslashCase{"Shift-JIS 0x95 0x5C", kShiftJis, "dir\\\x95\x5C", 3},
        LastBackslashCase{"Shift-JIS 0x83 0x5C then name", kShiftJis, "a\\b\\\x83\x5C" "setup.exe", 3},
        LastBackslashCase{"GBK 0x81 0x5C", kGbk, "dir\\\x81\x5C", 3},
        LastBackslashCase{"GBK 0xFE 0x5C twice", kGbk, "d\\\xFE\x5C\xFE\x5C", 1},
        LastBackslashCase{"Korean 0xB0 0x5C", kKorean, "dir\\\xB0\x5C", 3},
        LastBackslashCase{"Big5 0xA5 0x5C", kBig5, "dir\\\xA5\x5C", 3},
        LastBackslashCase{"Big5 0xB3 0x5C in the middle", kBig5, "x\\\xB3\x5Cy", 1},
        LastBackslashCase{"UTF-8 three bytes", kUtf8, "dir\\\xE8\xA1\xA8", 3}));

struct CodePageCase {
    unsigned codePage;
    std::string doubleByte;  // one character whose trail byte is an ASCII letter
};

void PrintTo(const CodePageCase& c, std::ostream* out) { *out << "code page " << c.codePage; }

class TrailLetters : public ::testing::TestWithParam<CodePageCase> {};

// Lower-casing and case-blind comparison touch single-byte letters only: an
// upper-case trail byte lowered would name another character.
TEST_P(TrailLetters, AreNotLowered) {
    const CodePageCase& c = GetParam();
    const std::string text = "AB" + c.doubleByte + "C";
    EXPECT_EQ(MbToLower(c.codePage, text), "ab" + c.doubleByte + "c");
    std::string lowered = c.doubleByte;
    lowered[1] = static_cast<char>(lowered[1] + ('a' - 'A'));
    EXPECT_FALSE(MbEqualNoCase(c.codePage, c.doubleByte, lowered));
    EXPECT_TRUE(MbEqualNoCase(c.codePage, "x" + c.doubleByte, "X" + c.doubleByte));
}

INSTANTIATE_TEST_SUITE_P(CodePages, TrailLetters,
                         ::testing::Values(CodePageCase{kShiftJis, "\x82\x41"}, CodePageCase{kGbk, "\x81\x41"},
                                           CodePageCase{kKorean, "\xB0\x41"}, CodePageCase{kBig5, "\xA4\x41"}));

TEST(MbCharLength, LeadBytesByCodePage) {
    struct {
        unsigned codePage;
        unsigned char lead;
        size_t expected;
    } cases[] = {
        {kShiftJis, 0x81, 2}, {kShiftJis, 0x9F, 2}, {kShiftJis, 0xE0, 2}, {kShiftJis, 0xFC, 2},
        {kShiftJis, 0xA0, 1},  // half-width katakana are single bytes
        {kShiftJis, 0xB1, 1}, {kGbk, 0x81, 2}, {kGbk, 0xFE, 2}, {kGbk, 0x80, 1},
        {kKorean, 0x81, 2}, {kKorean, 0xFE, 2}, {kBig5, 0xA4, 2}, {kBig5, 0xF9, 2},
        {kWestern, 0x95, 1}, {kWestern, 0xFE, 1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(1, static_cast<char>(c.lead)) + "\\";
        EXPECT_EQ(MbCharLength(c.codePage, text, 0), c.expected)
            << "code page " << c.codePage << ", byte 0x" << std::hex << unsigned(c.lead);
    }
}

TEST(MbCharLength, LeadByteAtTheEndStandsAlone) {
    EXPECT_EQ(MbCharLength(kShiftJis, "a\x95", 1), 1u);
    EXPECT_EQ(MbFindLast(kShiftJis, "a\\\x95", '\\'), 1u);
}

TEST(MbTrimRight, KeepsATrailByteOfTheValueOfASpace) {
    // 0x20 is no trail byte of these code pages, but a trailing blank after
    // a double-byte character must still go and the character must stay.
    EXPECT_EQ(MbTrimRight(kShiftJis, "\x95\x5C  \t"), "\x95\x5C");
    EXPECT_EQ(MbTrimRight(kBig5, "x\xA5\x5C "), "x\xA5\x5C");
}

TEST(MbFind, MatchesOnlyOnCharacterBoundaries) {
    // "\x5C" "exe" inside "<0x95 0x5C>exe" starts on a trail byte.
    EXPECT_EQ(MbFind(kShiftJis, "\x95\x5C" "exe", "\\exe"), std::string::npos);
    EXPECT_EQ(MbFind(kShiftJis, "\x95\x5C\\exe", "\\exe"), 2u);
    EXPECT_EQ(MbFind(kWestern, "\x95\x5C" "exe", "\\exe"), 1u);
}

}  // namespace
