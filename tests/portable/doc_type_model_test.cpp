// The registrar's record, list and text tests: nothing here reads the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mb_string.h"
#include "platform/platform.h"
#include "shell_verbs/doc_type_entry.h"
#include "shell_verbs/doc_type_list.h"
#include "shell_verbs/name_index.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "shell_verbs/verb_changes.h"

namespace {

// One spelling of an extension and the stem expected from it. The stem counts only where ok is
// true, since a refused extension must leave the caller's string alone.
struct StemCase {
    const char* ext;
    bool ok;
    const char* stem;
};

// A good extension is one dot and at least one character after it, with no second dot, space, path
// separator or other character that Windows bars from file names. The stem keeps its letter case,
// so ".Abc" gives "Abc".
TEST(DocTypeEntryTest, GetStemAcceptsOnlyWellFormedExtensions) {
    const StemCase cases[] = {
        {".abc", true, "abc"},   {".Abc", true, "Abc"},  {".a", true, "a"},      {".7z", true, "7z"},
        {".", false, ""},        {"", false, ""},        {"abc", false, ""},     {".a.b", false, ""},
        {"..", false, ""},       {".a b", false, ""},    {". ", false, ""},      {".a\\b", false, ""},
        {".a/b", false, ""},     {".a:b", false, ""},    {".a*", false, ""},     {".a?", false, ""},
        {".a\"", false, ""},     {".a<", false, ""},     {".a>", false, ""},     {".a|", false, ""},
    };
    for (const StemCase& c : cases) {
        CDocTypeEntry entry(c.ext, "Pagevine.abc");
        // Filled beforehand so that a GetStem that clears or half fills its output before refusing
        // is caught.
        std::string stem = "unchanged";
        EXPECT_EQ(entry.GetStem(stem) != FALSE, c.ok) << c.ext;
        EXPECT_EQ(stem, c.ok ? std::string(c.stem) : std::string("unchanged")) << c.ext;
        // The registrar has its own entry point for the same rule; running it over the same table
        // keeps the two from drifting apart.
        EXPECT_EQ(CShellVerbRegistrar::IsValidExtension(c.ext) != FALSE, c.ok) << c.ext;
    }
}

// A record needs both halves: a good extension with an empty ProgID fails, and so does a good
// ProgID under a bad extension.
TEST(DocTypeEntryTest, IsWellFormedNeedsExtensionAndPlainProgId) {
    const struct {
        const char* ext;
        const char* progId;
        bool ok;
    } cases[] = {
        {".abc", "Pagevine.abc", true}, {".abc", "txtfile", true},  {".abc", "", false},
        {".abc", "a b", false},         {".abc", "a\\b", false},    {".abc", "\\", false},
        {"", "Pagevine.abc", false},    {"abc", "Pagevine.abc", false}, {".a b", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDocTypeEntry(c.ext, c.progId).IsWellFormed() != FALSE, c.ok) << c.ext << " " << c.progId;
    }
    // ProgIDs are held to a looser rule than extensions: further dots and a colon pass here, while
    // a space, a backslash or an empty name does not.
    for (const char* progId : {"Pagevine.abc", "Word.Document.8", "a:b"})
        EXPECT_TRUE(CShellVerbRegistrar::IsValidProgId(progId)) << progId;
    for (const char* progId : {"", " ", "a b", "a\\b", "\\"})
        EXPECT_FALSE(CShellVerbRegistrar::IsValidProgId(progId)) << progId;
}

// The order is by byte value, so ".Z" (5A) comes before ".a" (61). The last case needs the bytes
// taken as unsigned: C3 read as a signed char would be negative and sort before "a". Equal
// extensions are not less than each other, as a sort requires.
TEST(DocTypeEntryTest, LessByExtComparesBytesCaseSensitively) {
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {".ab", ".abc", true},  {".abc", ".ab", false}, {".1", ".a", true},    {".Z", ".a", true},
        {".a", ".B", false},    {".abc", ".abc", false}, {"", ".a", true},     {".a", ".\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        CDocTypeEntry a(c.a, "x"), b(c.b, "x");
        EXPECT_EQ(CDocTypeEntry::LessByExt(&a, &b) != FALSE, c.less) << c.a << " < " << c.b;
    }
}

// Flattens a list to "ext=progId" texts, so that one comparison checks order and content and a
// failure prints readably.
std::vector<std::string> Describe(const CDocTypeList& list) {
    std::vector<std::string> out;
    for (const CDocTypeEntry& e : list) out.push_back(e.m_ext + "=" + e.m_progId);
    return out;
}

// The digits after the equals sign record the order of insertion: ".a=1" must stay ahead of
// ".a=2", and ".b=1" ahead of ".b=2".
TEST(DocTypeListTest, SortIsStableAndCopiesAreIndependent) {
    CDocTypeList list;
    for (const char* text : {".b=1", ".a=1", ".b=2", ".B=1", ".a=2", ".ab=1"}) {
        std::string s = text;
        list.AppendCopy(CDocTypeEntry(s.substr(0, s.find('=')), s.substr(s.find('=') + 1)));
    }
    list.SortByExt();
    EXPECT_EQ(Describe(list),
              (std::vector<std::string>{".B=1", ".a=1", ".a=2", ".ab=1", ".b=1", ".b=2"}));

    CDocTypeList copy;
    copy.AppendCopies(list);
    // The source is emptied before the copy is looked at, so a copy that shared its records with
    // the source would show here.
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(copy.GetCount(), 6u);
    EXPECT_EQ(copy.begin()->m_ext, ".B");
}

TEST(DocTypeListTest, TypesMatchByExtensionIgnoringCase) {
    CDocTypeList list;
    list.AppendCopy(CDocTypeEntry(".abc", "Pagevine.abc"));
    list.AppendCopy(CDocTypeEntry(".txt", "txtfile"));
    const struct {
        const char* ext;
        const char* progId;
        bool byExt;
        bool byBoth;
    } cases[] = {
        {".abc", "Pagevine.abc", true, true}, {".ABC", "pagevine.ABC", true, true},
        {".abc", "Other", true, false},       {".ab", "Pagevine.abc", false, false},
        {".txt", "txtfile", true, true},      {".doc", "txtfile", false, false},
    };
    // The registrar's one matcher is the name index; a type matched by its
    // extension under another ProgID is one held elsewhere.
    const CNameIndex byExt = CNameIndex::ByExt(list);
    for (const auto& c : cases) {
        CDocTypeList wanted;
        wanted.AppendCopy(CDocTypeEntry(c.ext, c.progId));
        EXPECT_EQ(byExt.Contains(c.ext), c.byExt) << c.ext;
        // With the extension found, an empty result from FindTypesHeldElsewhere means the ProgID
        // matched too, again whatever its letter case: ".ABC" with "pagevine.ABC" counts as the
        // listed type.
        EXPECT_EQ(byExt.Contains(c.ext) && FindTypesHeldElsewhere(list, wanted).empty(), c.byBoth) << c.ext;
    }
    EXPECT_FALSE(CNameIndex::ByExt(CDocTypeList()).Contains(".abc"));
}

// The index stands in for the pairwise comparison in the registrar's loops:
// it must find exactly the names that comparison calls equal, and the first
// record of equal ones.
TEST(NameIndexTest, AgreesWithTheComparisonItReplaces) {
    // Names with a NUL are built with an explicit length, as a plain literal would stop at it.
    // ".@[" and ".`{" differ by 20 hex in each character after the dot, just as upper and lower
    // case letters do, but are not letters, so folding by that bit alone would wrongly join them.
    const std::vector<std::string> names = {
        ".abc", ".ABC", ".Abc", ".ab", ".abcd", "", ".", std::string(".a\0b", 4), std::string(".A\0b", 4),
        std::string(".a\0", 3), ".a", ".A", "\xC4", "\xE4", ".\x82\x60", ".\x82\x81", ".@[", ".`{",
        ".a b", ".a\xFF", ".A\xFF", "Pagevine.Abc", "pagevine.abc"};
    CDocTypeList list;
    for (const std::string& name : names) list.AppendCopy(CDocTypeEntry(name, "P" + name));
    const CNameIndex index = CNameIndex::ByExt(list);
    for (const std::string& probe : names) {
        const CDocTypeEntry* first = nullptr;
        // The plain linear search is the yardstick: it keeps the first equal record, and the index
        // must return that very address, not merely an equal record.
        for (const CDocTypeEntry& entry : list)
            if (!first && MbEqualNoCaseAcp(entry.m_ext, probe)) first = &entry;
        EXPECT_EQ(index.Find(probe), first) << MbToLowerAcp(probe);
        EXPECT_EQ(index.Contains(probe), first != nullptr) << MbToLowerAcp(probe);
    }
    // The list holds ".ABC" as its second record, yet the probe must give the first, ".abc",
    // because the two are equal without case.
    EXPECT_EQ(index.Find(".ABC"), &*list.begin());
    EXPECT_FALSE(index.Contains(".x"));
    // An index built from nothing must not find the empty name either, although an empty name is a
    // valid entry in the list above.
    EXPECT_FALSE(CNameIndex().Contains(""));
}

TEST(RefersToViewerTest, LooksForTheFileNameInTheLastPathPart) {
    // The first cases use the separator of the build, the later ones literal backslashes. The name
    // may end a longer one, as in "OldPagevine.exe", but a folder called Pagevine.exe does not
    // count.
    const std::string sep = PV_PATH_SEPARATOR_TEXT;
    const struct {
        std::string text;
        bool viewer;
    } cases[] = {
        {"", false},
        {"pagevine.exe", true},
        {"PAGEVINE.EXE,1", true},
        {sep + "PROGRA~1" + sep + "VIEWER" + sep + "Pagevine.exe,1", true},
        {sep + "Tools" + sep + "OldPagevine.exe,0", true},
        {sep + "Pagevine.exe" + sep + "other.exe", false},
        {sep + "Tools" + sep + "other.exe,2", false},
        {"Pagevine.ex", false},
        // Registry values hold Windows paths, whatever the build.
        {"C:\\PROGRA~1\\VIEWER\\Pagevine.exe,1", true},
        {"C:\\Pagevine.exe\\other.exe,0", false},
        {"C:\\Pagevine.exe\\other.exe", false},
        {"\\\\server\\Pagevine.exe\\Tools\\xyzedit.exe,2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TestableRegistrar::RefersToViewer(c.text) != FALSE, c.viewer) << c.text;
}

}  // namespace
