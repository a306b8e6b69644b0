#include "registry/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/mb_string.h"
#include "platform/text.h"
#include "registry/reg_names.h"
#include "registry/registry_error_text.h"

const char REG_FILE_HEADER[] = "REGEDIT4\n\n";

namespace {

const char REG_FILE_SIGNATURE[] = "REGEDIT4";
// What Windows' registry editor saves by default: UTF-16LE behind its byte
// order mark, string data of hex(1), hex(2) and hex(7) in UTF-16LE too.
const char REG_FILE_SIGNATURE_5[] = "Windows Registry Editor Version 5.00";
// Windows' registry editor keeps hex lines within 80 columns.
const size_t REG_FILE_LINE_WIDTH = 76;
// The name buffer of an export: the longest value name in the longest
// multibyte form (a UTF-16 unit is at most three bytes of UTF-8).
const size_t REG_MAX_VALUE_NAME_BYTES = REG_MAX_VALUE_NAME_CHARS * 3 + 1;
const size_t REG_MAX_KEY_NAME_BYTES = REG_MAX_KEY_NAME_CHARS * 3 + 1;

struct RootName {
    HKEY root;
    const char* name;
    const char* shortName;
};

const RootName ROOT_NAMES[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A name as a message shows it: control bytes as \xNN.
std::string Printable(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// Levels of a path below its root, counted by characters.
size_t PathDepth(unsigned codePage, const std::string& path) {
    if (path.empty()) return 0;
    size_t depth = 1;
    for (size_t pos = 0; pos < path.size();) {
        size_t length = MbCharLength(codePage, path, pos);
        if (length == 1 && path[pos] == '\\') ++depth;
        pos += length;
    }
    return depth;
}

std::string TrimBlanks(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string& text, size_t pos, const char* prefix) {
    size_t length = std::strlen(prefix);
    if (text.size() - pos < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Quotes and backslashes are escaped with a backslash; a double-byte
// character is copied whole even when its second byte looks like either.
std::string Quote(const std::string& text) {
    unsigned codePage = SystemCodePage();
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        size_t length = MbCharLength(codePage, text, pos);
        if (length == 1 && (text[pos] == '\\' || text[pos] == '"')) out += '\\';
        out.append(text, pos, length);
        pos += length;
    }
    return out + "\"";
}

// Reads a quoted text starting at text[pos] == '"'; `pos` ends behind the closing quote.
bool Unquote(unsigned codePage, const std::string& text, size_t& pos, std::string& out, std::string& problem) {
    out.clear();
    for (++pos; pos < text.size();) {
        size_t length = MbCharLength(codePage, text, pos);
        if (length > 1) {
            out.append(text, pos, length);
            pos += length;
            continue;
        }
        char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size() || (text[pos] != '\\' && text[pos] != '"')) {
            problem = "unknown escape in a quoted text (only \\\\ and \\\" are allowed)";
            return false;
        }
        out += text[pos++];
    }
    problem = "a quoted text has no closing quote";
    return false;
}

std::string HexBytes(const std::string& data, size_t column) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            ++column;
            if (column + 3 > REG_FILE_LINE_WIDTH) {
                out += "\\\n  ";
                column = 2;
            }
        }
        unsigned char byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
        column += 2;
    }
    return out;
}

// A REG_SZ that reads back the same from "..." form: one terminating zero,
// no other zero, and no line break that would split the line.
bool IsPlainText(DWORD type, const std::string& data) {
    if (type != REG_SZ || data.empty() || data.back() != '\0') return false;
    return data.find_first_of(std::string("\0\r\n", 3)) == data.size() - 1;
}

std::string FormatValue(const std::string& name, DWORD type, const std::string& data) {
    std::string line = name.empty() ? "@=" : Quote(name) + "=";
    if (IsPlainText(type, data)) return line + Quote(data.substr(0, data.size() - 1)) + "\n";
    if (type == REG_DWORD && data.size() == 4) {
        DWORD value = static_cast<DWORD>(static_cast<unsigned char>(data[0])) |
                      static_cast<DWORD>(static_cast<unsigned char>(data[1])) << 8 |
                      static_cast<DWORD>(static_cast<unsigned char>(data[2])) << 16 |
                      static_cast<DWORD>(static_cast<unsigned char>(data[3])) << 24;
        char number[16];
        std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(value));
        return line + number + "\n";
    }
    if (type == REG_BINARY) {
        line += "hex:";
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
        line += prefix;
    }
    return line + HexBytes(data, line.size()) + "\n";
}

std::string KeyName(HKEY root, const std::string& path) {
    std::string name = RegRootName(root);
    return path.empty() ? name : name + "\\" + path;
}

