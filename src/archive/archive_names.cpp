/*
 * Judges the names stored in an archive: whether each can become a file of its own in one folder,
 * and whether two of them would become the same file. CheckEntryNames runs the whole check: it
 * cuts each stored name to its bare name, looks for a fault, then hands the bare names to
 * FindSameNames and to the test for short aliases. Single-name tests use the system's code page,
 * while the list checks use a named code page or, given 0, those of PackerCodePages(). Nothing is
 * kept between calls.
 */
#include "archive/archive_names.h"

#include <algorithm>
#include <cstring>

#include "archive/sfx_format.h"
#include "common/mb_string.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `text` is folded, so `word` must be given in capitals: "Com" matches "COM", but no text
// would match a lower-case word.
bool EqualAsciiNoCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= text.size() || UpperAscii(text[i]) != word[i]) return false;
    // The word has ended here; text that goes on, as "CONX" does after "CON", is no match.
    return i == text.size();
}

// The Unicode values of superscript 1, 2 and 3, so the caller must decode the bytes first.
bool IsSuperscriptDigit(unsigned code) { return code == 0xB9 || code == 0xB2 || code == 0xB3; }

// Windows takes the part before the first dot, spaces at its end aside, for
// the device: "nul.txt", "NUL .tar.gz" and "Com1 " all open one.
bool IsDeviceName(const std::string& bareName, unsigned codePage) {
    // A dot or a space is never the trail byte of a double-byte character.
    std::string stem = bareName.substr(0, bareName.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualAsciiNoCase(stem, device)) return true;
    // Four bytes are the least that leave something after the three letters, so `number` is never
    // empty and plain "COM" passes as a file name.
    if (stem.size() < 4 || !(EqualAsciiNoCase(stem.substr(0, 3), "COM") || EqualAsciiNoCase(stem.substr(0, 3), "LPT")))
        return false;
    const std::string number = stem.substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    unsigned code = 0;
    // What follows the letters must be one whole character. Superscript 2 is the single byte B2 in
    // code page 1252 but C2 B2 in UTF-8, so the byte count alone can't decide.
    return MbCharLength(codePage, number, 0) == number.size() &&
           PvDecodeCharacter(codePage, number.data(), number.size(), code) && IsSuperscriptDigit(code);
}

// Sorts the names by key and gives each name whose key an earlier name has
// the first such name, unless `first` already holds an earlier one.
template <typename Key>
void MarkSameKeys(const std::vector<std::string>& names, Key key, std::vector<size_t>& first) {
    std::vector<std::pair<std::string, size_t>> keyed;
    keyed.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) keyed.emplace_back(key(names[i]), i);
    // Pairs sort by key and then by index, so each run of equal keys begins with its lowest index.
    // For the keys a, b, b of names 0, 1, 2 the run of b starts at index 1, and first[2] becomes
    // 1.
    std::sort(keyed.begin(), keyed.end());
    // `start` marks the head of the current run. The head itself gets no entry, and std::min lets
    // a later pass with another key lower an index but not raise it; npos, the largest size_t,
    // gives way to any index.
    for (size_t i = 1, start = 0; i < keyed.size(); ++i) {
        if (keyed[i].first != keyed[start].first)
            start = i;
        else
            first[keyed[i].second] = std::min(first[keyed[i].second], keyed[start].second);
    }
}

bool IsAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Short names have room for eight characters, a dot and three more.
const size_t kShortBaseLength = 8;
const size_t kShortExtensionLength = 3;

// The index of the first bare name that is not 8.3, or npos.
size_t FirstLongName(const std::vector<std::string>& bareNames) {
    // With npos as the answer, every name is 8.3 and none of them needs a made-up alias.
    for (size_t i = 0; i < bareNames.size(); ++i)
        if (!IsShortName(bareNames[i])) return i;
    return std::string::npos;
}

EntryNameProblem Problem(EntryNameProblem::Kind kind, size_t index, size_t other = 0,
                         EntryNameFault fault = EntryNameFault::kNone) {
    EntryNameProblem problem;
    problem.kind = kind;
    problem.index = index;
    problem.other = other;
    problem.fault = fault;
    return problem;
}

}  // namespace

std::string EntryBareName(const std::string& storedName) { return EntryBareName(storedName, SystemCodePage()); }

