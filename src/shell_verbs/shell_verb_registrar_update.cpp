#include "common/mb_string.h"
#include "platform/registry.h"
#include "platform/shell_ui.h"
#include "registry/registry_key.h"
#include "shell_verbs/name_index.h"
#include "resources/string_table.h"
#include "shell_verbs/shell_verb_registrar.h"

void CShellVerbRegistrar::Update(const CDocTypeList& newTypes) {
    m_failures.clear();
    // Removal first: a dropped type and a new one may share keys.
    RemoveDroppedTypes(newTypes);
    AddNewTypes(newTypes);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void CShellVerbRegistrar::RemoveDroppedTypes(const CDocTypeList& newTypes) {
    // Settle the whole set before the registry changes.
    m_dropped.RemoveAll();
    // The ProgIDs of the current types that keep the verb: a dropped type
    // that shares one leaves the verb (and the ProgID) to them.
    CNameIndex keptProgIds;
    const CNameIndex wanted = CNameIndex::ByExt(newTypes);
    for (const CDocTypeEntry& current : m_types) {
        if (!wanted.Contains(current.m_ext)) m_dropped.AppendCopy(current);
        else keptProgIds.Add(current.m_progId);
    }
    // What a killed run began is finished first; such a type is not current,
    // so when it is wanted the addition phase gives it the verb afresh.
    for (const CDocTypeEntry& type : m_pending) RemoveType(type, keptProgIds, TRUE);
    for (const CDocTypeEntry& type : m_dropped) {
        // Without the mark a kill during the removal would leave a type that
        // no later run could tell from one it never handled.
        LONG error = ERROR_SUCCESS;
        if (MarkRemoval(type, &error)) RemoveType(type, keptProgIds, FALSE);
        else NoteFailure(type.m_ext, error != ERROR_SUCCESS ? error : ERROR_CANTWRITE);
    }
    PruneBookkeeping();
}

void CShellVerbRegistrar::PruneBookkeeping() {
    // A kill between the deletion of the last entry and of RegShell, or of
    // RegShell and the product's key, leaves them without subkeys. RegShell
    // is the registrar's own; the product's key goes only when it is empty
    // altogether, since nothing shows whose its values would be.
    const std::string regShell = LoadText(IDS_REGSHELL_KEY);
    DeleteWhileEmpty(HKEY_LOCAL_MACHINE, {regShell}, FALSE);
    const std::string product = regShell.substr(0, MbFindLastAcp(regShell, '\\'));
    const CRegistryKey productKey(HKEY_LOCAL_MACHINE, product);
    if (productKey.Exists() && productKey.HasNoSubKeys() && productKey.HasNoValues())
        DeleteWhileEmpty(HKEY_LOCAL_MACHINE, {product}, FALSE);
}

void CShellVerbRegistrar::RemoveType(const CDocTypeEntry& type, const CNameIndex& keptProgIds, BOOL resuming) {
    if (!keptProgIds.Contains(type.m_progId)) RemoveVerb(type, resuming);
    NoteFailure(type.m_ext, ForgetType(type));
}

void CShellVerbRegistrar::AddNewTypes(const CDocTypeList& newTypes) {
    const CNameIndex current = CNameIndex::ByExt(m_types);
    CDocTypeList added;
    for (const CDocTypeEntry& wanted : newTypes)
        if (!current.Contains(wanted.m_ext)) added.AppendCopy(wanted);
    for (const CDocTypeEntry& type : added) {
        // A viewer whose recorded folder is unusable is given to no type,
        // nor remembered for one.
        if (!m_viewerUsable) {
            NoteFailure(type.m_ext, ERROR_INVALID_DATA);
            continue;
        }
        // The bookkeeping is written even after a partial failure: Load
        // passes over a type whose verb is incomplete.
        if (!AddVerb(type))
            NoteFailure(type.m_ext, m_lastWriteError != ERROR_SUCCESS ? m_lastWriteError : ERROR_CANTWRITE);
        NoteFailure(type.m_ext, RememberType(type));
    }
}
