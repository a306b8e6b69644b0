// Bookkeeping entries the registrar cannot show to be its own, and removals
// a killed run left unfinished: an Update touches only the former's never,
// and finishes the latter as an uninterrupted run would have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg_scenario.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

using reg_scenario::Scenario;

// The full result of adding .abe: the tree under its ProgID, the extension mapping and the
// bookkeeping entry. VIEWER and COMMAND are filled in by the tests as separate replacements,
// because the icon takes the bare path while the command puts a path with white space in quotes.
const char kAddedAbe[] =
    "[HKEY_CLASSES_ROOT\\.abe]\n@=\"Pagevine.abe\"\n"
    "[HKEY_CLASSES_ROOT\\Pagevine.abe]\n@=\"abe file\"\n"
    "[HKEY_CLASSES_ROOT\\Pagevine.abe\\DefaultIcon]\n@=\"@VIEWER@,1\"\n"
    "[HKEY_CLASSES_ROOT\\Pagevine.abe\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
    "[HKEY_CLASSES_ROOT\\Pagevine.abe\\shell\\ReadWithPagevine\\ddeexec]\n@=\"[open(\\\"%1\\\")]\"\n"
    "[HKEY_CLASSES_ROOT\\Pagevine.abe\\shell\\ReadWithPagevine\\command]\n@=\"@COMMAND@\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abe]\n@=\"Pagevine.abe\"\n"
    "\"NewCreated\"=dword:00000000\n";

// Update takes the complete list of wanted types, not a list of changes: a loaded type missing
// from it is removed. The current types are therefore copied first. Entries that Load passed over
// are not in GetTypes and so not in the result either, which is the situation these tests are
// about.
CDocTypeList CurrentPlus(const CShellVerbRegistrar& registrar, const std::vector<CDocTypeEntry>& added) {
    CDocTypeList wanted;
    wanted.AppendCopies(registrar.GetTypes());
    for (const CDocTypeEntry& type : added) wanted.AppendCopy(type);
    return wanted;
}

CDocTypeList CurrentWithout(const CShellVerbRegistrar& registrar, const std::string& ext) {
    CDocTypeList wanted;
    for (const CDocTypeEntry& type : registrar.GetTypes())
        if (type.m_ext != ext) wanted.AppendCopy(type);
    return wanted;
}

class UnprovenEntryTest : public Scenario {};

