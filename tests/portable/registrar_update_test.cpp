// Bringing the registry in line with a wanted list of types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reg_scenario.h"
#include "support/registrar_seam.h"
#include "shell_verbs/shell_verb_registrar.h"

namespace {

using reg_scenario::Scenario;

// Entries are appended in the order given and repeated extensions are kept, which the duplicate
// test below depends on.
CDocTypeList MakeList(const std::vector<CDocTypeEntry>& entries) {
    CDocTypeList list;
    for (const CDocTypeEntry& e : entries) list.AppendCopy(e);
    return list;
}

// Renders each entry as "ext=progId", such as ".abc=Pagevine.abc", so one vector comparison checks
// count, order and pairing. The description and the fourth field are left out and have to be
// checked through the registry text.
std::vector<std::string> Exts(const CDocTypeList& list) {
    std::vector<std::string> out;
    for (const CDocTypeEntry& e : list) out.push_back(e.m_ext + "=" + e.m_progId);
    return out;
}

// Records every write of AddVerb.
class RecordingRegistrar : public TestableRegistrar {
public:
    // The key is noted before the write is tried, so a write that fails is counted too. The real
    // write is then made by naming CShellVerbRegistrar explicitly, which keeps the registry
    // contents the same as without the recording.
    BOOL SetClassesValue(const std::string& subKey, const std::string& data, const char* valueName) override {
        m_writes.push_back(subKey);
        return CShellVerbRegistrar::SetClassesValue(subKey, data, valueName);
    }
    // Sub keys in the order they were written; an empty list means that Update did not try to
    // write any class key.
    std::vector<std::string> m_writes;
};

class UpdateTest : public Scenario {};

TEST_F(UpdateTest, EqualListChangesNothing) {
    Given({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});
    // Taken before Load, so the comparison at the end covers Load as well as Update.
    const std::string before = State();
    RecordingRegistrar registrar;
    // Update compares the wanted list with what Load found. Without this call the current list
    // would be empty and both types would count as new.
    registrar.Load();
    // Letter case, ProgID and description play no part in matching.
    registrar.Update(MakeList({{".ABD", "OtherApp.abd", "Other", 1}, {".abc", "Pagevine.abc"}}));
    // Comparing the state alone could not tell a rewrite of identical values from no write at all,
    // so the recorded writes are checked as well.
    EXPECT_TRUE(registrar.m_writes.empty());
    EXPECT_EQ(State(), before);
}

TEST_F(UpdateTest, EmptyListRemovesEveryType) {
    // The last file belongs to another program and is there to show that removal stays within the
    // viewer's own types.
    Given({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg", "other_program_xyz.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // An empty wanted list is a valid request and not a "nothing to do": both loaded types are
    // missing from it, so both are removed.
    registrar.Update(CDocTypeList());
    EXPECT_EQ(State(), Expected({"other_program_xyz.reg"}));
    // The current list still describes the registry as it was.
    EXPECT_EQ(Exts(registrar.GetTypes()), (std::vector<std::string>{".abc=Pagevine.abc", ".abd=Pagevine.abd"}));
}

TEST_F(UpdateTest, WithoutCurrentTypesEveryTypeIsAdded) {
    CShellVerbRegistrar registrar;
    // There is no Load before this, so the current list is empty and both entries are new. The
    // fourth field ends up as NewCreated in the bookkeeping key: 1 for .abc and 0 for .abd.
    registrar.Update(MakeList({{".abc", "Pagevine.abc", "", 1}, {".abd", "Pagevine.abd", "", 0}}));
    EXPECT_EQ(State(), Expected({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"}));
    // Update does not put the added types into its own list. Whoever needs the new situation has
    // to call Load again, as the second registrar does here.
    EXPECT_TRUE(registrar.GetTypes().IsEmpty());
    CShellVerbRegistrar fresh;
    fresh.Load();
    EXPECT_EQ(Exts(fresh.GetTypes()), (std::vector<std::string>{".abc=Pagevine.abc", ".abd=Pagevine.abd"}));
}

TEST_F(UpdateTest, OverlappingListsRemoveDroppedAndAddNew) {
    // Extensions decide what happens: .abc is loaded but not wanted and goes, .abd is in both
    // lists and is left alone, .xyz is only wanted and is added.
    Given({"verb_abc.reg", "regshell_abc.reg", "verb_abd.reg", "regshell_abd.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // .abd stays as it is although another ProgID is asked for.
    registrar.Update(MakeList({{".abd", "OtherApp.abd"}, {".xyz", "xyzfile", "XYZ Document"}}));
    // The .abd files are expected unchanged, with no trace of OtherApp.abd. The .xyz entry leaves
    // out its fourth field, which shows up as NewCreated 0.
    EXPECT_EQ(State(), Expected({"verb_abd.reg", "regshell_abd.reg"},
                                "[HKEY_CLASSES_ROOT\\.xyz]\n@=\"xyzfile\"\n"
                                "[HKEY_CLASSES_ROOT\\xyzfile]\n@=\"XYZ Document\"\n"
                                "[HKEY_CLASSES_ROOT\\xyzfile\\DefaultIcon]\n@=\"Pagevine.exe,1\"\n"
                                "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
                                "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\ReadWithPagevine\\ddeexec]\n"
                                "@=\"[open(\\\"%1\\\")]\"\n"
                                "[HKEY_CLASSES_ROOT\\xyzfile\\shell\\ReadWithPagevine\\command]\n"
                                "@=\"Pagevine.exe \\\"%1\\\"\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.xyz]\n@=\"xyzfile\"\n"
                                "\"NewCreated\"=dword:00000000\n"));
}

TEST_F(UpdateTest, DuplicateExtensionsAreBothAddedTheSecondWinning) {
    CShellVerbRegistrar registrar;
    // Neither entry is in the empty current list, and the list is not extended while adding, so
    // the second .abc is not taken for a known type and is written as well.
    registrar.Update(MakeList({{".abc", "Pagevine.abc", "", 1}, {".abc", "OtherApp.abc", "", 0}}));
    // The first entry leaves the ProgID keys of Pagevine.abc behind, while the second replaces the
    // default value of .abc and the bookkeeping key. Both descriptions are empty, so the text is
    // made from the extension without its dot: ".abc" gives "abc file".
    EXPECT_EQ(State(), Expected({"verb_abc.reg"},
                                "[HKEY_CLASSES_ROOT\\.abc]\n@=\"OtherApp.abc\"\n"
                                "[HKEY_CLASSES_ROOT\\OtherApp.abc]\n@=\"abc file\"\n"
                                "[HKEY_CLASSES_ROOT\\OtherApp.abc\\DefaultIcon]\n@=\"Pagevine.exe,1\"\n"
                                "[HKEY_CLASSES_ROOT\\OtherApp.abc\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
                                "[HKEY_CLASSES_ROOT\\OtherApp.abc\\shell\\ReadWithPagevine\\ddeexec]\n"
                                "@=\"[open(\\\"%1\\\")]\"\n"
                                "[HKEY_CLASSES_ROOT\\OtherApp.abc\\shell\\ReadWithPagevine\\command]\n"
                                "@=\"Pagevine.exe \\\"%1\\\"\"\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n@=\"OtherApp.abc\"\n"
                                "\"NewCreated\"=dword:00000000\n"));
}

TEST_F(UpdateTest, RemovalRunsBeforeAddition) {
    // The dropped .abc and the new .abd share the ProgID: adding first would
    // see its fresh verb deleted again.
    Given({"verb_abc.reg", "regshell_abc.reg"});
    CShellVerbRegistrar registrar;
    registrar.Load();
    // The description is spelled out because the extension is now .abd; left empty it would be
    // made from that and not from the ProgID.
    registrar.Update(MakeList({{".abd", "Pagevine.abc", "abc file", 0}}));
    // No file of the old type is expected back: the .abc key and its bookkeeping are gone, and the
    // ProgID keys are there because the addition wrote them after the removal.
    EXPECT_EQ(State(), Expected({}, "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"Pagevine.exe,1\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine]\n"
                                    "@=\"Read with Pagevine\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec]\n"
                                    "@=\"[open(\\\"%1\\\")]\"\n"
                                    "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n"
                                    "@=\"Pagevine.exe \\\"%1\\\"\"\n"
                                    "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd]\n@=\"Pagevine.abc\"\n"
                                    "\"NewCreated\"=dword:00000000\n"));
}

TEST_F(UpdateTest, PartlyWrittenTypeIsRememberedButNotLoaded) {
    // AddVerb fails on the command line; the bookkeeping key is written all the same.
    class FailingRegistrar : public TestableRegistrar {
    public:
        // Refuses the command key without touching the registry and lets every other write
        // through, so the type stops halfway.
        BOOL SetClassesValue(const std::string& subKey, const std::string& data, const char* name) override {
            if (subKey.find("\\command") != std::string::npos) return FALSE;
            return CShellVerbRegistrar::SetClassesValue(subKey, data, name);
        }
    } registrar;
    registrar.Update(MakeList({{".abc", "Pagevine.abc", "", 1}}));
    // Keys written before the failure are not rolled back. The .abc key itself is absent, so the
    // extension is not pointed at a ProgID that has no command.
    EXPECT_EQ(State(), Expected({"regshell_abc.reg"},
                                "[HKEY_CLASSES_ROOT\\Pagevine.abc]\n@=\"abc file\"\n"
                                "[HKEY_CLASSES_ROOT\\Pagevine.abc\\DefaultIcon]\n@=\"Pagevine.exe,1\"\n"
                                "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine]\n@=\"Read with Pagevine\"\n"
                                "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\ddeexec]\n"
                                "@=\"[open(\\\"%1\\\")]\"\n"));
    // A fresh registrar shows what a later run would find: the bookkeeping key alone is not enough
    // for Load to list the type.
    CShellVerbRegistrar fresh;
    fresh.Load();
    EXPECT_TRUE(fresh.GetTypes().IsEmpty());
}

TEST_F(UpdateTest, DroppedTypeLeavesTheVerbToAnotherTypeOfItsProgId) {
    // .abc and .abd both map to Pagevine.abc.
    const char kAbdToo[] =
        "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd]\n@=\"Pagevine.abc\"\n"
        "\"NewCreated\"=dword:00000000\n";
    // Each case starts with both types registered and differs only in which of them is still
    // wanted.
    const struct {
        const char* name;
        std::vector<CDocTypeEntry> wanted;
        const char* after;  // besides verb_abc.reg's keys of Pagevine.abc; null: nothing left
    } cases[] = {
        // The extension keeps its mapping: it names a ProgID that still has keys.
        {".abc dropped", {{".abd", "Pagevine.abc"}},
         "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abd]\n@=\"Pagevine.abc\"\n"
         "\"NewCreated\"=dword:00000000\n"},
        {".abd dropped", {{".abc", "Pagevine.abc"}},
         "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\RegShell\\.abc]\n@=\"Pagevine.abc\"\n\"NewCreated\"=dword:00000001\n"},
        // .abd names a ProgID not of its own naming: its key stays, as ever.
        {"both dropped", {}, nullptr},
    };
    for (const auto& c : cases) {
        // The cases share one registry scope; keys left by the case before would otherwise show up
        // in this one's state.
        reg_scenario::ClearScope();
        Given({"verb_abc.reg", "regshell_abc.reg"}, kAbdToo);
        CShellVerbRegistrar registrar;
        registrar.Load();
        // Both types have to be loaded first, or a case could pass without anything having been
        // dropped.
        ASSERT_EQ(registrar.GetTypes().GetCount(), 2u) << c.name;
        registrar.Update(MakeList(c.wanted));
        // While one type still uses Pagevine.abc, its verb keys from verb_abc.reg must survive.
        // Once both are dropped the verb goes too, and only the mapping of .abd remains.
        EXPECT_EQ(State(), c.after ? Expected({"verb_abc.reg"}, c.after)
                                   : Expected({}, "[HKEY_CLASSES_ROOT\\.abd]\n@=\"Pagevine.abc\"\n"))
            << c.name;
        // Leaving a shared verb in place is a normal outcome and is not reported as a failure.
        EXPECT_TRUE(registrar.GetFailures().empty()) << c.name;
    }
}

TEST_F(UpdateTest, FailedWritesAreRecordedWithTheRegistrysError) {
    class FullRegistrar : public TestableRegistrar {
    public:
        BOOL SetClassesValue(const std::string& subKey, const std::string& data, const char* name) override {
            // Other keys are written normally. The command key gets a leading level of 300
            // characters, above the registry's limit of 255 for a key name, so the refusal comes
            // from the registry call itself and there is a real error code to record.
            if (subKey.find("\\command") == std::string::npos) return CShellVerbRegistrar::SetClassesValue(subKey, data, name);
            // A command key the registry refuses: a level longer than a key name may be.
            return CShellVerbRegistrar::SetClassesValue(std::string(300, 'x') + "\\" + subKey, data, name);
        }
    } registrar;
    registrar.Update(MakeList({{".abc", "Pagevine.abc", "", 1}, {".abd", "Pagevine.abd"}}));
    // One failure for each type: the failed .abc does not keep Update from trying .abd, and the
    // records follow the order of the wanted list.
    ASSERT_EQ(registrar.GetFailures().size(), 2u);
    EXPECT_EQ(registrar.GetFailures()[0].ext, ".abc");
    EXPECT_NE(registrar.GetFailures()[0].error, ERROR_SUCCESS);
    EXPECT_EQ(registrar.GetFailures()[1].ext, ".abd");
}

}  // namespace
