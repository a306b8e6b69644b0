// The changes pagevine-regshell asks for, made of Load and Update: which
// list each one hands to Update, what reading back finds, and moving the
// verbs to a viewer in another folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reg_scenario.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "registry/registry_key.h"
#include "shell_verbs/verb_changes.h"
#include "support/test_support.h"

namespace {

using reg_scenario::Scenario;

CDocTypeList Types(const std::vector<CDocTypeEntry>& entries) {
    CDocTypeList list;
    for (const CDocTypeEntry& entry : entries) list.AppendCopy(entry);
    return list;
}

std::string Show(const CDocTypeList& list) {
    std::string out;
    for (const CDocTypeEntry& type : list) out += type.m_ext + "=" + type.m_progId + " ";
    return out;
}

std::string Show(const std::vector<std::string>& exts) {
    std::string out;
    for (const std::string& ext : exts) out += ext + " ";
    return out;
}

TEST(VerbChanges, WantedListsMatchExtensionsInAnyLetterCase) {
    const CDocTypeList current = Types({CDocTypeEntry(".abc", "Pagevine.abc"), CDocTypeEntry(".ABD", "OtherApp.abd")});

    // A current type keeps its ProgID; only new extensions are added.
    const CDocTypeList added = Types({CDocTypeEntry(".abd", "Pagevine.abd"), CDocTypeEntry(".abe", "Pagevine.abe")});
    EXPECT_EQ(Show(WithTypesAdded(current, added)), ".abc=Pagevine.abc .ABD=OtherApp.abd .abe=Pagevine.abe ");

    EXPECT_EQ(Show(WithoutExtensions(current, {".ABC", ".xyz"})), ".ABD=OtherApp.abd ");
    EXPECT_EQ(Show(WithoutExtensions(current, {})), Show(current));

    const std::vector<TypeHeldElsewhere> held = FindTypesHeldElsewhere(current, added);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].ext, ".abd");
    EXPECT_EQ(held[0].currentProgId, "OtherApp.abd");
    // The same ProgID in another letter case is no other holder.
    EXPECT_TRUE(FindTypesHeldElsewhere(current, Types({CDocTypeEntry(".ABC", "PAGEVINE.ABC")})).empty());
}

class VerbChangesTest : public Scenario {};

TEST_F(VerbChangesTest, CheckVerbsReadsTheRegistryAgain) {
    Given({"verb_abc.reg", "regshell_abc.reg"});
    const VerbShortfall none =
        CheckVerbs(Types({CDocTypeEntry(".ABC", "Pagevine.abc")}), Types({CDocTypeEntry(".abd", "Pagevine.abd")}));
    EXPECT_TRUE(none.IsEmpty()) << Show(none.notGiven) << "/ " << Show(none.notTaken);

    const VerbShortfall some =
        CheckVerbs(Types({CDocTypeEntry(".abc", "Pagevine.abc"), CDocTypeEntry(".abd", "Pagevine.abd")}),
                   Types({CDocTypeEntry(".Abc", "Pagevine.abc")}));
    EXPECT_EQ(Show(some.notGiven), ".abd=Pagevine.abd ");
    EXPECT_EQ(Show(some.notTaken), ".Abc ");
}

TEST_F(VerbChangesTest, MoveViewerTakesTheViewersTypesAlongAndLeavesOthers) {
    // .abc runs the viewer now (the bare file name: no folder recorded);
    // .abd's verb runs a viewer elsewhere and is not the registrar's to move.
    const char kElsewhere[] =
        "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abd\"\n"
        "[HKEY_CLASSES_ROOT\\Pagevine.abd\\shell\\ReadWithPagevine\\command]\n"
        "@=\"C:\\\\Elsewhere\\\\Pagevine.exe \\\"%1\\\"\"\n";
    Given({"verb_abc.reg", "regshell_abc.reg", "regshell_abd.reg"}, kElsewhere);
    TempDir scratch;
    const std::string folder = (scratch / "viewer").string();  // no separator at its end
    const std::string viewer = folder + PV_PATH_SEPARATOR_TEXT + "Pagevine.exe";

    const ViewerMove move = MoveViewer(folder);
    ASSERT_EQ(move.error, ERROR_SUCCESS);
    EXPECT_TRUE(move.failures.empty());
    EXPECT_TRUE(move.shortfall.IsEmpty());
    EXPECT_EQ(move.commandPath, viewer);
    EXPECT_EQ(Show(move.moved), ".abc=Pagevine.abc ");
    EXPECT_EQ(State(), Expected({"regshell_abc.reg", "regshell_abd.reg"},
                                std::string(kElsewhere) +
                                    "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n"
                                    "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"@VIEWER@,1\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine]\n"
                                    "@=\"Read with Pagevine\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec]\n"
                                    "@=\"[open(\\\"%1\\\")]\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n"
                                    "@=\"@VIEWER@ \\\"%1\\\"\"\n",
                                {{"DIR", folder + PV_PATH_SEPARATOR_TEXT}, {"VIEWER", viewer}}));

    RecordedViewer recorded = ReadRecordedViewer();
    ASSERT_EQ(recorded.state, RecordedViewer::USABLE);
    EXPECT_EQ(recorded.folder, folder + PV_PATH_SEPARATOR_TEXT);
    // A folder given with its separator is recorded as it is.
    const ViewerMove again = MoveViewer(recorded.folder);
    ASSERT_EQ(again.error, ERROR_SUCCESS);
    recorded = ReadRecordedViewer();
    ASSERT_EQ(recorded.state, RecordedViewer::USABLE);
    EXPECT_EQ(recorded.folder, folder + PV_PATH_SEPARATOR_TEXT);
    EXPECT_EQ(Show(again.moved), ".abc=Pagevine.abc ");
}

