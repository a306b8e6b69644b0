#include "common/mb_string.h"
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
        DeleteEmptyKeyChain(HKEY_CLASSES_ROOT, VerbPath(progId));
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

void CShellVerbRegistrar::ForgetType(const CDocTypeEntry& type) {
    // An empty extension would delete the bookkeeping of every type.
    if (!type.IsWellFormed()) return;
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    CRegistryKey(HKEY_LOCAL_MACHINE, regShell + "\\" + type.m_ext).DeleteValue(LoadText(IDS_NEW_CREATED_VALUE));
    CRegistryKey(HKEY_LOCAL_MACHINE, regShell).DeleteSubKeyTree(type.m_ext);
    DeleteEmptyKeyChain(HKEY_LOCAL_MACHINE, regShell);
}
