#include "common/mb_string.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

using namespace registrar_names;

BOOL CShellVerbRegistrar::RemoveVerb(const CDocTypeEntry& type, BOOL resuming) const {
    // An empty ProgID or extension would make the deletions below climb
    // from HKEY_CLASSES_ROOT itself.
    if (!type.IsWellFormed()) return TRUE;
    const std::string& progId = type.m_progId;

    std::string icon;
    const CRegistryKey iconKey(HKEY_CLASSES_ROOT, IconPath(progId));
    if (iconKey.ReadDefault(icon) && (icon.empty() || RefersToViewer(icon))) iconKey.DeleteTree();
    CRegistryKey(HKEY_CLASSES_ROOT, VerbSubPath(progId, DDEEXEC_KEY)).DeleteTree();
    CRegistryKey(HKEY_CLASSES_ROOT, VerbSubPath(progId, COMMAND_KEY)).DeleteTree();

    // A program the user picked in Explorer resolves through the ProgID and
    // extension keys: keep both then, even when they are left empty.
    // Otherwise the verb key, then `shell`, then the ProgID go, each while it
    // has no subkey. A removal a killed run began may have deleted the lower
    // ones already: it goes on above them. With a program chosen, `shell`
    // goes while empty whether or not the verb key was there.
    const BOOL userChoice = HasOpenWithOverride(type.m_ext);
    std::vector<std::string> chain = {VerbPath(progId), ShellPath(progId)};
    if (!userChoice) chain.push_back(progId);
    DeleteWhileEmpty(HKEY_CLASSES_ROOT, chain, resuming || userChoice);

    if (!type.m_ext.empty() && !userChoice && CanDropExtKey(type.m_ext)) {
        std::string mapped;
        const CRegistryKey extKey(HKEY_CLASSES_ROOT, type.m_ext);
        if (!extKey.ReadDefault(mapped, EXT_VALUE_LENGTH) || mapped.empty() || MbEqual(mapped, progId))
            extKey.DeleteEmptyChain();
    }
    return TRUE;
}

void CShellVerbRegistrar::DeleteWhileEmpty(HKEY root, const std::vector<std::string>& chain, BOOL skipMissing) {
    for (const std::string& path : chain) {
        // Refused for a key that has a subkey when it deletes, so nothing
        // another process put there since is lost.
        const LONG deleted = CRegistryKey(root, path).Delete();
        if (deleted == ERROR_SUCCESS) continue;
        if (skipMissing && deleted == ERROR_FILE_NOT_FOUND) continue;
        break;
    }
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

LONG CShellVerbRegistrar::ForgetType(const CDocTypeEntry& type) {
    // An empty extension would delete the bookkeeping of every type.
    if (!type.IsWellFormed()) return ERROR_INVALID_PARAMETER;
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    const std::string entry = regShell + "\\" + type.m_ext;
    CRegistryKey(HKEY_LOCAL_MACHINE, entry).DeleteValue(LoadText(IDS_NEW_CREATED_VALUE));
    // The entry goes in one deletion, its removal mark with it: a kill leaves
    // it marked or gone. RegShell and its parents go after it only while they
    // have no subkey at the moment they are deleted, never on a count taken
    // before: another process may be writing its own entry meanwhile. An
    // empty RegShell a kill left in between goes with the next Update.
    const LONG deleted = CRegistryKey(HKEY_LOCAL_MACHINE, entry).DeleteTree();
    CRegistryKey(HKEY_LOCAL_MACHINE, regShell).DeleteEmptyChain();
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
}

BOOL CShellVerbRegistrar::MarkRemoval(const CDocTypeEntry& type, LONG* error) {
    if (!type.IsWellFormed()) return FALSE;
    const CRegistryKey entry(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + type.m_ext);
    if (entry.WriteDword(REMOVING_VALUE, 1)) return TRUE;
    if (error) *error = entry.LastResult();
    return FALSE;
}