TEST_F(VerbChangesTest, BookkeepingEntriesAreListedWhateverTheirState) {
    EXPECT_TRUE(BookkeepingEntryNames().empty());
    Given({"regshell_abc.reg", "stale_entry_abf.reg", "removing_abc.reg"});
    std::vector<std::string> names = BookkeepingEntryNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".abc", ".abf"}));
}

TEST_F(VerbChangesTest, CheckVerbsReadsTheClassesForADroppedType) {
    const CDocTypeList dropped = Types({CDocTypeEntry(".abc", "Pagevine.abc")});
    const struct {
        const char* name;
        std::initializer_list<std::string> fixtures;
        const char* extra;
        bool taken;
    } cases[] = {
        // A removal whose deletions all failed: marked, command intact.
        {"marked entry, verb intact", {"removing_abc.reg"},
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n@=\"Pagevine.exe \\\"%1\\\"\"\n", false},
        {"marked entry, verb gone", {"removing_abc.reg"}, "", false},
        {"entry gone, verb intact", {"verb_abc.reg"}, "", false},
        {"entry and verb gone", {}, "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n", true},
        {"verb kept for another type of the ProgID", {"verb_abc.reg"},
         "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd]\n@=\"Pagevine.abc\"\n\"NewCreated\"=dword:00000000\n",
         true},
    };
    for (const auto& c : cases) {
        reg_scenario::ClearScope();
        Given(c.fixtures, c.extra);
        const VerbShortfall shortfall = CheckVerbs(CDocTypeList(), dropped);
        EXPECT_EQ(Show(shortfall.notTaken), c.taken ? "" : ".abc ") << c.name;
        EXPECT_EQ(shortfall.readError, ERROR_SUCCESS) << c.name;
    }
}

TEST_F(VerbChangesTest, MoveViewerKilledAfterRecordingTheFolderIsCompletedByTheNextRun) {
    // The state a run left that was killed right after recording the new
    // folder: the types still run the bare viewer it moved from.
    TempDir scratch;
    const std::string folder = (scratch / "viewer").string() + PV_PATH_SEPARATOR_TEXT;
    Given({"verb_abc.reg", "regshell_abc.reg"},
          "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell]\n\"MovingFrom\"=\"Pagevine.exe\"\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n",
          {{"DIR", folder}});
    const ViewerMove move = MoveViewer(folder);
    ASSERT_EQ(move.error, ERROR_SUCCESS);
    EXPECT_EQ(Show(move.moved), ".abc=Pagevine.abc ");
    EXPECT_TRUE(move.shortfall.IsEmpty());
    EXPECT_TRUE(CheckVerbs(move.moved, CDocTypeList()).IsEmpty());
    // The mark is gone with the move.
    std::string left;
    EXPECT_FALSE(CRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Pagevine\\RegShell").ReadString("MovingFrom", left));
}

TEST(VerbChangesFolders, FoldersWhoseCommandCouldNotBeReadBackAreRefused) {
    const std::string sep = PV_PATH_SEPARATOR_TEXT;
    // A full path: the root, or on Windows a drive's (two bytes more, taken
    // off the names below so the lengths stay those of the cases).
    const std::string root = sep == "/" ? sep : "C:" + sep;
    const size_t more = root.size() - 1;
    const struct {
        std::string folder;
        ViewerFolderProblem problem;
    } cases[] = {
        {root + "Program Files" + sep + "Pagevine", VIEWER_FOLDER_FITS},
        {root + std::string(502 - more, 'f'), VIEWER_FOLDER_FITS},  // a command line of 521 bytes
        {root + std::string(503 - more, 'f'), VIEWER_COMMAND_TOO_LONG},
        {root + std::string(500 - more, 'f') + " x", VIEWER_COMMAND_TOO_LONG},  // quoted: two bytes more
        {root + std::string(519 - more, 'f'), VIEWER_COMMAND_TOO_LONG},
        {root + std::string(520 - more, 'f'), VIEWER_FOLDER_TOO_LONG},  // its separator makes 522
        {root + std::string(519 - more, 'f') + sep, VIEWER_COMMAND_TOO_LONG},
        {root + std::string(520 - more, 'f') + sep, VIEWER_FOLDER_TOO_LONG},
        {root + "a\"b", VIEWER_FOLDER_HAS_QUOTE},
        {root + "a%1b", VIEWER_FOLDER_HAS_PERCENT},
        {root + "a\nb", VIEWER_FOLDER_HAS_CONTROL},
        {"relative" + sep + "dir", VIEWER_FOLDER_NOT_FULL},
        {sep + "Program Files", sep == "/" ? VIEWER_FOLDER_FITS : VIEWER_FOLDER_NOT_FULL},  // no drive
        {"\\\\server\\share", VIEWER_FOLDER_FITS},
        {"\\\\server\\share\\Pagevine", VIEWER_FOLDER_FITS},
        // No server or no share: the shell would take Pagevine.exe for a server.
        {"\\\\", VIEWER_FOLDER_NOT_FULL},
        {"\\\\\\", VIEWER_FOLDER_NOT_FULL},
        {"\\\\server", VIEWER_FOLDER_NOT_FULL},
        {"\\\\server\\", VIEWER_FOLDER_NOT_FULL},
        {"\\\\.\\pipe\\", VIEWER_FOLDER_NOT_FULL},
        {"\\\\?\\C:\\Apps", VIEWER_FOLDER_NOT_FULL},
        {"//", VIEWER_FOLDER_NOT_FULL},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckViewerFolder(c.folder), c.problem) << c.folder;
}

}  // namespace