// The three ways the command line's old clean-up lost other programs' and
// older installs' data: each entry Load passes over stays as it was.
TEST_F(UnprovenEntryTest, AddingATypeLeavesAStaleEntryAndItsProgIdAlone) {
    Given({"stale_entry_abf.reg", "verb_abc.reg", "regshell_abc.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // The stale .abf entry is absent from the wanted list, exactly as a dropped type would be.
    // Update must tell the two apart by what Load accepted and leave the unaccepted entry and its
    // ProgID as they were.
    registrar.Update(CurrentPlus(registrar, {CDocTypeEntry(".abe", "Pagevine.abe")}));
    EXPECT_EQ(State(), Expected({"stale_entry_abf.reg", "verb_abc.reg", "regshell_abc.reg"}, kAddedAbe,
                                {{"VIEWER", "Pagevine.exe"}, {"COMMAND", "Pagevine.exe \"%1\""}}));
}

TEST_F(UnprovenEntryTest, AddingATypeAfterTheViewerMovedLeavesTheOlderTypes) {
    Given({"viewer_moved.reg", "verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // With no type accepted, the wanted list below holds .abe alone. If Update compared that list
    // with the stored entries instead of the loaded types, it would strip .abc and .abd here.
    EXPECT_TRUE(registrar.GetTypes().IsEmpty());
    registrar.Update(CurrentPlus(registrar, {CDocTypeEntry(".abe", "Pagevine.abe")}));
    EXPECT_EQ(State(), Expected({"viewer_moved.reg", "verb_abc.reg", "regshell_abc.reg", "verb_abd.reg",
                                 "regshell_abd.reg"},
                                kAddedAbe,
                                {{"VIEWER", registrar.GetViewerCommandPath()},
                                 // The folder holds a space: the path goes in quotes.
                                 {"COMMAND", "\"" + registrar.GetViewerCommandPath() + "\" \"%1\""}}));
}

TEST_F(UnprovenEntryTest, RemovingATypeLeavesAnotherTypesStaleEntry) {
    // .abd's verb lost its command line to something else: Load passes it over.
    auto givenWithStaleAbd = [this](std::initializer_list<std::string> fixtures) {
        reg_scenario::ClearScope();
        Given(fixtures);
        // The key is deleted through the API because the fixture texts cannot express a deletion;
        // Parse reports one as a failure.
        SHDeleteKeyA(HKEY_CLASSES_ROOT, "Pagevine.abd\\shell\\ReadWithPagevine\\command");
        return State();
    };
    // The expected state is built from the .abd fixtures alone and has to be captured first, since
    // the next call clears the scope and sets up the real starting state with both types. Both get
    // the same missing command key, so the final comparison shows that removing .abc altered
    // nothing of .abd.
    const std::string expected = givenWithStaleAbd({"verb_abd.reg", "regshell_abd.reg"});
    givenWithStaleAbd({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});

    CShellVerbRegistrar registrar;
    registrar.Load();
    ASSERT_EQ(registrar.GetTypes().GetCount(), 1u);
    registrar.Update(CurrentWithout(registrar, ".abc"));
    EXPECT_EQ(State(), expected);
}

class PendingRemovalTest : public Scenario {};

// Each row is a point at which a removal may have been cut short. Load must keep the marked type
// out of the current types and list it as pending, and Update must then finish it whether or not
// the type is wanted again.
TEST_F(PendingRemovalTest, MarkedEntryIsNoCurrentTypeAndTheNextUpdateFinishesIt) {
    const struct {
        const char* name;
        const char* extra;  // more of the state the killed run left
        bool newCreatedGone;
        std::vector<CDocTypeEntry> wanted;
        // A null pointer selects the state of a freshly added .abc, with its verb and its
        // bookkeeping entry; any other text is the whole expected state.
        const char* after;
    } cases[] = {
        {"dropped: everything of the type goes", "", false, {}, ""},
        {"with its command line still there, as just after the mark",
         "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n@=\"Pagevine.exe \\\"%1\\\"\"\n",
         false, {}, ""},
        {"NewCreated already deleted", "", true, {}, ""},
        {"wanted again: removed, then given the verb afresh", "", false, {CDocTypeEntry(".abc", "Pagevine.abc", "", 1)},
         nullptr},
    };
    for (const auto& c : cases) {
        reg_scenario::ClearScope();
        Given({"removing_abc.reg"}, c.extra);
        if (c.newCreatedGone) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Pagevine\\RegShell\\.abc", &key), ERROR_SUCCESS);
            RegDeleteValueA(key, "NewCreated");
            RegCloseKey(key);
        }
        TestableRegistrar registrar;
        registrar.Load();
        EXPECT_TRUE(registrar.GetTypes().IsEmpty()) << c.name;
        // The check is fatal because the next line dereferences begin(), which needs a non-empty
        // list.
        ASSERT_EQ(registrar.GetPendingRemovals().GetCount(), 1u) << c.name;
        EXPECT_EQ(registrar.GetPendingRemovals().begin()->m_progId, "Pagevine.abc") << c.name;
        CDocTypeList wanted;
        for (const CDocTypeEntry& type : c.wanted) wanted.AppendCopy(type);
        // In the last row the removal has to be finished before the verb is added; in the other
        // order the clean-up would take away the keys just written.
        registrar.Update(wanted);
        const std::string expected =
            c.after ? Expected({}, c.after) : Expected({"verb_abc.reg", "regshell_abc.reg"});
        EXPECT_EQ(State(), expected) << c.name;
    }
}

TEST_F(PendingRemovalTest, FinishingKeepsWhatTheRemovalKeeps) {
    // Another program's verb under the ProgID and a program the user chose:
    // the finished removal leaves what an uninterrupted one leaves.
    const char kKept[] =
        "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\open\\command]\n@=\"other.exe %1\"\n";
    // The same marked fixture without this extra verb ends in an empty registry, as the first row
    // of the previous test shows. Here the open verb keeps the ProgID key alive, and with it the
    // description and the extension mapping, while the viewer's own verb, icon and bookkeeping
    // still go.
    Given({"removing_abc.reg"}, kKept);
    CShellVerbRegistrar registrar;
    registrar.Load();
    registrar.Update(CDocTypeList());
    EXPECT_EQ(State(), Expected({}, std::string("[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n"
                                                "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n") +
                                        kKept));
}

TEST_F(PendingRemovalTest, UnsoundMarkedEntriesAreLeftAlone) {
    const char* const entries[] = {
        // no ProgID
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n\"Removing\"=dword:00000001\n",
        // a ProgID that would reach into another key
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n@=\"xyzfile\\\\shell\"\n"
        "\"Removing\"=dword:00000001\n",
        // the mark of another type
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n@=\"Pagevine.abc\"\n\"Removing\"=\"1\"\n",
    };
    for (const char* entry : entries) {
        reg_scenario::ClearScope();
        Given({"verb_abc.reg", "other_program_xyz.reg"}, entry);
        const std::string before = State();
        TestableRegistrar registrar;
        registrar.Load();
        EXPECT_TRUE(registrar.GetPendingRemovals().IsEmpty()) << entry;
        // An empty wanted list would take the verb off .abc if Load had accepted the entry as a
        // current type. The unchanged state therefore shows that it counted neither as current nor
        // as pending.
        registrar.Update(CDocTypeList());
        EXPECT_EQ(State(), before) << entry;
    }
}

TEST_F(PendingRemovalTest, DroppedTypeIsMarkedBeforeItsVerbIsTouched) {
    // A removal whose first deletion fails leaves the marked entry behind.
    Given({"verb_abc.reg", "regshell_abc.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // MarkRemoval adds a single value and leaves the verb and the rest of the entry intact, so the
    // ProgID needed to finish the job later can still be read.
    ASSERT_TRUE(TestableRegistrar::MarkRemoval(*registrar.GetTypes().begin()));
    EXPECT_EQ(State(), Expected({"verb_abc.reg", "regshell_abc.reg"},
                                "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n"
                                "\"Removing\"=dword:00000001\n"));
    // A new registrar stands for the next run; a second Load on the first one would append to its
    // list. The verb and its command are still complete at this point, so the mark outweighs a
    // verb that is present.
    TestableRegistrar fresh;
    fresh.Load();
    EXPECT_TRUE(fresh.GetTypes().IsEmpty());
    EXPECT_EQ(fresh.GetPendingRemovals().GetCount(), 1u);
}

}  // namespace
