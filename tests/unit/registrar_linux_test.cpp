// What only the Linux port can show of the registrar: the shell
// notifications it records, and paths too long for a 260-byte buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "portable/reg_scenario.h"
#include "shell_verbs/shell_verb_registrar.h"
#include "support/registrar_seam.h"
#include "support/test_support.h"

namespace {

using reg_scenario::Scenario;

CDocTypeList OneType(const char* ext, const char* progId) {
    CDocTypeList list;
    list.AppendCopy(CDocTypeEntry(ext, progId));
    return list;
}

class RegistrarNotifyTest : public Scenario {};

TEST_F(RegistrarNotifyTest, EveryUpdateNotifiesOnceChangedOrNot) {
    CShellVerbRegistrar registrar;
    // Later counts are compared with this one, so notifications from earlier tests do not matter.
    const DWORD before = PvShellNotifyCount();
    registrar.Update(OneType(".abc", "Pagevine.abc"));
    EXPECT_EQ(PvShellNotifyCount(), before + 1);
    registrar.Update(CDocTypeList());
    EXPECT_EQ(PvShellNotifyCount(), before + 2);

    TestableRegistrar loaded;
    loaded.Load();
    loaded.Update(OneType(".abc", "Pagevine.abc"));  // equal: nothing to do
    EXPECT_EQ(PvShellNotifyCount(), before + 3);
    // The single operations notify nothing themselves.
    loaded.AddVerb(CDocTypeEntry(".abd", "Pagevine.abd"));
    loaded.RemoveVerb(CDocTypeEntry(".abd", "Pagevine.abd"));
    EXPECT_EQ(PvShellNotifyCount(), before + 3);
}

TEST_F(RegistrarNotifyTest, NotificationsGoToTheNamedLog) {
    TempDir dir;
    const std::string log = (dir / "notify.log").string();
    setenv("PAGEVINE_SHELL_NOTIFY_LOG", log.c_str(), 1);
    CShellVerbRegistrar registrar;
    registrar.Update(CDocTypeList());
    registrar.Update(CDocTypeList());
    unsetenv("PAGEVINE_SHELL_NOTIFY_LOG");
    // Runs with the variable unset: a log name kept from the earlier updates would add a third
    // line.
    registrar.Update(CDocTypeList());
    EXPECT_EQ(ReadBytes(log), "SHChangeNotify 0x08000000 0x0000\nSHChangeNotify 0x08000000 0x0000\n");
}

// A folder whose path is longer than a short-path buffer holds.
class LongFolder {
public:
    // Nests 60-letter folders, since Linux file systems commonly limit a single name to 255 bytes.
    // Each level adds 61 characters with its slash, so a start of 10 grows to 71, 132, 193, 254
    // and then 315, where the loop stops.
    LongFolder() {
        fs::path path = m_dir.path();
        while (path.string().size() < 300) path /= std::string(60, 'd');
        fs::create_directories(path);
        std::ofstream(path / "Pagevine.exe") << "viewer";
        // The closing slash lets the tests append the file name directly, both in C++ and after
        // @DIR@ in the registry text.
        m_folder = path.string() + "/";
    }
    const std::string& Folder() const { return m_folder; }

private:
    TempDir m_dir;
    std::string m_folder;
};

class RegistrarLongPathTest : public Scenario {};

TEST_F(RegistrarLongPathTest, ShortPathTooLongForTheBufferKeepsTheLongPath) {
    LongFolder folder;
    // @DIR@ is replaced by the long folder, so the expected viewer path is that folder plus
    // Pagevine.exe, unshortened.
    Given({}, "[HKEY_LOCAL_MACHINE\\Software\\Pagevine\\Installed]\n\"InstalledPath\"=\"@DIR@\"\n",
          {{"DIR", folder.Folder()}});
    TestableRegistrar registrar;
    EXPECT_EQ(registrar.GetViewerCommandPath(), folder.Folder() + "Pagevine.exe");

    // Its own command is recognised by the text itself.
    ASSERT_TRUE(registrar.AddVerb(CDocTypeEntry(".abc", "Pagevine.abc")));
    EXPECT_TRUE(registrar.IsVerbPresent(CDocTypeEntry(".abc", "Pagevine.abc")));
}

TEST_F(RegistrarLongPathTest, CommandPathTooLongForTheBufferIsNotTheViewer) {
    LongFolder folder;
    // The extension leads to its type and that to a command whose program has the viewer's file
    // name, but in a folder of 300 characters or more. No InstalledPath is given here.
    Given({}, "[HKEY_CLASSES_ROOT\\.abc]\n@=\"Pagevine.abc\"\n"
              "[HKEY_CLASSES_ROOT\\Pagevine.abc\\shell\\ReadWithPagevine\\command]\n@=\"@DIR@Pagevine.exe %1\"\n",
          {{"DIR", folder.Folder()}});
    TestableRegistrar registrar;  // the viewer is the bare Pagevine.exe
    // Checked first, because with another viewer path the verb could be missing for a different
    // reason than the command's length.
    ASSERT_EQ(registrar.GetViewerCommandPath(), "Pagevine.exe");
    EXPECT_FALSE(registrar.IsVerbPresent(CDocTypeEntry(".abc", "Pagevine.abc")));
}

}  // namespace
