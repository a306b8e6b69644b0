// Code page conversions of the registry calls and of the packer's names,
// through the C library's iconv.
#include "platform/linux/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <vector>

#include "platform/linux/environment_locale.h"

namespace {

const char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD

const char* CharsetOf(UINT codePage) {
    switch (codePage) {
        case 932: return "CP932";  // Windows' Shift-JIS: 5C is the backslash, not the yen sign
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 1250: return "CP1250";
        case 1251: return "CP1251";
        case 1252: return "CP1252";
        case 1253: return "CP1253";
        case 1254: return "CP1254";
        case 1256: return "CP1256";
        case 1257: return "CP1257";
        case 874: return "CP874";
        // 1255 and 1258 are left out: iconv combines their accents with the
        // letter before, so one byte is not always one character there.
        default: return nullptr;
    }
}

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// One conversion descriptor per thread and direction, kept for the code page
// it was made for.
class Converter {
public:
    ~Converter() { Close(); }
    iconv_t Get(const char* to, const char* from) {
        if (m_open && m_to == to && m_from == from) {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return m_cd;
        }
        Close();
        m_cd = iconv_open(to, from);
        m_open = m_cd != reinterpret_cast<iconv_t>(-1);
        m_to = to;
        m_from = from;
        return m_open ? m_cd : reinterpret_cast<iconv_t>(-1);
    }

private:
    void Close() {
        if (m_open) iconv_close(m_cd);
        m_open = false;
    }
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
    bool m_open = false;
    const char* m_to = nullptr;
    const char* m_from = nullptr;
};

thread_local Converter t_toUtf8;
thread_local Converter t_fromUtf8;
thread_local Converter t_characterToUtf8;
thread_local Converter t_ownToUtf8;
thread_local Converter t_utf8ToOwn;

// Converts what iconv can, calling `onBadInput(consumed)` at each spot it
// cannot; that returns how many input bytes to skip (0: give up).
template <typename OnBad>
bool Convert(iconv_t cd, const std::string& text, std::string& out, OnBad onBadInput) {
    out.clear();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::vector<char> buffer(text.size() * 4 + 16);
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        size_t skip = onBadInput(static_cast<size_t>(in - text.data()), out);
        if (skip == 0) return false;
        skip = skip > inLeft ? inLeft : skip;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

}  // namespace

std::string PvLatin1ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) PvAppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

bool PvCodePageToUtf8(UINT codePage, const std::string& text, std::string& out, bool strict) {
    if (IsAscii(text)) {
        out = text;
        return true;
    }
    const char* charset = CharsetOf(codePage);
    if (codePage == CP_UTF8 || !charset) {
        out.clear();
        unsigned code = 0;
        for (size_t pos = 0; pos < text.size();) {
            size_t length = PvDecodeUtf8(text, pos, code);
            if (length == 0) {
                if (strict) return false;
                out += kReplacementUtf8;
                ++pos;
            } else {
                out.append(text, pos, length);
                pos += length;
            }
        }
        return true;
    }
    iconv_t cd = t_toUtf8.Get("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (strict) return false;
        out = PvLatin1ToUtf8(text);
        return true;
    }
    return Convert(cd, text, out, [&](size_t at, std::string& converted) -> size_t {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        // The five bytes 1252 leaves undefined map to the C1 controls of the same value on Windows.
        if (codePage == 1252 && (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)) {
            PvAppendUtf8(converted, byte);
            return 1;
        }
        if (strict) return 0;
        converted += kReplacementUtf8;
        return 1;
    });
}

std::string PvUtf8ToCodePage(UINT codePage, const std::string& text) {
    if (IsAscii(text)) return text;
    const char* charset = CharsetOf(codePage);
    std::string out;
    if (codePage == CP_UTF8 || !charset) {
        unsigned code = 0;
        for (size_t pos = 0; pos < text.size();) {
            size_t length = PvDecodeUtf8(text, pos, code);
            if (length == 0) {
                out += '?';
                ++pos;
            } else {
                out.append(text, pos, length);
                pos += length;
            }
        }
        return out;
    }
    iconv_t cd = t_fromUtf8.Get(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text.size(), '?');
    Convert(cd, text, out, [&](size_t at, std::string& converted) -> size_t {
        converted += '?';
        unsigned code = 0;
        if (codePage == 1252 && PvDecodeUtf8(text, at, code) == 2 &&
            (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)) {
            converted.back() = static_cast<char>(code);
            return 2;
        }
        size_t length = PvDecodeUtf8(text, at, code);
        return length ? length : 1;
    });
    return out;
}

