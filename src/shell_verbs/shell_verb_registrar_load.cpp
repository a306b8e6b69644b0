/*
 * Reads the entries under RegShell back into memory and tests each against HKEY_CLASSES_ROOT. Load
 * puts an entry with a removal mark into m_pending and one whose verb still runs this viewer into
 * m_types; others are passed over. GetEntryState classifies a single entry with the same readers
 * in the same order. Since an unreadable value is treated like an absent one, the error is kept
 * beside the result, and callers consult GetReadError before acting on the lists.
 */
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

// Appends without clearing m_pending or m_types, so a registrar is loaded once, before Update.
void CShellVerbRegistrar::Load() {
    m_loaded = TRUE;
    std::vector<std::string> names;
    const CRegistryKey regShell(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY));
    const BOOL enumerated = regShell.EnumSubKeys(names);
    NoteReadError(regShell.LastResult());
    if (!enumerated) return;

    // One object serves every name: both readers fill it only after their checks pass, so values
    // left from the previous name are never appended.
    CDocTypeEntry entry;
    for (const std::string& name : names) {
        // The mark is tested first because a marked entry may still have its ProgID, flag and
        // verb, and would otherwise pass for a current type.
        if (ReadPendingRemoval(name, entry, &m_readError)) {
            m_pending.AppendCopy(entry);
            continue;
        }
        if (IsValidExtension(name) && ReadTypeEntry(name, entry, &m_readError) && entry.IsWellFormed() &&
            IsVerbPresent(entry))
            m_types.AppendCopy(entry);
    }
    m_types.SortByExt();
}

BOOL CShellVerbRegistrar::IsValidExtension(const std::string& name) { return CDocTypeEntry::IsValidExtension(name); }

BOOL CShellVerbRegistrar::IsValidProgId(const std::string& text) { return CDocTypeEntry::IsValidProgId(text); }

namespace {

// Keeps in *sink the error of `key`'s last operation when it is one of a
// registry that could not be read and *sink holds none yet.
void KeepReadError(LONG* sink, const CRegistryKey& key) {
    // A null sink discards the error. A later successful read does not reset it, so one failure
    // among many entries still shows at the end.
    if (sink && *sink == ERROR_SUCCESS && CShellVerbRegistrar::IsReadFailure(key.LastResult()))
        *sink = key.LastResult();
}

}  // namespace

// RememberType writes the ProgID and the flag separately, so both must be readable here; on FALSE
// `entry` is untouched.
BOOL CShellVerbRegistrar::ReadTypeEntry(const std::string& name, CDocTypeEntry& entry, LONG* readError) {
    if (!IsValidExtension(name)) return FALSE;
    const std::string ext = MbToLowerAcp(name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + ext);
    std::string progId;
    const BOOL read = key.ReadDefault(progId);
    KeepReadError(readError, key);
    if (!read || !IsValidProgId(progId)) return FALSE;
    DWORD newCreated = 0;
    const BOOL readFlag = key.ReadDword(LoadText(IDS_NEW_CREATED_VALUE), newCreated);
    KeepReadError(readError, key);
    if (!readFlag) return FALSE;
    entry.m_ext = ext;
    entry.m_progId = progId;
    // Any number but 1 counts as 0, so a stored 7 gives 0.
    entry.m_newCreated = newCreated == 1 ? 1 : 0;
    return TRUE;
}

BOOL CShellVerbRegistrar::ReadPendingRemoval(const std::string& name, CDocTypeEntry& entry, LONG* readError) {
    if (!IsValidExtension(name)) return FALSE;
    const std::string ext = MbToLowerAcp(name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + ext);
    DWORD removing = 0;
    // The presence of the value is the mark; its number is not looked at.
    const BOOL marked = key.ReadDword(REMOVING_VALUE, removing);
    KeepReadError(readError, key);
    if (!marked) return FALSE;
    std::string progId;
    const BOOL read = key.ReadDefault(progId);
    KeepReadError(readError, key);
    if (!read || !IsValidProgId(progId)) return FALSE;
    entry.m_ext = ext;
    entry.m_progId = progId;
    // The flag is not read, since ForgetType deletes it before the entry and a killed removal may
    // have lost it.
    entry.m_newCreated = 0;
    return TRUE;
}