// The lines of a file, with line ends of either kind and the UTF-8 byte
// order mark that some editors put in front removed.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether `line` is UTF-8 throughout: no stray or cut-off byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string& line) {
    for (size_t pos = 0; pos < line.size();) {
        const unsigned char lead = static_cast<unsigned char>(line[pos]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || pos + length > line.size()) return false;
        unsigned code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(line[pos + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        pos += length;
    }
    return true;
}

bool HasUtf16Mark(const std::string& text) { return text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE'; }

// A file that starts with the UTF-16LE byte order mark, as lines of the code
// page. Comment lines are not converted (they become empty); any other line
// holding a character the code page lacks is refused by its number.
bool SplitUtf16Lines(unsigned codePage, const std::string& text, std::vector<std::string>& lines, std::string& error) {
    if (text.size() % 2 != 0) {
        error = "line 1: a UTF-16 file of an odd number of bytes";
        return false;
    }
    std::u16string line;
    auto flush = [&]() {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        size_t first = line.find_first_not_of(u" \t");
        std::string converted;
        if (first != std::u16string::npos && line[first] != u';' && !PvUtf16ToCodePage(codePage, line, converted)) {
            error = "line " + std::to_string(lines.size() + 1) + ": holds characters that code page " +
                    std::to_string(codePage) + " cannot hold";
            return false;
        }
        lines.push_back(converted);
        line.clear();
        return true;
    };
    for (size_t pos = 2; pos < text.size(); pos += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(text[pos]) |
                                              static_cast<unsigned char>(text[pos + 1]) << 8);
        if (unit != u'\n') {
            line += unit;
        } else if (!flush()) {
            return false;
        }
    }
    return line.empty() || flush();
}

bool ParseDword(const std::string& text, std::string& data) {
    if (text.empty() || text.size() > 8) return false;
    DWORD value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        value = value << 4 | static_cast<DWORD>(digit);
    }
    data.assign({static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                 static_cast<char>(value >> 24)});
    return true;
}

bool ParseHexBytes(const std::string& text, std::string& data) {
    data.clear();
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        if (pos == text.size()) return true;  // empty data, or a comma at the very end
        int high = HexDigit(text[pos]);
        if (high < 0) return false;
        int value = high;
        ++pos;
        if (pos < text.size() && HexDigit(text[pos]) >= 0) value = value << 4 | HexDigit(text[pos++]);
        data += static_cast<char>(value);
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        if (pos == text.size()) return true;
        if (text[pos++] != ',') return false;
    }
}

class CRegFileParser {
public:
    CRegFileParser(unsigned codePage, const std::string& text, std::vector<RegFileChange>& changes)
        : m_codePage(codePage), m_text(text), m_changes(changes) {}

    bool Parse(std::string& error);

private:
    bool Fail(const std::string& problem) {
        m_error = "line " + std::to_string(m_lineNumber) + ": " + problem;
        return false;
    }
    bool ParseKeyLine(const std::string& line);
    bool CheckKeyPath(const std::string& path);
    bool ParseValueLine(std::string line);
    bool ParseData(const std::string& text, size_t pos, RegFileChange& change);
    bool EndsWithBackslash(const std::string& segment) const;
    bool IsCodePageText(const std::string& line) const;

    unsigned m_codePage;
    const std::string& m_text;
    std::vector<std::string> m_lines;
    bool m_unicodeData = false;  // string data of hex(N) in UTF-16LE
    std::vector<RegFileChange>& m_changes;
    size_t m_index = 0;
    int m_lineNumber = 0;
    std::string m_error;
    bool m_haveKey = false;
    bool m_keyDeleted = false;
    HKEY m_root = nullptr;
};

bool CRegFileParser::Parse(std::string& error) {
    m_changes.clear();
    if (HasUtf16Mark(m_text)) {
        if (!SplitUtf16Lines(m_codePage, m_text, m_lines, error)) return false;
    } else {
        m_lines = SplitLines(m_text);
    }
    bool sound = true;
    const std::string header = m_lines.empty() ? std::string() : TrimBlanks(m_lines[0]);
    m_unicodeData = header == REG_FILE_SIGNATURE_5;
    if (header != REG_FILE_SIGNATURE && !m_unicodeData) {
        m_lineNumber = 1;
        sound = Fail("the file does not start with REGEDIT4 or Windows Registry Editor Version 5.00");
    }
    for (m_index = 1; sound && m_index < m_lines.size(); ++m_index) {
        m_lineNumber = static_cast<int>(m_index + 1);
        std::string line = TrimBlanks(m_lines[m_index]);
        if (line.empty() || line[0] == ';') continue;
        // Bytes that are no text of the code page would each become U+FFFD,
        // and two names that differ in them one key: refused, as a UTF-16
        // line the code page cannot hold is.
        if (!IsCodePageText(line)) {
            sound = Fail("holds bytes that are no text of code page " + std::to_string(m_codePage) +
                         (m_codePage == CP_UTF8 ? " (UTF-8)" : ""));
            break;
        }
        if (line[0] == '[') sound = ParseKeyLine(line);
        else if (line[0] == '@' || line[0] == '"') sound = ParseValueLine(line);
        else sound = Fail("neither a [key] nor a \"value\"=data line");
    }
    if (!sound) {
        m_changes.clear();
        error = m_error;
    }
    return sound;
}