bool PvDecodeCharacter(UINT codePage, const char* bytes, size_t length, unsigned& code) {
    if (length == 0) return false;
    const std::string text(bytes, length);
    if (codePage == CP_UTF8) return PvDecodeUtf8(text, 0, code) == length;
    const char* charset = CharsetOf(codePage);
    if (!charset) return false;
    iconv_t cd = t_characterToUtf8.Get("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char utf8[16];
    char* out = utf8;
    size_t outLeft = sizeof utf8;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
    // One character of the code page is one code point, or it was not one character.
    const std::string decoded(utf8, static_cast<size_t>(out - utf8));
    return !decoded.empty() && PvDecodeUtf8(decoded, 0, code) == decoded.size();
}

bool PvUtf8ToCodePageExact(UINT codePage, const std::string& text, std::string& out) {
    if (!PvIsUtf8(text)) return false;
    const char* charset = CharsetOf(codePage);
    if (IsAscii(text) || codePage == CP_UTF8 || !charset) {
        out = text;
        return true;
    }
    iconv_t cd = t_fromUtf8.Get(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    return Convert(cd, text, out, [&](size_t at, std::string& converted) -> size_t {
        unsigned code = 0;
        if (codePage == 1252 && PvDecodeUtf8(text, at, code) == 2 &&
            (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)) {
            converted += static_cast<char>(code);
            return 2;
        }
        return 0;
    });
}

size_t PvUtf16Length(UINT codePage, const std::string& text) {
    std::string utf8;
    PvCodePageToUtf8(codePage == CP_ACP ? GetACP() : codePage, text, utf8);
    size_t units = 0;
    unsigned code = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t length = PvDecodeUtf8(utf8, pos, code);
        units += length == 4 ? 2 : 1;
        pos += length ? length : 1;
    }
    return units;
}

BOOL PvUtf16ToCodePage(UINT codePage, const std::u16string& text, std::string& out) {
    std::string utf8;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        unsigned code = text[pos];
        if (code >= 0xDC00 && code <= 0xDFFF) return FALSE;  // a trail surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos + 1 >= text.size() || text[pos + 1] < 0xDC00 || text[pos + 1] > 0xDFFF) return FALSE;
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++pos] - 0xDC00u);
        }
        PvAppendUtf8(utf8, code);
    }
    return PvUtf8ToCodePageExact(codePage == CP_ACP ? GetACP() : codePage, utf8, out) ? TRUE : FALSE;
}

namespace {

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), as iconv names it. The C locale's ASCII, and a locale this system
// lacks, are taken for UTF-8, as GetACP takes them.
const std::string& OwnCharset() {
    static const std::string charset = [] {
        const std::string& codeset = PvEnvironmentCharset();
        if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII" ||
            codeset == "UTF8")
            return std::string("UTF-8");
        // glibc's Shift-JIS reads 5C as the yen sign and 7E as an overline;
        // file names on Linux mean the backslash and the tilde, as CP932 does.
        if (codeset == "SHIFT_JIS" || codeset == "SJIS") return std::string("CP932");
        return codeset;
    }();
    return charset;
}

bool IsOwnUtf8() { return OwnCharset() == "UTF-8"; }

// Converts with iconv, failing at the first byte it cannot convert.
bool ConvertStrictly(Converter& converter, const char* to, const char* from, const std::string& text,
                     std::string& out) {
    iconv_t cd = converter.Get(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    return Convert(cd, text, out, [](size_t, std::string&) -> size_t { return 0; });
}

bool ToUtf8(UINT codePage, const std::string& text, std::string& out) {
    if (codePage != CP_ACP) return PvCodePageToUtf8(codePage, text, out, true);
    if (IsAscii(text) || IsOwnUtf8()) {
        out = text;
        return PvIsUtf8(text);
    }
    return ConvertStrictly(t_ownToUtf8, "UTF-8", OwnCharset().c_str(), text, out);
}

bool FromUtf8(UINT codePage, const std::string& utf8, std::string& out) {
    if (codePage != CP_ACP) return PvUtf8ToCodePageExact(codePage, utf8, out);
    if (IsAscii(utf8) || IsOwnUtf8()) {
        out = utf8;
        return true;
    }
    return ConvertStrictly(t_utf8ToOwn, OwnCharset().c_str(), "UTF-8", utf8, out);
}

}  // namespace

BOOL PvIsConvertibleCodePage(UINT codePage) {
    return codePage == CP_UTF8 || CharsetOf(codePage) != nullptr ? TRUE : FALSE;
}

BOOL PvConvertText(UINT from, UINT to, const std::string& text, std::string& out) {
    if ((from != CP_ACP && !PvIsConvertibleCodePage(from)) || (to != CP_ACP && !PvIsConvertibleCodePage(to)))
        return FALSE;
    std::string utf8, back;
    if (!ToUtf8(from, text, utf8) || !FromUtf8(to, utf8, out)) return FALSE;
    // iconv maps some characters one way only (a best fit: the yen sign to
    // CP932's backslash): read back, they come out as another character.
    return ToUtf8(to, out, back) && back == utf8 ? TRUE : FALSE;
}

UINT PvOwnWindowsCodePage(void) { return GetACP() == CP_UTF8 ? 0 : GetACP(); }
