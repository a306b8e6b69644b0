#include "common/shown_text.h"

#include <cstdio>

#include "common/mb_string.h"
#include "platform/text.h"

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string Escaped(unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

// Characters a terminal acts on or that turn the text around without
// showing themselves: the C1 controls (CSI among them) and the
// bidirectional marks, embeddings, overrides and isolates.
bool IsHiddenControl(unsigned code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the character of the process's character set at `pos`, 0
// when the bytes there are none; `code` its code point when it is known.
size_t CharacterAt(const std::string& text, size_t pos, unsigned& code) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    code = byte;
    if (byte < 0x80) return 1;
    code = 0;
    const unsigned codePage = SystemCodePage();
    // A character set this build cannot decode is taken on trust, as before.
    const size_t length = MbCharLength(codePage, text, pos);
    if (!PvIsConvertibleCodePage(codePage)) return length;
    return PvDecodeCharacter(codePage, text.data() + pos, length, code) ? length : 0;
}

}  // namespace

std::string ShowName(const std::string& text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        unsigned code = 0;
        const size_t length = CharacterAt(text, pos, code);
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (length == 0 || IsControl(byte)) {
            out += Escaped(byte);
            ++pos;
        } else if (IsHiddenControl(code)) {
            for (size_t i = 0; i < length; ++i) out += Escaped(static_cast<unsigned char>(text[pos + i]));
            pos += length;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

bool HasForeignBytes(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        unsigned code = 0;
        const size_t length = CharacterAt(text, pos, code);
        if (length == 0) return true;
        pos += length;
    }
    return false;
}

bool HasControlCharacter(const std::string& name) {
    for (char c : name)
        if (IsControl(static_cast<unsigned char>(c))) return true;
    return false;
}
