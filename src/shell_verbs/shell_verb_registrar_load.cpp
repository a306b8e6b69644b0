#include <cstring>
#include <vector>

#include "common/mb_string.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "registry/registry_key.h"
#include "resources/string_table.h"
#include "shell_verbs/registrar_names.h"
#include "shell_verbs/shell_verb_registrar.h"

using namespace registrar_names;

void CShellVerbRegistrar::Load() {
    m_loaded = TRUE;
    std::vector<std::string> names;
    if (!CRegistryKey(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY)).EnumSubKeys(names)) return;

    CDocTypeEntry entry;
    for (const std::string& name : names) {
        if (ReadPendingRemoval(name, entry)) {
            m_pending.AppendCopy(entry);
            continue;
        }
        if (IsValidExtension(name) && ReadTypeEntry(name, entry) && entry.IsWellFormed() &&
            IsVerbPresent(entry))
            m_types.AppendCopy(entry);
    }
    m_types.SortByExt();
}

BOOL CShellVerbRegistrar::IsValidExtension(const std::string& name) {
    CDocTypeEntry probe;
    probe.m_ext = name;
    std::string stem;
    return probe.GetStem(stem);
}

BOOL CShellVerbRegistrar::IsValidProgId(const std::string& text) {
    if (text.empty()) return FALSE;
    const std::string forbidden = LoadText(IDS_PROGID_FORBIDDEN_CHARS);
    return MbFindFirstOf(SystemCodePage(), text, forbidden) == std::string::npos ? TRUE : FALSE;
}

BOOL CShellVerbRegistrar::ReadTypeEntry(const std::string& name, CDocTypeEntry& entry) {
    if (!IsValidExtension(name)) return FALSE;
    const std::string ext = MbToLowerAcp(name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + ext);
    std::string progId;
    if (!key.ReadDefault(progId) || !IsValidProgId(progId)) return FALSE;
    DWORD newCreated = 0;
    if (!key.ReadDword(LoadText(IDS_NEW_CREATED_VALUE), newCreated)) return FALSE;
    entry.m_ext = ext;
    entry.m_progId = progId;
    entry.m_newCreated = newCreated == 1 ? 1 : 0;
    return TRUE;
}

BOOL CShellVerbRegistrar::ReadPendingRemoval(const std::string& name, CDocTypeEntry& entry) {
    if (!IsValidExtension(name)) return FALSE;
    const std::string ext = MbToLowerAcp(name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + ext);
    DWORD removing = 0;
    if (!key.ReadDword(REMOVING_VALUE, removing)) return FALSE;
    std::string progId;
    if (!key.ReadDefault(progId) || !IsValidProgId(progId)) return FALSE;
    entry.m_ext = ext;
    entry.m_progId = progId;
    entry.m_newCreated = 0;
    return TRUE;
}

CShellVerbRegistrar::EntryState CShellVerbRegistrar::GetEntryState(const std::string& ext) const {
    CDocTypeEntry entry;
    if (ReadPendingRemoval(ext, entry)) return ENTRY_REMOVING;
    if (ReadTypeEntry(ext, entry)) return entry.IsWellFormed() && IsVerbPresent(entry) ? ENTRY_CARRIES_VERB : ENTRY_WITHOUT_VERB;
    if (!IsValidExtension(ext)) return ENTRY_MISSING;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, (LoadText(IDS_REGSHELL_KEY) + "\\" + MbToLowerAcp(ext)).c_str(), &key) !=
        ERROR_SUCCESS)
        return ENTRY_MISSING;
    RegCloseKey(key);
    return ENTRY_HALF_WRITTEN;
}

BOOL CShellVerbRegistrar::IsVerbPresent(const CDocTypeEntry& entry) const {
    std::string mapped;
    if (!CRegistryKey(HKEY_CLASSES_ROOT, entry.m_ext).ReadDefault(mapped)) return FALSE;
    if (!MbEqualNoCaseAcp(entry.m_progId, mapped)) return FALSE;

    std::string command;
    if (!CRegistryKey(HKEY_CLASSES_ROOT, VerbSubPath(entry.m_progId, COMMAND_KEY)).ReadDefault(command) ||
        command.empty())
        return FALSE;
    const unsigned codePage = SystemCodePage();
    command = MbTrimRight(codePage, MbTrimLeft(command));

    const size_t lastSpace = MbFindLast(codePage, command, ' ');
    if (lastSpace == std::string::npos) return FALSE;
    const std::string ending = command.substr(lastSpace);
    if (!MbEqualNoCase(codePage, ending, BARE_DOCUMENT_ARGUMENT) &&
        !MbEqualNoCase(codePage, ending, DOCUMENT_ARGUMENT))
        return FALSE;

    const std::string program = MbTrimRight(codePage, command.substr(0, lastSpace));
    if (MbEqualNoCase(codePage, program, m_viewerPath)) return TRUE;
    char shortPath[SHORT_PATH_BUFFER];
    DWORD length = GetShortPathNameA(program.c_str(), shortPath, SHORT_PATH_BUFFER);
    // No short form, or one too long for the buffer (nothing was written
    // then): the program cannot be shown to be the viewer.
    if (length == 0 || length >= SHORT_PATH_BUFFER) return FALSE;
    return MbEqualNoCase(codePage, std::string(shortPath, strnlen(shortPath, sizeof shortPath)), m_viewerPath) ? TRUE : FALSE;
}
