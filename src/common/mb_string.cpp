/*
 * Searches, compares, lowers and trims text character by character in a given code page. Nearly
 * everything rests on MbCharLength: a walk starts at byte 0 and advances by its result, so a
 * position reached is always the start of a character. The functions keep no state between calls,
 * and malformed bytes count as single characters, so a walk always moves forward and ends.
 */
#include "common/mb_string.h"

#include "platform/text.h"

namespace {

const unsigned kUtf8 = 65001;

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Only the lead byte's range and the continuation bytes are checked. E2 82 AC gives 3, but E2 82
// at the end of the text gives 1, so the walk goes on at the very next byte and skips nothing.
size_t Utf8CharLength(const std::string& text, size_t pos) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                  : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    if (pos + length > text.size()) return 1;
    for (size_t i = 1; i < length; ++i)
        if (!IsUtf8Continuation(static_cast<unsigned char>(text[pos + i]))) return 1;
    return length;
}

// A fixed list, so the locale has no say and bytes from 0x80 up never match.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

unsigned SystemCodePage() { return GetACP(); }

// `pos` must be inside the text and on a character's first byte; started on a trail byte, the
// answer would be wrong. In Shift-JIS 83 5C gives 2, so its 5C is not seen as a backslash.
size_t MbCharLength(unsigned codePage, const std::string& text, size_t pos) {
    if (codePage == kUtf8) return Utf8CharLength(text, pos);
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    // A lead byte at the very end has no trail byte; count it alone.
    if (byte >= 0x80 && pos + 1 < text.size() && IsDBCSLeadByteEx(codePage, byte)) return 2;
    return 1;
}

// Walks forward although the last match is wanted, because a byte seen from the end cannot be told
// to be a trail byte. In Shift-JIS 41 5C 83 5C, the last backslash is at 1, not 3.
size_t MbFindLast(unsigned codePage, const std::string& text, char ch) {
    size_t found = std::string::npos;
    for (size_t pos = 0; pos < text.size(); pos += MbCharLength(codePage, text, pos))
        if (text[pos] == ch && MbCharLength(codePage, text, pos) == 1) found = pos;
    return found;
}

size_t MbFindLastOf(unsigned codePage, const std::string& text, const std::string& chars) {
    size_t found = std::string::npos;
    for (size_t pos = 0; pos < text.size(); pos += MbCharLength(codePage, text, pos))
        if (MbCharLength(codePage, text, pos) == 1 && chars.find(text[pos]) != std::string::npos) found = pos;
    return found;
}

size_t MbFindFirstOf(unsigned codePage, const std::string& text, const std::string& chars) {
    for (size_t pos = 0; pos < text.size(); pos += MbCharLength(codePage, text, pos))
        if (MbCharLength(codePage, text, pos) == 1 && chars.find(text[pos]) != std::string::npos)
            return pos;
    return std::string::npos;
}

size_t MbFind(unsigned codePage, const std::string& text, const std::string& needle) {
    // An empty needle is found at 0, even in an empty text.
    if (needle.empty()) return 0;
    // compare() cuts the range at the end of the text, so a needle longer than what is left simply
    // does not match.
    for (size_t pos = 0; pos < text.size(); pos += MbCharLength(codePage, text, pos))
        if (text.compare(pos, needle.size(), needle) == 0) return pos;
    return std::string::npos;
}

std::string MbToLower(unsigned codePage, const std::string& text) {
    std::string out = text;
    if (codePage == SystemCodePage()) {
        // The runtime knows the letters of the process's code page; it stops
        // at a zero byte, which no name holds.
        _mbslwr(reinterpret_cast<unsigned char*>(&out[0]));
        return out;
    }
    // Another code page's letters beyond ASCII are not known here.
    for (size_t pos = 0; pos < out.size();) {
        // Lowering changes no byte count, so positions stay valid while `out` is altered in place.
        size_t length = MbCharLength(codePage, out, pos);
        if (length == 1) out[pos] = LowerAscii(out[pos]);
        pos += length;
    }
    return out;
}

bool MbEqual(const std::string& a, const std::string& b) { return a == b; }

bool MbEqualNoCase(unsigned codePage, const std::string& a, const std::string& b) {
    // The runtime's comparison stops at a zero byte: texts holding one
    // compare whole, exactly.
    if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos) return a == b;
    if (codePage == SystemCodePage())
        return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                        reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
    // Only ASCII letters are lowered on this path and lengths stay the same, so texts of different
    // size cannot be equal.
    return a.size() == b.size() && MbToLower(codePage, a) == MbToLower(codePage, b);
}

// Each character's bytes are packed into one number, the first byte highest; up to four fit. The
// single byte B1 therefore sorts before the pair 83 41 (0xB1 against 0x8341), though a plain byte
// comparison would put it after.
int MbCompare(unsigned codePage, const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t la = MbCharLength(codePage, a, i), lb = MbCharLength(codePage, b, j);
        unsigned ca = 0, cb = 0;
        for (size_t k = 0; k < la; ++k) ca = (ca << 8) | static_cast<unsigned char>(a[i + k]);
        for (size_t k = 0; k < lb; ++k) cb = (cb << 8) | static_cast<unsigned char>(b[j + k]);
        if (ca != cb) return ca < cb ? -1 : 1;
        i += la;
        j += lb;
    }
    // All characters compared so far were equal, so the text with bytes left is the longer one and
    // sorts last.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Needs no code page: the start is a character boundary, and each space removed is a whole
// character, so the next byte is one too.
std::string MbTrimLeft(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) ++start;
    return text.substr(start);
}

std::string MbTrimRight(unsigned codePage, const std::string& text) {
    // Only a single-byte character can be white space; walking forward keeps
    // a trail byte of value 0x20 (never used, but allowed) from being cut.
    size_t end = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = MbCharLength(codePage, text, pos);
        pos += length;
        // `end` moves behind each character that is not white space, so inner spaces stay: "a b  "
        // ends at 3. A text of spaces alone leaves it at 0 and gives an empty result.
        if (length > 1 || !IsSpace(text[pos - 1])) end = pos;
    }
    return text.substr(0, end);
}

// The code page is asked for on each call, not remembered.
size_t MbFindLastAcp(const std::string& text, char ch) { return MbFindLast(SystemCodePage(), text, ch); }
std::string MbToLowerAcp(const std::string& text) { return MbToLower(SystemCodePage(), text); }
bool MbEqualNoCaseAcp(const std::string& a, const std::string& b) {
    return MbEqualNoCase(SystemCodePage(), a, b);
}