TEST_F(VerbChangesTest, WholeChangesReturnWhatTheyKeptAndWhatFellShort) {
    Given({"verb_abc.reg", "regshell_abc.reg", "stale_entry_abf.reg"});

    // .abc carries the verb as Pagevine.abc and stays so.
    const VerbChange added =
        AddTypes(Types({CDocTypeEntry(".ABC", "Other.abc"), CDocTypeEntry(".abd", "Pagevine.abd")}));
    EXPECT_EQ(added.readError, ERROR_SUCCESS);
    ASSERT_EQ(added.kept.size(), 1u);
    EXPECT_EQ(added.kept[0].ext, ".ABC");
    EXPECT_EQ(added.kept[0].currentProgId, "Pagevine.abc");
    EXPECT_TRUE(added.failures.empty());
    EXPECT_TRUE(added.shortfall.IsEmpty()) << Show(added.shortfall.notGiven) << "/ " << Show(added.shortfall.notTaken);

    // Of the extensions asked for, those that do not carry the verb are
    // reported by the state of their entry, in the order asked.
    const VerbChange removed = RemoveTypes({".xyz", ".abd", ".abf"});
    EXPECT_EQ(removed.readError, ERROR_SUCCESS);
    ASSERT_EQ(removed.entries.size(), 2u);
    EXPECT_EQ(removed.entries[0].ext, ".xyz");
    EXPECT_EQ(removed.entries[0].state, CShellVerbRegistrar::ENTRY_MISSING);
    EXPECT_EQ(removed.entries[1].ext, ".abf");
    EXPECT_EQ(removed.entries[1].state, CShellVerbRegistrar::ENTRY_WITHOUT_VERB);
    EXPECT_TRUE(removed.shortfall.IsEmpty()) << Show(removed.shortfall.notTaken);

    const VerbChange set = SetTypes(Types({CDocTypeEntry(".abe", "Pagevine.abe")}));
    EXPECT_TRUE(set.kept.empty());
    EXPECT_TRUE(set.shortfall.IsEmpty()) << Show(set.shortfall.notGiven) << "/ " << Show(set.shortfall.notTaken);
    CShellVerbRegistrar check;
    check.Load();
    EXPECT_EQ(Show(check.GetTypes()), ".abe=Pagevine.abe ");
}

TEST_F(VerbChangesTest, UpdateKeepsTheTypesItDropped) {
    Given({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    ASSERT_EQ(Show(registrar.GetTypes()), ".abc=Pagevine.abc .abd=Pagevine.abd ");
    registrar.Update(Types({CDocTypeEntry(".ABD", "Pagevine.abd"), CDocTypeEntry(".abe", "Pagevine.abe")}));
    EXPECT_EQ(Show(registrar.GetDroppedTypes()), ".abc=Pagevine.abc ");
    // Each Update settles its own set: the loaded types all wanted, none is dropped.
    registrar.Update(Types({CDocTypeEntry(".abc", "Pagevine.abc"), CDocTypeEntry(".abd", "Pagevine.abd")}));
    EXPECT_EQ(Show(registrar.GetDroppedTypes()), "");
}