std::string EntryBareName(const std::string& storedName, unsigned codePage) {
    // The search goes by characters: a CP932 character ending in byte 5C must not split the name.
    // A name ending in a backslash gives an empty bare name, which FindEntryNameFault then
    // refuses.
    const size_t last = MbFindLast(codePage ? codePage : SystemCodePage(), storedName, '\\');
    return last == std::string::npos ? storedName : storedName.substr(last + 1);
}

EntryNameFault FindEntryNameFault(const std::string& bareName, unsigned codePage) {
    // The empty name has to leave here, because back() below needs at least one character.
    if (bareName.empty() || bareName == "." || bareName == "..") return EntryNameFault::kNotAFileName;
    // Control characters are single bytes in every code page the installer
    // meets, never the trail byte of a double-byte character.
    for (unsigned char c : bareName)
        if (c < 0x20) return EntryNameFault::kNotAFileName;
    if (MbFindFirstOf(codePage, bareName, SFX_FORBIDDEN_NAME_CHARS) != std::string::npos)
        return EntryNameFault::kNotAFileName;
    // This comes before the device test, so "NUL " is reported for its trailing space, while "NUL
    // .txt" gets through to be reported as a device.
    if (bareName.back() == '.' || bareName.back() == ' ') return EntryNameFault::kTrailingDotOrSpace;
    if (IsDeviceName(bareName, codePage)) return EntryNameFault::kDeviceName;
    return EntryNameFault::kNone;
}

bool IsPlainEntryName(const std::string& bareName) {
    return FindEntryNameFault(bareName, SystemCodePage()) == EntryNameFault::kNone;
}

bool IsNameWindowsMapsElsewhere(const std::string& bareName) {
    const EntryNameFault fault = FindEntryNameFault(bareName, SystemCodePage());
    return fault == EntryNameFault::kTrailingDotOrSpace || fault == EntryNameFault::kDeviceName;
}

bool IsSetupName(const std::string& bareName) { return MbEqualNoCaseAcp(bareName, SFX_SETUP_NAME); }

std::vector<unsigned> PackerCodePages() {
    const unsigned utf8 = 65001;
    const unsigned own = SystemCodePage();
    // Outside UTF-8 the answer is one code page, so the callers' loops run once; in UTF-8 they run
    // nine times for each name or list.
    if (own != utf8) return {own};
    return {utf8, 1250, 1251, 1252, 1253, 932, 936, 949, 950};
}

std::string WindowsNameKey(const std::string& bareName, unsigned codePage) {
    std::string key;
    for (size_t pos = 0; pos < bareName.size();) {
        // Stepping by whole characters keeps a trail byte with the value of an ASCII letter from
        // being upper-cased by itself, which would make different characters look alike.
        const size_t length = MbCharLength(codePage, bareName, pos);
        const unsigned char first = static_cast<unsigned char>(bareName[pos]);
        unsigned code = 0;
        // ASCII is folded directly, with no need to decode it. Everything else goes into the key
        // as UTF-8, so keys are comparable only when made for the same code page.
        if (length == 1 && first < 0x80) {
            key += UpperAscii(bareName[pos]);
        } else if (PvDecodeCharacter(codePage, bareName.data() + pos, length, code)) {
            PvAppendUtf8(key, PvUpperCaseCharacter(code));
        } else {
            // 0xFF never occurs in UTF-8: these bytes match only themselves.
            key += '\xFF';
            // The length digit separates one undecodable pair (FF, '2', two bytes) from two
            // undecodable single bytes (FF, '1', byte, twice).
            key += static_cast<char>('0' + length);
            key.append(bareName, pos, length);
        }
        pos += length;
    }
    return key;
}

EntryNameFault FindPackerNameFault(const std::string& bareName, unsigned codePage) {
    const std::vector<unsigned> codePages = codePage ? std::vector<unsigned>{codePage} : PackerCodePages();
    // The first code page that finds a fault decides which one is reported; a name passes only if
    // all of them accept it.
    for (unsigned judged : codePages) {
        const EntryNameFault fault = FindEntryNameFault(bareName, judged);
        if (fault != EntryNameFault::kNone) return fault;
    }
    return EntryNameFault::kNone;
}