bool CRegFileParser::ParseKeyLine(const std::string& line) {
    size_t close = MbFindLast(m_codePage, line, ']');
    if (close == std::string::npos) return Fail("a key name without its closing ]");
    if (close + 1 != line.size()) return Fail("text after the closing ] of a key name");
    std::string name = line.substr(1, close - 1);
    bool deletion = !name.empty() && name[0] == '-';
    if (deletion) name.erase(0, 1);
    // The registry calls would take the name only up to the NUL: another key.
    if (name.find('\0') != std::string::npos) return Fail("a key name holding a NUL byte");
    RegFileChange change;
    if (!ParseRegKeyName(m_codePage, name, change.root, change.path))
        return Fail("\"" + name + "\" is not a key of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE");
    if (deletion && IsRegHiveDeletion(m_codePage, change.root, change.path))
        return Fail(KeyName(change.root, change.path) + " is a root or a hive directly below one: it is never deleted");
    if (!CheckKeyPath(change.path)) return false;
    change.kind = deletion ? RegFileChange::kDeleteKey : RegFileChange::kOpenKey;
    change.line = m_lineNumber;
    m_haveKey = true;
    m_keyDeleted = deletion;
    m_root = change.root;
    m_changes.push_back(change);
    return true;
}

// Windows' limits, checked here so that a file the registry would refuse
// halfway is refused before anything is applied, on every build alike.
bool CRegFileParser::CheckKeyPath(const std::string& path) {
    size_t depth = 0;
    size_t start = 0;
    for (size_t pos = 0; pos <= path.size() && !path.empty();) {
        const size_t length = pos < path.size() ? MbCharLength(m_codePage, path, pos) : 1;
        if (pos == path.size() || (length == 1 && path[pos] == '\\')) {
            if (++depth > REG_MAX_KEY_DEPTH)
                return Fail("a key more than " + std::to_string(REG_MAX_KEY_DEPTH) + " levels deep");
            if (PvUtf16Length(m_codePage, path.substr(start, pos - start)) > REG_MAX_KEY_NAME_CHARS)
                return Fail("a key name longer than " + std::to_string(REG_MAX_KEY_NAME_CHARS) + " characters");
            start = pos + 1;
        }
        pos += length;
    }
    return true;
}

// A code page this build cannot convert is left to the registry to judge.
bool CRegFileParser::IsCodePageText(const std::string& line) const {
    if (m_codePage == CP_UTF8) return IsUtf8(line);
    std::string utf8;
    return !PvIsConvertibleCodePage(m_codePage) || PvConvertText(m_codePage, CP_UTF8, line, utf8);
}

// Whether a line ends with a backslash of its own, not the second byte of a
// double-byte character. Asked of each line alone: asking it of the joined
// text would read that from its start again at every line.
bool CRegFileParser::EndsWithBackslash(const std::string& segment) const {
    return !segment.empty() && MbFindLast(m_codePage, segment, '\\') == segment.size() - 1;
}

