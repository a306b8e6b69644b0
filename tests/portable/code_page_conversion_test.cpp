// Exact conversion between code pages, as the packer stores names for a
// Windows of another code page: the Linux port's (iconv) and, under Wine, the
// real Win32 one must agree. A character the target has no form of its own
// for is refused, never replaced by a default character or a best fit (the
// yen sign would become CP932's backslash and split the name).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(CodePageConversion, ConvertsExactlyOrRefuses) {
    const struct {
        const char* what;
        unsigned from, to;
        std::string text;
        bool converts;
        std::string expected;
    } cases[] = {
        {"ASCII stays", 65001, 1252, "setup.exe", true, "setup.exe"},
        {"Western name", 65001, 1252, "Read me \xE2\x80\x93 \xC3\x9C" "bersicht \xC3\xA4.txt", true,
         "Read me \x96 \xDC" "bersicht \xE4.txt"},
        {"back from 1252", 1252, 65001, "\xDC" "bersicht \xE4", true, "\xC3\x9C" "bersicht \xC3\xA4"},
        {"kanji whose trail byte is 5C", 65001, 932, "\xE8\xA1\xA8.txt", true, std::string("\x95\x5C.txt")},
        {"katakana whose trail byte is 5C", 65001, 932, "\xE3\x82\xBD", true, std::string("\x83\x5C")},
        {"back from 932", 932, 65001, std::string("\x95\x5C"), true, "\xE8\xA1\xA8"},
        {"Greek in 1253", 65001, 1253, "\xCE\xA9", true, "\xD9"},
        {"UTF-8 to UTF-8", 65001, 65001, "\xC3\xA4", true, "\xC3\xA4"},
        {"a macron has no 1252 form", 65001, 1252, "\xC4\x81.txt", false, ""},
        {"Greek has no 1252 form", 65001, 1252, "\xCE\xA9", false, ""},
        {"yen sign: CP932 has only a best fit, the backslash", 65001, 932, "\xC2\xA5.txt", false, ""},
        {"wave dash: CP932 has only the full-width tilde", 65001, 932, "\xE3\x80\x9C", false, ""},
        {"not UTF-8", 65001, 1252, "\xC3", false, ""},
        {"a lead byte alone", 932, 65001, "\x95", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(PvConvertText(c.from, c.to, c.text, out) != FALSE, c.converts) << c.what;
        if (c.converts) {
            EXPECT_EQ(out, c.expected) << c.what;
        }
    }
}

TEST(CodePageConversion, KnowsTheCodePagesItConverts) {
    for (unsigned codePage : {1250u, 1251u, 1252u, 1253u, 932u, 936u, 949u, 950u, 65001u})
        EXPECT_TRUE(PvIsConvertibleCodePage(codePage)) << codePage;
    std::string out;
    EXPECT_FALSE(PvIsConvertibleCodePage(12345));
    EXPECT_FALSE(PvConvertText(65001, 12345, "a", out));
}

}  // namespace
