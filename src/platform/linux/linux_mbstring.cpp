// The multibyte C runtime's case rules, in the character set of the
// process's locale: the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), or UTF-8 where GetACP takes the texts for UTF-8 (the C locale, or a
// character set it does not know).
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/codepage.h"
#include "platform/linux/environment_locale.h"
#include "platform/platform.h"

namespace {

bool IsUtf8Locale() {
    const std::string& codeset = PvEnvironmentCharset();
    return codeset == "UTF-8" || codeset == "UTF8";
}

// Never freed: the case rules of a process do not change while it runs.
locale_t CaseLocale() {
    static const locale_t loc = [] {
        locale_t found = PvEnvironmentLocale();
        if (found && (GetACP() != CP_UTF8 || IsUtf8Locale())) return found;
        if (found) freelocale(found);
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    }();
    return loc;
}

// Lowers one character of `length` bytes in place when its lower-case form
// has the same length; the bytes stay as they are otherwise.
void LowerCharacter(unsigned char* text, size_t length) {
    mbstate_t state{};
    wchar_t wide = 0;
    if (mbrtowc(&wide, reinterpret_cast<const char*>(text), length, &state) != length) return;
    char lowered[MB_LEN_MAX];
    mbstate_t outState{};
    if (wcrtomb(lowered, static_cast<wchar_t>(towlower(static_cast<wint_t>(wide))), &outState) != length) return;
    std::memcpy(text, lowered, length);
}

// Lowers `text` (zero-terminated) character by character in `loc`; bytes
// that start no valid character are left alone and passed one at a time, so
// a stray byte never swallows the character after it.
void LowerInLocale(unsigned char* text, locale_t loc) {
    const UINT codePage = GetACP();
    locale_t previous = uselocale(loc);
    for (size_t pos = 0; text[pos];) {
        mbstate_t state{};
        const size_t rest = std::strlen(reinterpret_cast<const char*>(text + pos));
        size_t length = mbrlen(reinterpret_cast<const char*>(text + pos), rest, &state);
        if (length == 0 || length > rest) length = 1;
        // A lead byte owns the byte after it even where the locale knows no
        // such character: its trail byte is never lowered as a letter.
        if (codePage != CP_UTF8 && text[pos] >= 0x80 && text[pos + 1] && IsDBCSLeadByteEx(codePage, text[pos]))
            length = 2;
        if (length == 1 && text[pos] < 0x80) {
            if (text[pos] >= 'A' && text[pos] <= 'Z') text[pos] = static_cast<unsigned char>(text[pos] + ('a' - 'A'));
        } else {
            LowerCharacter(text + pos, length);
        }
        pos += length;
    }
    uselocale(previous);
}

}  // namespace

unsigned char* _mbslwr(unsigned char* text) {
    if (!text) return text;
    locale_t loc = CaseLocale();
    if (loc) {
        LowerInLocale(text, loc);
    } else {
        for (unsigned char* c = text; *c; ++c)
            if (*c >= 'A' && *c <= 'Z') *c = static_cast<unsigned char>(*c + ('a' - 'A'));
    }
    return text;
}

int _mbsicmp(const unsigned char* first, const unsigned char* second) {
    std::string a(reinterpret_cast<const char*>(first)), b(reinterpret_cast<const char*>(second));
    _mbslwr(reinterpret_cast<unsigned char*>(&a[0]));
    _mbslwr(reinterpret_cast<unsigned char*>(&b[0]));
    const int order = std::strcmp(a.c_str(), b.c_str());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

unsigned PvUpperCaseCharacter(unsigned code) {
    // The process's locale may know no letters beyond ASCII; C.UTF-8 knows
    // those of Unicode. Never freed, like the case locale above.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (code < 0x80) return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
    // The file system's case table covers the first 65536 code points only.
    if (!unicode || code > 0xFFFF) return code;
    const wint_t upper = towupper_l(static_cast<wint_t>(code), unicode);
    return upper == WEOF ? code : static_cast<unsigned>(upper);
}
