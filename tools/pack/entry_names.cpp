#include "entry_names.h"

#include <cstdio>

#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/text.h"

std::string NameFaultReason(EntryNameFault fault, const std::string& bareName) {
    switch (fault) {
        case EntryNameFault::kTrailingDotOrSpace: {
            std::string kept = bareName;
            while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
            return "ends in a dot or a space, which Windows drops: it would write the file as \"" + ShowName(kept) + "\"";
        }
        case EntryNameFault::kDeviceName:
            return "names a device on Windows (as CON, PRN, AUX, NUL, COM1 or LPT1 do, with any extension): no file "
                   "would be written";
        default:
            return std::string();
    }
}

std::string ShowStoredName(const std::string& storedName, unsigned codePage) {
    if (codePage == 0) return ShowName(storedName);
    std::string own;
    if (PvConvertText(codePage, CP_ACP, storedName, own)) return ShowName(own);
    std::string out;
    for (unsigned char c : ShowName(storedName)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    }
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[pos] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
size_t Utf8SequenceLength(const std::string& text, size_t pos) {
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(pos);
    const auto trail = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(pos + i) >= low && byte(pos + i) <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
    if (lead == 0xE0) return trail(1, 0xA0) && trail(2) ? 3 : 0;
    if (lead == 0xED) return trail(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
    if (lead >= 0xE1 && lead <= 0xEF) return trail(1) && trail(2) ? 3 : 0;
    if (lead == 0xF0) return trail(1, 0x90) && trail(2) && trail(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return trail(1) && trail(2) && trail(3) ? 4 : 0;
    if (lead == 0xF4) return trail(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
    return 0;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (length == 0) {
            out += "\\ufffd";
            ++pos;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, pos, length);
        }
        pos += length;
    }
    return out + "\"";
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string JsonField(const std::string& key, const std::string& text) { return JsonField(key, text, text); }

std::string JsonField(const std::string& key, const std::string& text, const std::string& bytes) {
    std::string out = "\"" + key + "\": " + JsonString(text);
    if (IsValidUtf8(text) && bytes == text) return out;
    static const char kHex[] = "0123456789abcdef";
    out += ", \"" + key + "Hex\": \"";
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "\"";
}