bool CRegFileParser::ParseValueLine(std::string line) {
    if (!m_haveKey) return Fail("a value before the first [key] line");
    if (m_keyDeleted) return Fail("a value below a [-key] deletion");
    // A value's data may go on over lines that end with a backslash.
    for (bool more = EndsWithBackslash(line); more && m_index + 1 < m_lines.size();) {
        line.pop_back();
        const std::string next = TrimBlanks(m_lines[++m_index]);
        more = EndsWithBackslash(next);
        line += next;
    }
    RegFileChange change;
    change.line = m_lineNumber;
    change.root = m_root;
    size_t pos = 0;
    if (line[0] == '@') {  // the default value; "" names it too
        pos = 1;
    } else {
        std::string problem;
        if (!Unquote(m_codePage, line, pos, change.name, problem)) return Fail(problem);
        // The registry calls would take the name only up to the NUL: another value.
        if (change.name.find('\0') != std::string::npos) return Fail("a value name holding a NUL byte");
        if (PvUtf16Length(m_codePage, change.name) > REG_MAX_VALUE_NAME_CHARS)
            return Fail("a value name longer than " + std::to_string(REG_MAX_VALUE_NAME_CHARS) + " characters");
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return Fail("a value name without = after it");
    ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (!ParseData(line, pos, change)) return false;
    m_changes.push_back(change);
    return true;
}

bool CRegFileParser::ParseData(const std::string& line, size_t pos, RegFileChange& change) {
    if (line.compare(pos, std::string::npos, "-") == 0) {
        change.kind = RegFileChange::kDeleteValue;
        return true;
    }
    change.kind = RegFileChange::kSetValue;
    if (pos < line.size() && line[pos] == '"') {
        std::string problem;
        if (!Unquote(m_codePage, line, pos, change.data, problem)) return Fail(problem);
        if (!TrimBlanks(line.substr(pos)).empty()) return Fail("text after the closing quote of a value");
        change.type = REG_SZ;
        change.data += '\0';
        return true;
    }
    if (StartsWithNoCase(line, pos, "dword:")) {
        change.type = REG_DWORD;
        if (!ParseDword(line.substr(pos + 6), change.data)) return Fail("dword: needs 1 to 8 hex digits");
        return true;
    }
    if (StartsWithNoCase(line, pos, "hex:")) {
        change.type = REG_BINARY;
        pos += 4;
    } else if (StartsWithNoCase(line, pos, "hex(")) {
        size_t close = line.find(')', pos);
        std::string number = close == std::string::npos ? std::string() : line.substr(pos + 4, close - pos - 4);
        std::string bytes;
        if (!ParseDword(number, bytes) || line.compare(close + 1, 1, ":") != 0)
            return Fail("hex(N): needs a type number of 1 to 8 hex digits");
        change.type = static_cast<DWORD>(static_cast<unsigned char>(bytes[0])) |
                      static_cast<DWORD>(static_cast<unsigned char>(bytes[1])) << 8 |
                      static_cast<DWORD>(static_cast<unsigned char>(bytes[2])) << 16 |
                      static_cast<DWORD>(static_cast<unsigned char>(bytes[3])) << 24;
        pos = close + 2;
    } else {
        return Fail("value data must be \"text\", dword:, hex:, hex(N): or -");
    }
    if (!ParseHexBytes(line.substr(pos), change.data)) return Fail("hex data must be bytes like 0a,ff separated by commas");
    // The registry's ANSI calls take string data in the code page.
    const bool stringType = change.type == REG_SZ || change.type == REG_EXPAND_SZ || change.type == REG_MULTI_SZ;
    if (m_unicodeData && stringType) {
        if (change.data.size() % 2 != 0) return Fail("UTF-16 string data of an odd number of bytes");
        std::u16string units;
        for (size_t i = 0; i < change.data.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(change.data[i]) |
                                           static_cast<unsigned char>(change.data[i + 1]) << 8);
        std::string converted;
        if (!PvUtf16ToCodePage(m_codePage, units, converted))
            return Fail("string data holding characters that code page " + std::to_string(m_codePage) + " cannot hold");
        change.data = converted;
    }
    return true;
}

// Closes a key handle when it is replaced or goes out of scope.
class COpenKey {
public:
    COpenKey() = default;
    ~COpenKey() { Reset(nullptr); }
    COpenKey(const COpenKey&) = delete;
    COpenKey& operator=(const COpenKey&) = delete;
    void Reset(HKEY key) {
        if (m_key) RegCloseKey(m_key);
        m_key = key;
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

LONG ApplyFailure(const RegFileChange& change, const std::string& what, LONG code, std::string& error) {
    error = "line " + std::to_string(change.line) + ": cannot " + what + ": " + RegistryErrorText(code);
    return code;
}

}  // namespace

const char* RegRootName(HKEY root) {
    for (const RootName& entry : ROOT_NAMES)
        if (entry.root == root) return entry.name;
    return nullptr;
}

bool IsRegHiveDeletion(unsigned codePage, HKEY root, const std::string& path) {
    const size_t depth = PathDepth(codePage, path);
    return depth == 0 || (depth == 1 && root != HKEY_CLASSES_ROOT);
}

bool ParseRegKeyName(unsigned codePage, const std::string& text, HKEY& root, std::string& path) {
    // Split by characters: in a double-byte code page the second byte of a
    // character may be 5C, the backslash.
    size_t slash = MbFindFirstOf(codePage, text, "\\");
    std::string rootText = text.substr(0, slash);
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    for (const RootName& entry : ROOT_NAMES) {
        if (!MbEqualNoCase(codePage, rootText, entry.name) && !MbEqualNoCase(codePage, rootText, entry.shortName))
            continue;
        // Every level needs a name: no doubled, leading or trailing backslash.
        if (slash != std::string::npos &&
            (rest.empty() || rest[0] == '\\' || MbFind(codePage, rest, "\\\\") != std::string::npos ||
             MbFindLast(codePage, rest, '\\') == rest.size() - 1))
            return false;
        root = entry.root;
        path = rest;
        return true;
    }
    return false;
}

bool ParseRegKeyName(const std::string& text, HKEY& root, std::string& path) {
    return ParseRegKeyName(SystemCodePage(), text, root, path);
}

bool ParseRegFile(unsigned codePage, const std::string& text, std::vector<RegFileChange>& changes,
                  std::string& error) {
    CRegFileParser parser(codePage, text, changes);
    return parser.Parse(error);
}

bool ParseRegFile(const std::string& text, std::vector<RegFileChange>& changes, std::string& error) {
    return ParseRegFile(SystemCodePage(), text, changes, error);
}

namespace {

// A change that the registry calls would carry out on another key or value
// than it names (a name cut at a NUL), or one that would take a whole hive.
bool IsUnsafeChange(const RegFileChange& change) {
    if (change.path.find('\0') != std::string::npos || change.name.find('\0') != std::string::npos) return true;
    return change.kind == RegFileChange::kDeleteKey && IsRegHiveDeletion(SystemCodePage(), change.root, change.path);
}

// Checked for the whole list first: Windows keeps what was applied before a
// failing line, so a refused line must come before any change.
LONG RefuseUnsafeChanges(const std::vector<RegFileChange>& changes, std::string& error) {
    for (const RegFileChange& change : changes) {
        if (!IsUnsafeChange(change)) continue;
        error = "line " + std::to_string(change.line) + ": refused: " + Printable(KeyName(change.root, change.path)) +
                " is a root or a hive, or a name holds a NUL byte";
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

std::string ValueLabel(const RegFileChange& change, const std::string& key) {
    return (change.name.empty() ? std::string("the default value") : "the value \"" + Printable(change.name) + "\"") +
           " of " + Printable(key);
}

LONG ApplyChanges(const std::vector<RegFileChange>& changes, std::string& error) {
    COpenKey current;
    std::string currentName;  // of the key the values below a key line go to
    for (const RegFileChange& change : changes) {
        LONG result = ERROR_SUCCESS;
        switch (change.kind) {
            case RegFileChange::kOpenKey: {
                current.Reset(nullptr);
                currentName = KeyName(change.root, change.path);
                HKEY key = nullptr;
                DWORD disposition = 0;
                result = RegCreateKeyExA(change.root, change.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &key, &disposition);
                if (result != ERROR_SUCCESS) return ApplyFailure(change, "create " + Printable(currentName), result, error);
                current.Reset(key);
                break;
            }
            case RegFileChange::kDeleteKey:
                current.Reset(nullptr);
                result = static_cast<LONG>(SHDeleteKeyA(change.root, change.path.c_str()));
                if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
                    return ApplyFailure(change, "delete " + Printable(KeyName(change.root, change.path)), result, error);
                break;
            case RegFileChange::kSetValue:
                result = RegSetValueExA(current.Get(), change.name.empty() ? nullptr : change.name.c_str(), 0,
                                        change.type, reinterpret_cast<const BYTE*>(change.data.data()),
                                        static_cast<DWORD>(change.data.size()));
                if (result != ERROR_SUCCESS)
                    return ApplyFailure(change, "set " + ValueLabel(change, currentName), result, error);
                break;
            case RegFileChange::kDeleteValue:
                result = RegDeleteValueA(current.Get(), change.name.empty() ? nullptr : change.name.c_str());
                if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
                    return ApplyFailure(change, "delete " + ValueLabel(change, currentName), result, error);
                break;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryPlace() {
    char location[MAX_PATH * 4] = {};
    PvRegistryLocation(location, sizeof location);
    const std::string text = location;
    return text.rfind("the ", 0) == 0 ? text : "the registry " + text;
}

LONG ApplyRegFile(const std::vector<RegFileChange>& changes, std::string& error) {
    // One batch: all of the file or, where the registry can undo, none of it;
    // and one durable write for the whole file instead of one per change.
    LONG refused = RefuseUnsafeChanges(changes, error);
    if (refused != ERROR_SUCCESS) {
        error += "; nothing was imported";
        return refused;
    }
    const bool undoable = PvRegistryBeginBatch() == ERROR_SUCCESS;
    LONG result = ApplyChanges(changes, error);
    if (!undoable) {
        if (result != ERROR_SUCCESS) error += "; the changes above that line were made";
        return result;
    }
    LONG ended = PvRegistryEndBatch(result == ERROR_SUCCESS ? TRUE : FALSE);
    if (result != ERROR_SUCCESS) {
        error += "; nothing was imported";
        return result;
    }
    if (ended != ERROR_SUCCESS)
        error = "cannot store the changes in " + RegistryPlace() + ": " + RegistryErrorText(ended) +
                "; nothing was imported";
    return ended;
}

bool ImportRegFile(const std::string& text, std::string& error) {
    std::vector<RegFileChange> changes;
    return ParseRegFile(text, changes, error) && ApplyRegFile(changes, error) == ERROR_SUCCESS;
}

namespace {

// Asking again after ERROR_MORE_DATA: a value that keeps growing meanwhile
// ends the export instead of holding it for ever.
const int REG_EXPORT_RETRIES = 32;
const size_t REG_EXPORT_NAME_BUFFER = 256;
// A store of an older version may hold a key name beyond Windows' limit;
// it is read (and then refused by name) up to this size.
const size_t REG_EXPORT_LONGEST_KEY_NAME = 65536;

// Writes a key and everything below it without recursion: a key thousands
// of levels deep costs memory in proportion, not stack. Subkeys are opened
// by their name below their parent's handle, never by the whole path again.
class CRegExporter {
public:
    CRegExporter(HKEY root, std::string& text, std::string& problem, std::vector<std::string>& skipped)
        : m_root(root), m_codePage(SystemCodePage()), m_text(text), m_problem(problem), m_skipped(skipped) {}
    LONG Run(const std::string& path);

private:
    struct Frame {
        HKEY key;
        std::vector<std::string> subKeys;
        size_t next;
        size_t nameLength;  // of m_name for this key
        size_t depth;
    };
    LONG Visit(Frame& frame);
    LONG VisitSubKey(std::vector<Frame>& frames, HKEY parent, const std::string& name, size_t depth);
    // Whatever failed names the key it failed on, unless a refusal named more.
    LONG Failed(LONG result) {
        if (result != ERROR_SUCCESS && result != ERROR_INVALID_DATA) m_problem = Printable(m_name);
        return result;
    }
    LONG ExportValues(HKEY key);
    LONG ListSubKeys(HKEY key, std::vector<std::string>& names);
    std::string StoredPath(const std::string& path);
    LONG Refuse(const std::string& what) {
        m_problem = what;
        return ERROR_INVALID_DATA;
    }
    // Whether a name read in the code page names what it was read from: a
    // character the code page lacks comes back as '?', another name.
    bool KeyNameReadsBack(HKEY parent, const std::string& name, HKEY& key, LONG& result);

    HKEY m_root;
    unsigned m_codePage;
    std::string& m_text;
    std::string& m_problem;
    std::vector<std::string>& m_skipped;
    std::string m_name;  // of the key being written, from its root
};

// What Windows answers for a key this user may not open or read, and for the
// keys that stand for performance data rather than stored keys: regedit
// leaves such keys out of an export, and so does this.
bool IsUnexportableKey(LONG result) { return result == ERROR_ACCESS_DENIED || result == ERROR_INVALID_HANDLE; }

// Whether `a` and `b` name one key: character by character, letters
// compared by their upper case as the registry compares them. A byte that
// is no character of the code page counts as itself.
bool SameKeyName(unsigned codePage, const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t lengthA = MbCharLength(codePage, a, i), lengthB = MbCharLength(codePage, b, j);
        unsigned codeA = 0, codeB = 0;
        const bool decoded = PvDecodeCharacter(codePage, a.data() + i, lengthA, codeA) &&
                             PvDecodeCharacter(codePage, b.data() + j, lengthB, codeB);
        if (decoded ? PvUpperCaseCharacter(codeA) != PvUpperCaseCharacter(codeB)
                    : a.compare(i, lengthA, b, j, lengthB) != 0)
            return false;
        i += lengthA;
        j += lengthB;
    }
    return i == a.size() && j == b.size();
}

// The parts of a key's path, split at its backslashes (whole characters).
std::vector<std::string> PathParts(unsigned codePage, const std::string& path) {
    std::vector<std::string> parts(1);
    for (size_t pos = 0; pos < path.size();) {
        const size_t length = MbCharLength(codePage, path, pos);
        if (length == 1 && path[pos] == '\\') parts.emplace_back();
        else parts.back().append(path, pos, length);
        pos += length;
    }
    return parts;
}

// The path with each name as the registry stores it, as Windows' registry
// editor writes it, whatever letter case the caller typed. Where a part
// cannot be found or read, the rest stays as given: the export then fails
// on it, or names it as it was asked for.
std::string CRegExporter::StoredPath(const std::string& path) {
    if (path.empty()) return path;
    std::string stored;
    HKEY parent = m_root;
    bool opened = false;
    bool found = true;
    for (const std::string& part : PathParts(m_codePage, path)) {
        std::string name = part;
        std::vector<std::string> names;
        if (found && !part.empty() && ListSubKeys(parent, names) == ERROR_SUCCESS &&
            std::find(names.begin(), names.end(), part) == names.end())
            for (const std::string& each : names)
                if (SameKeyName(m_codePage, each, part)) name = each;
        stored += (stored.empty() ? "" : "\\") + name;
        HKEY child = nullptr;
        found = found && RegOpenKeyA(parent, part.c_str(), &child) == ERROR_SUCCESS;
        if (!found) continue;
        if (opened) RegCloseKey(parent);
        parent = child;
        opened = true;
    }
    if (opened) RegCloseKey(parent);
    return stored;
}

LONG CRegExporter::Run(const std::string& path) {
    HKEY key = nullptr;
    m_name = KeyName(m_root, StoredPath(path));
    LONG result = RegOpenKeyA(m_root, path.c_str(), &key);
    if (result != ERROR_SUCCESS) return Failed(result);
    std::vector<Frame> frames;
    frames.push_back(Frame{key, {}, 0, m_name.size(), PathDepth(m_codePage, path)});
    result = Failed(Visit(frames.back()));
    while (result == ERROR_SUCCESS && !frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.subKeys.size()) {
            RegCloseKey(top.key);
            frames.pop_back();
            continue;
        }
        const std::string name = top.subKeys[top.next++];
        const size_t depth = top.depth + 1;
        m_name.resize(top.nameLength);
        m_name += "\\" + name;
        // Opened by name, a backslash (a character, not the second byte of a
        // double-byte one) would name a key below another and a NUL would end
        // the name early: either would drop or swap the key.
        if (name.find('\0') != std::string::npos)
            result = Refuse(Printable(m_name) + ": a key name with a NUL");
        else if (PathDepth(m_codePage, name) > 1)
            result = Refuse(Printable(m_name) + ": a key name with a backslash");
        else if (!IsRegTextName(name))
            result = Refuse(Printable(m_name) + ": a key name with a line break");
        else if (PvUtf16Length(m_codePage, name) > REG_MAX_KEY_NAME_CHARS)
            result = Refuse(Printable(m_name) + ": a key name longer than " +
                            std::to_string(REG_MAX_KEY_NAME_CHARS) + " characters");
        else if (depth > REG_MAX_KEY_DEPTH)
            result = Refuse(Printable(m_name) + ": a key more than " + std::to_string(REG_MAX_KEY_DEPTH) +
                            " levels deep");
        if (result == ERROR_SUCCESS) result = VisitSubKey(frames, top.key, name, depth);
    }
    for (const Frame& frame : frames) RegCloseKey(frame.key);
    return result;
}

// Opens and writes one subkey, pushing its frame. A key deleted meanwhile is
// not part of the export; one the registry will not show is left out, noted.
LONG CRegExporter::VisitSubKey(std::vector<Frame>& frames, HKEY parent, const std::string& name, size_t depth) {
    HKEY child = nullptr;
    LONG result = ERROR_SUCCESS;
    if (!KeyNameReadsBack(parent, name, child, result)) return result;
    const size_t written = m_text.size();
    if (result == ERROR_SUCCESS) {
        frames.push_back(Frame{child, {}, 0, m_name.size(), depth});
        result = Visit(frames.back());
        if (result == ERROR_SUCCESS) return result;
        RegCloseKey(child);
        frames.pop_back();
        m_text.resize(written);
    }
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_KEY_DELETED) return ERROR_SUCCESS;
    if (!IsUnexportableKey(result)) return Failed(result);
    m_skipped.push_back(Printable(m_name) + ": " + RegistryErrorText(result));
    return ERROR_SUCCESS;
}

bool CRegExporter::KeyNameReadsBack(HKEY parent, const std::string& name, HKEY& key, LONG& result) {
    result = RegOpenKeyA(parent, name.c_str(), &key);
    if (result != ERROR_FILE_NOT_FOUND || name.find('?') == std::string::npos) return true;
    result = Refuse(Printable(m_name) + ": a key name that code page " + std::to_string(m_codePage) +
                    " cannot hold");
    return false;
}

LONG CRegExporter::Visit(Frame& frame) {
    m_text += "[" + m_name + "]\n";
    LONG result = ExportValues(frame.key);
    if (result == ERROR_SUCCESS) result = ListSubKeys(frame.key, frame.subKeys);
    m_text += "\n";
    return result;
}

LONG CRegExporter::ExportValues(HKEY key) {
    std::vector<char> name(REG_EXPORT_NAME_BUFFER);
    std::string data(REG_EXPORT_NAME_BUFFER, '\0');
    int retries = 0;
    for (DWORD index = 0;;) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD type = REG_NONE;
        DWORD dataSize = static_cast<DWORD>(data.size());
        LONG result = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(&data[0]), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result == ERROR_MORE_DATA) {
            // The data is short when it asks for more than it was given;
            // otherwise the name is.
            if (++retries > REG_EXPORT_RETRIES) return result;
            if (dataSize > data.size()) data.resize(dataSize);
            else if (name.size() < REG_MAX_VALUE_NAME_BYTES) name.resize(std::min(name.size() * 2, REG_MAX_VALUE_NAME_BYTES));
            else return result;
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        retries = 0;
        const std::string valueName(name.data(), nameSize);
        const std::string where = Printable(m_name) + ", value \"" + Printable(valueName) + "\"";
        if (!IsRegTextName(valueName)) return Refuse(where + ": a value name with a line break");
        if (PvUtf16Length(m_codePage, valueName) > REG_MAX_VALUE_NAME_CHARS)
            return Refuse(where + ": a value name longer than " + std::to_string(REG_MAX_VALUE_NAME_CHARS) +
                          " characters");
        if (valueName.find('?') != std::string::npos &&
            RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
            return Refuse(where + ": a value name that code page " + std::to_string(m_codePage) + " cannot hold");
        m_text += FormatValue(valueName, type, data.substr(0, dataSize));
        ++index;
    }
}

LONG CRegExporter::ListSubKeys(HKEY key, std::vector<std::string>& names) {
    std::vector<char> name(REG_MAX_KEY_NAME_BYTES);
    for (DWORD index = 0;;) {
        // The call gives no length: with the buffer filled with a byte that
        // is not NUL beforehand, the last NUL ends the name, and a NUL held
        // inside a name (an odd store's) is kept and refused by the caller.
        std::fill(name.begin(), name.end(), '\\');
        LONG result = RegEnumKeyA(key, index, name.data(), static_cast<DWORD>(name.size()));
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result == ERROR_MORE_DATA && name.size() < REG_EXPORT_LONGEST_KEY_NAME) {  // from an older store
            name.resize(name.size() * 2);
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        const auto end = std::find(name.rbegin(), name.rend(), '\0');
        if (end == name.rend()) return ERROR_MORE_DATA;  // no terminator: never from a sound call
        names.push_back(std::string(name.begin(), end.base() - 1));
        ++index;
    }
}

}  // namespace

LONG ExportRegKey(HKEY root, const std::string& path, std::string& text, std::string& problem,
                  std::vector<std::string>& skipped) {
    if (!RegRootName(root)) return ERROR_INVALID_HANDLE;
    const size_t before = text.size();
    CRegExporter exporter(root, text, problem, skipped);
    LONG result = exporter.Run(path);
    if (result != ERROR_SUCCESS) text.resize(before);
    // A registry not made yet (no Linux store) is an empty one, as a new
    // Windows' is: its roots hold nothing, and no key is below them.
    if (result == ERROR_PATH_NOT_FOUND && path.empty()) {
        text += "[" + KeyName(root, path) + "]\n\n";
        result = ERROR_SUCCESS;
    } else if (result == ERROR_PATH_NOT_FOUND) {
        result = ERROR_FILE_NOT_FOUND;
    }
    return result;
}

LONG ExportRegKey(HKEY root, const std::string& path, std::string& text, std::string& problem) {
    std::vector<std::string> skipped;
    return ExportRegKey(root, path, text, problem, skipped);
}

LONG ExportRegKey(HKEY root, const std::string& path, std::string& text) {
    std::string problem;
    return ExportRegKey(root, path, text, problem);
}

namespace {

// Whether more bytes could still make `line` (a first line without its line
// break, leading blanks taken off) the header `signature`: a beginning of
// it, or the whole of it with blanks after, and perhaps the '\r' of "\r\n".
bool MayBecomeHeader(const std::string& line, const std::string& signature) {
    if (line.size() <= signature.size()) return signature.compare(0, line.size(), line) == 0;
    if (line.compare(0, signature.size(), signature) != 0) return false;
    size_t end = line.size();
    if (line[end - 1] == '\r') --end;
    for (size_t i = signature.size(); i < end; ++i)
        if (!IsBlank(line[i])) return false;
    return true;
}

}  // namespace

bool RegFileHeaderRuledOut(const std::string& start) {
    // UTF-16 files (and what may still become their mark) are left to the parser.
    if (start.empty() || start == "\xFF" || HasUtf16Mark(start)) return false;
    const std::string utf8Mark = "\xEF\xBB\xBF";
    if (start.size() < utf8Mark.size() && utf8Mark.compare(0, start.size(), start) == 0) return false;
    const size_t begin = start.compare(0, utf8Mark.size(), utf8Mark) == 0 ? utf8Mark.size() : 0;
    const size_t lineEnd = start.find('\n', begin);
    std::string line = start.substr(begin, lineEnd == std::string::npos ? std::string::npos : lineEnd - begin);
    if (lineEnd != std::string::npos) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string header = TrimBlanks(line);
        return header != REG_FILE_SIGNATURE && header != REG_FILE_SIGNATURE_5;
    }
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    line.erase(0, first);
    return !MayBecomeHeader(line, REG_FILE_SIGNATURE) && !MayBecomeHeader(line, REG_FILE_SIGNATURE_5);
}