CShellVerbRegistrar::EntryState CShellVerbRegistrar::GetEntryState(const std::string& ext) const {
    CDocTypeEntry entry;
    if (ReadPendingRemoval(ext, entry, &m_readError)) return ENTRY_REMOVING;
    if (ReadTypeEntry(ext, entry, &m_readError))
        return entry.IsWellFormed() && IsVerbPresent(entry) ? ENTRY_CARRIES_VERB : ENTRY_WITHOUT_VERB;
    // A key that exists without a usable ProgID or flag is half written. An invalid extension ends
    // as ENTRY_MISSING, as each reader refuses it.
    return HasEntry(ext) ? ENTRY_HALF_WRITTEN : ENTRY_MISSING;
}

BOOL CShellVerbRegistrar::HasEntry(const std::string& ext) const {
    if (!IsValidExtension(ext)) return FALSE;
    const CRegistryKey entry(HKEY_LOCAL_MACHINE, LoadText(IDS_REGSHELL_KEY) + "\\" + MbToLowerAcp(ext));
    const BOOL exists = entry.Exists();
    NoteReadError(entry.LastResult());
    return exists;
}

BOOL CShellVerbRegistrar::IsVerbPresent(const CDocTypeEntry& entry) const {
    std::string mapped;
    const CRegistryKey extKey(HKEY_CLASSES_ROOT, entry.m_ext);
    const BOOL readMapping = extKey.ReadDefault(mapped);
    NoteReadError(extKey.LastResult());
    // Another program may have taken the extension over since, which leaves the entry without its
    // verb.
    if (!readMapping || !MbEqualNoCaseAcp(entry.m_progId, mapped)) return FALSE;

    std::string command;
    const CRegistryKey commandKey(HKEY_CLASSES_ROOT, VerbSubPath(entry.m_progId, COMMAND_KEY));
    const BOOL readCommand = commandKey.ReadDefault(command);
    NoteReadError(commandKey.LastResult());
    if (!readCommand || command.empty()) return FALSE;
    const unsigned codePage = SystemCodePage();
    // A trailing space left in place would be taken below for the one before the argument.
    command = MbTrimRight(codePage, MbTrimLeft(command));

    // Splitting at the last space keeps an unquoted path with spaces whole: `C:\My Apps\v.exe X`
    // gives `C:\My Apps\v.exe` and ` X`, the ending keeping its space.
    const size_t lastSpace = MbFindLast(codePage, command, ' ');
    if (lastSpace == std::string::npos) return FALSE;
    const std::string ending = command.substr(lastSpace);
    if (!MbEqualNoCase(codePage, ending, BARE_DOCUMENT_ARGUMENT) &&
        !MbEqualNoCase(codePage, ending, DOCUMENT_ARGUMENT))
        return FALSE;

    std::string program = MbTrimRight(codePage, command.substr(0, lastSpace));
    // The path as written for a viewer whose path holds white space; quotes
    // inside the path are no path of a file.
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"' &&
        program.find('"', 1) == program.size() - 1)
        program = program.substr(1, program.size() - 2);
    if (MbEqualNoCase(codePage, program, m_viewerPath)) return TRUE;
    char shortPath[SHORT_PATH_BUFFER];
    // This matches a command that spells out the long path while m_viewerPath holds the short one.
    // The call needs an existing file, so a deleted program can match only by the comparison
    // above.
    DWORD length = GetShortPathNameA(program.c_str(), shortPath, SHORT_PATH_BUFFER);
    // No short form, or one too long for the buffer (nothing was written
    // then): the program cannot be shown to be the viewer.
    if (length == 0 || length >= SHORT_PATH_BUFFER) return FALSE;
    return MbEqualNoCase(codePage, std::string(shortPath, strnlen(shortPath, sizeof shortPath)), m_viewerPath) ? TRUE : FALSE;
}
