/*
 * Words entry names for terminals and for JSON, where a name may hold bytes of another character
 * set. The terminal side converts a name, or escapes it when it does not convert. The JSON side
 * writes readable text through JsonString and adds a hex copy when that text alone would not give
 * the stored bytes back.
 */
#include "entry_names.h"

#include <cstdio>

#include "common/mb_string.h"
#include "common/path_util.h"
#include "platform/text.h"
#include "platform/utf8.h"

std::string NameFaultReason(EntryNameFault fault, const std::string& bareName) {
    switch (fault) {
        case EntryNameFault::kTrailingDotOrSpace: {
            // The whole run at the end goes, so "a.txt. ." is shown as "a.txt".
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
    // ShowName goes first and its ASCII output is copied as it is, so its own escapes are not
    // escaped twice; a byte E9 it leaves becomes \xE9.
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

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        unsigned code = 0;
        const size_t length = PvDecodeUtf8(text, pos, code);
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        // Moving on by one byte per U+FFFD keeps a bad sequence from stalling the loop.
        if (length == 0) {
            out += "\\ufffd";
            ++pos;
            continue;
        }
        // In a longer sequence c is the lead byte, above 0x7F, so the last branch copies the
        // sequence whole.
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

std::string JsonField(const std::string& key, const std::string& text) { return JsonField(key, text, text); }

std::string JsonField(const std::string& key, const std::string& text, const std::string& bytes) {
    // The key is written unescaped, so it must hold no quote, backslash or control character.
    std::string out = "\"" + key + "\": " + JsonString(text);
    if (PvIsUtf8(text) && bytes == text) return out;
    static const char kHex[] = "0123456789abcdef";
    out += ", \"" + key + "Hex\": \"";
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out + "\"";
}
