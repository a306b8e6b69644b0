/*
 * Encodes and decodes UTF-8 with plain bit arithmetic and no shared state. The whole-string check
 * walks the text by calling the decoder at each position, so both accept the same sequences. The
 * encoder checks nothing and leaves range and surrogates to its caller.
 */
#include "platform/utf8.h"

void PvAppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC, for one, comes out as E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

size_t PvDecodeUtf8(const std::string& text, size_t pos, unsigned& code) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    // Continuation bytes, C0, C1 and F5 upwards can start no well-formed sequence and get length
    // 0.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                  : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // With pos at text.size() the string's terminating null counts as a one-byte lead, and the
    // bound check still returns 0.
    if (length == 0 || pos + length > text.size()) return 0;
    code = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool PvIsUtf8(const std::string& text) {
    unsigned code = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = PvDecodeUtf8(text, pos, code);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}
