// Letter case beyond ASCII in the process's own code page, which the Linux
// port takes from the locale: these tests run in a UTF-8 one. Other
// character sets are tried with pagevine-regshell (e2e/regshell_test.cpp).
#include <gtest/gtest.h>

#include "common/mb_string.h"
#include "platform/platform.h"

namespace {

TEST(MbCaseTest, LowersByTheProcesssCodePage) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "the code page is not UTF-8";
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        {".ÄBC", ".äbc"},
        {"PAGEVINE.ÄÖÜ", "pagevine.äöü"},
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
        {"ＡＢＣ", "ａｂｃ"},      // full-width letters, three bytes each
        {"İx", "İx"},            // its lower case is shorter: left as it is
        {"\xFF" "AB\xC3", "\xFF" "ab\xC3"},  // bytes that start no character
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MbToLowerAcp(c.text), c.lowered) << c.text;
        EXPECT_TRUE(MbEqualNoCaseAcp(c.text, c.lowered)) << c.text;
    }
}

TEST(MbCaseTest, EqualityIgnoresCaseOnlyWhereTheLettersMatch) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "the code page is not UTF-8";
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {".ÄBC", ".äbc", true}, {".äbc", ".abc", false}, {".Äbc", ".äbcd", false},
        {"ß", "SS", false},  // no folding of one letter into two
    };
    for (const auto& c : cases) EXPECT_EQ(MbEqualNoCaseAcp(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // A zero byte ends no comparison early.
    EXPECT_FALSE(MbEqualNoCaseAcp(std::string("a\0b", 3), "a"));
    EXPECT_FALSE(MbEqualNoCaseAcp(std::string("a\0B", 3), std::string("a\0b", 3)));
    EXPECT_TRUE(MbEqualNoCaseAcp(std::string("a\0b", 3), std::string("a\0b", 3)));
}

}  // namespace
