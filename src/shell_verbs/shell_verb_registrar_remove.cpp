#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

using namespace registrar_names;

BOOL CShellVerbRegistrar::RemoveVerb(const CDocTypeEntry& type) const {
    // An empty ProgID or extension would make the deletions below climb
    // from HKEY_CLASSES_ROOT itself.
    if (!type.IsWellFormed()) return TRUE;
    const std::string& progId = type.m_progId;

    std::string icon;
    if (CRegistryKey(HKEY_CLASSES_ROOT, IconPath(progId)).ReadDefault(icon) &&
        (icon.empty() || RefersToViewer(icon)))
        SHDeleteKeyA(HKEY_CLASSES_ROOT, IconPath(progId).c_str());
    SHDeleteKeyA(HKEY_CLASSES_ROOT, VerbSubPath(progId, DDEEXEC_KEY).c_str());
    SHDeleteKeyA(HKEY_CLASSES_ROOT, VerbSubPath(progId, COMMAND_KEY).c_str());

    // A program the user picked in Explorer resolves through the ProgID and
    // extension keys: keep both then, even when they are left empty.
    const BOOL userChoice = HasOpenWithOverride(type.m_ext);
    if (!userChoice) {
        // The verb key, then `shell`, then the ProgID, each while it has no
        // subkey: the keys that go are settled first and go in one deletion,
        // so a run killed here leaves the chain whole or gone.
        const std::string top = EmptyChainTop(HKEY_CLASSES_ROOT, VerbPath(progId), std::string());
        if (!top.empty()) SHDeleteKeyA(HKEY_CLASSES_ROOT, top.c_str());
    } else {
        if (CRegistryKey(HKEY_CLASSES_ROOT, VerbPath(progId)).HasNoSubKeys())
            CRegistryKey(HKEY_CLASSES_ROOT, ShellPath(progId)).DeleteSubKeyTree(VERB_KEY);
        if (CRegistryKey(HKEY_CLASSES_ROOT, ShellPath(progId)).HasNoSubKeys())
            CRegistryKey(HKEY_CLASSES_ROOT, progId).DeleteSubKeyTree(SHELL_KEY);
    }

    if (!type.m_ext.empty() && !userChoice && CanDropExtKey(type.m_ext)) {
        std::string mapped;
        if (!ReadClassesDefault(type.m_ext, mapped) || mapped.empty() || MbEqual(mapped, progId))
            DeleteEmptyKeyChain(HKEY_CLASSES_ROOT, type.m_ext);
    }
    return TRUE;
}

BOOL CShellVerbRegistrar::CanDropExtKey(const std::string& ext) {
    if (ext.empty()) return TRUE;
    std::string progId;
    if (!CRegistryKey(HKEY_CLASSES_ROOT, ext).ReadDefault(progId)) return TRUE;
    // Only an extension mapped to a ProgID of our own naming may go.
    if (!MbEqualNoCaseAcp(progId, OWN_PROGID_PREFIX + ext)) return FALSE;
    CRegistryKey progIdKey(HKEY_CLASSES_ROOT, progId);
    return progIdKey.HasNoSubKeys() && progIdKey.HasNoValues();
}

BOOL CShellVerbRegistrar::HasOpenWithOverride(const std::string& ext) {
    if (ext.empty()) return FALSE;
    std::string application;
    CRegistryKey fileExt(HKEY_CURRENT_USER, LoadText(IDS_FILE_EXTS_KEY) + "\\" + ext);
    return fileExt.ReadString(LoadText(IDS_APPLICATION_VALUE), application) && !application.empty();
}

BOOL CShellVerbRegistrar::DeleteEmptyKeyChain(HKEY root, const std::string& path) {
    // An empty path names the root, which is never ours to delete.
    std::string current = path;
    while (!current.empty()) {
        HKEY key = nullptr;
        if (RegOpenKeyA(root, current.c_str(), &key) != ERROR_SUCCESS) break;
        char name[KEY_NAME_BUFFER];
        LONG hasSubKey = RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (hasSubKey) break;
        RegDeleteKeyA(root, current.c_str());
        const size_t cut = MbFindLastAcp(current, '\\');
        if (cut == std::string::npos) break;
        current.resize(cut);
    }
    return TRUE;
}

namespace {

// The number of subkeys of root\path up to two: 0, 1 or 2 (for "more");
// -1 when the key cannot be opened.
int CountSubKeysUpToTwo(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return -1;
    char name[KEY_NAME_BUFFER];
    int count = 0;
    while (count < 2 && RegEnumKeyA(key, static_cast<DWORD>(count), name, sizeof name) == ERROR_SUCCESS) ++count;
    RegCloseKey(key);
    return count;
}

}  // namespace

std::string CShellVerbRegistrar::EmptyChainTop(HKEY root, const std::string& path, const std::string& floor) {
    const int own = CountSubKeysUpToTwo(root, path);
    if (path.empty() || own != 0) return std::string();
    return EmptyParentsTop(root, path, floor);
}

std::string CShellVerbRegistrar::EmptyParentsTop(HKEY root, const std::string& path, const std::string& floor) {
    std::string top = path;
    for (;;) {
        const size_t cut = MbFindLastAcp(top, '\\');
        if (cut == std::string::npos) break;
        const std::string parent = top.substr(0, cut);
        // A parent goes with the key below it when that key is its only subkey.
        if (MbEqualNoCaseAcp(parent, floor) || CountSubKeysUpToTwo(root, parent) != 1) break;
        top = parent;
    }
    return top;
}

void CShellVerbRegistrar::ForgetType(const CDocTypeEntry& type) {
    // An empty extension would delete the bookkeeping of every type.
    if (!type.IsWellFormed()) return;
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    const std::string entry = regShell + "\\" + type.m_ext;
    CRegistryKey(HKEY_LOCAL_MACHINE, entry).DeleteValue(LoadText(IDS_NEW_CREATED_VALUE));
    // The entry, then RegShell and its parents while they are left without
    // subkeys, in one deletion: a kill leaves the entry (and its removal
    // mark) in place or the whole of it done. The key directly below the
    // root is never part of it; it is only offered to the usual climb.
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, entry.c_str(), &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        const std::string top = EmptyParentsTop(HKEY_LOCAL_MACHINE, entry, TopLevel(entry));
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, top.c_str());
    }
    DeleteEmptyKeyChain(HKEY_LOCAL_MACHINE, regShell);
}

BOOL CShellVerbRegistrar::MarkRemoval(const CDocTypeEntry& type) {
    if (!type.IsWellFormed()) return FALSE;
    return CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + type.m_ext)
        .WriteDword(REMOVING_VALUE, 1);
}

std::string CShellVerbRegistrar::TopLevel(const std::string& path) {
    const size_t cut = MbFindFirstOf(SystemCodePage(), path, "\\");
    return cut == std::string::npos ? path : path.substr(0, cut);
}
