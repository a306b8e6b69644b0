// The code page of the Linux port (text.h): the one the locale's character
// set stands for, and its lead bytes.
#include <cstring>
#include <string>

#include "platform/linux/environment_locale.h"
#include "platform/text.h"

// Looks the environment's charset up in a fixed table on the first call and keeps the answer for
// the whole process, so a later change of locale goes unnoticed.
UINT GetACP(void) {
    static const UINT codePage = [] {
        const std::string& codeset = PvEnvironmentCharset();
        struct { const char* name; UINT page; } known[] = {
            {"SHIFT_JIS", 932}, {"SJIS", 932}, {"CP932", 932}, {"WINDOWS-31J", 932},
            {"GBK", 936}, {"GB2312", 936}, {"CP936", 936},
            {"EUC-KR", 949}, {"CP949", 949}, {"UHC", 949},
            {"BIG5", 950}, {"BIG5-HKSCS", 950}, {"CP950", 950},
            {"ISO-8859-1", 1252}, {"CP1252", 1252},
        };
        // The match is exact and case-sensitive; a charset not in the table, such as ISO-8859-15,
        // is answered as UTF-8.
        for (const auto& entry : known)
            if (codeset == entry.name) return entry.page;
        return static_cast<UINT>(CP_UTF8);
    }();
    return codePage;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    switch (codePage) {
        // 0xA1 to 0xDF are single-byte half-width katakana here, so they must not claim the byte
        // after them.
        case 932: return (testChar >= 0x81 && testChar <= 0x9F) || (testChar >= 0xE0 && testChar <= 0xFC);
        case 936: case 949: case 950: return testChar >= 0x81 && testChar <= 0xFE;
        default: return FALSE;
    }
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