std::vector<std::pair<size_t, size_t>> FindSameNames(const std::vector<std::string>& names, unsigned codePage) {
    // All passes share this list, npos meaning no earlier equal was found. A name matched in
    // several passes ends up with the lowest index any of them found.
    std::vector<size_t> first(names.size(), std::string::npos);
    if (codePage == 0 || codePage == SystemCodePage())
        MarkSameKeys(names, [](const std::string& name) { return MbToLowerAcp(name); }, first);
    const std::vector<unsigned> codePages = codePage ? std::vector<unsigned>{codePage} : PackerCodePages();
    for (unsigned judged : codePages)
        MarkSameKeys(names, [judged](const std::string& name) { return WindowsNameKey(name, judged); }, first);
    // Walking the indices in order restores entry order, which the sorting by key had lost.
    std::vector<std::pair<size_t, size_t>> same;
    for (size_t i = 0; i < names.size(); ++i)
        if (first[i] != std::string::npos) same.emplace_back(i, first[i]);
    return same;
}

bool IsShortName(const std::string& bareName) {
    // The split is at the first dot. Without one, substr(0, npos) takes the whole name as the base
    // and the extension stays empty; ".txt" fails for its empty base.
    const size_t dot = bareName.find('.');
    const std::string base = bareName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : bareName.substr(dot + 1);
    if (base.empty() || base.size() > kShortBaseLength || extension.size() > kShortExtensionLength) return false;
    // The length test can't catch a second dot: "a.b.c" has the three-byte extension "b.c".
    if (extension.find('.') != std::string::npos) return false;
    // A zero byte is refused as well, since strchr finds the terminator of its list.
    for (unsigned char c : bareName)
        if (c >= 0x80 || c == ' ' || std::strchr("+,;=[]", c) != nullptr) return false;
    return true;
}

bool IsShortNameAliasShape(const std::string& bareName) {
    if (!IsShortName(bareName)) return false;
    const std::string base = bareName.substr(0, bareName.find('.'));
    // The last tilde counts. In "LONGNA~1.TXT" it is at index 6 of an eight-character base,
    // leaving "1" to be checked; "FILE~" has nothing after it and is no alias shape.
    const size_t tilde = base.rfind('~');
    if (tilde == std::string::npos || tilde + 1 == base.size()) return false;
    for (size_t i = tilde + 1; i < base.size(); ++i)
        if (!IsAsciiAlphanumeric(base[i])) return false;
    return true;
}

std::vector<EntryNameProblem> CheckEntryNames(const std::vector<std::string>& storedNames, unsigned codePage) {
    using Kind = EntryNameProblem::Kind;
    std::vector<EntryNameProblem> problems;
    std::vector<std::string> bareNames;
    bool hasSetup = false;
    for (size_t i = 0; i < storedNames.size(); ++i) {
        if (storedNames[i].size() > SFX_MAX_NAME_LENGTH) problems.push_back(Problem(Kind::kStoredNameTooLong, i));
        // One bare name is added for each stored name, even a faulty one, so an index means the
        // same entry in both lists and in the problems reported.
        bareNames.push_back(EntryBareName(storedNames[i], codePage));
        const std::string& bare = bareNames.back();
        const EntryNameFault fault = FindPackerNameFault(bare, codePage);
        // The file name's length is looked at only when the name has no other fault, so a name
        // yields at most one of these two problems.
        if (fault != EntryNameFault::kNone)
            problems.push_back(Problem(Kind::kFault, i, 0, fault));
        else if (bare.size() > SFX_MAX_FILE_NAME_BYTES)
            problems.push_back(Problem(Kind::kFileNameTooLong, i));
        if (IsSetupName(bare)) hasSetup = true;
    }
    for (const auto& same : FindSameNames(bareNames, codePage))
        problems.push_back(Problem(Kind::kSameName, same.first, same.second));
    // Where short names are on, a long name also answers to a made-up alias
    // that no check of the long names can foresee: the installer would find
    // an alias-shaped entry to be the long one's file.
    const size_t longName = FirstLongName(bareNames);
    // The long name is never paired with itself, because an alias shape must first be a short
    // name. One long name is enough to report every alias-shaped entry.
    for (size_t i = 0; longName != std::string::npos && i < bareNames.size(); ++i)
        if (IsShortNameAliasShape(bareNames[i])) problems.push_back(Problem(Kind::kShortNameAlias, i, longName));
    // An empty list gives no problem at all.
    if (!storedNames.empty() && !hasSetup) problems.push_back(Problem(Kind::kNoSetup, 0));
    return problems;
}
