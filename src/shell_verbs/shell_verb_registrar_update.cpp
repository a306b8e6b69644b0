#include "common/mb_string.h"
#include "platform/shell_ui.h"
#include "shell_verbs/shell_verb_registrar.h"

void CShellVerbRegistrar::Update(const CDocTypeList& newTypes) {
    // Removal first: a dropped type and a new one may share keys.
    RemoveDroppedTypes(newTypes);
    AddNewTypes(newTypes);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void CShellVerbRegistrar::RemoveDroppedTypes(const CDocTypeList& newTypes) {
    // Settle the whole set before the registry changes.
    CDocTypeList dropped;
    for (const CDocTypeEntry& current : m_types)
        if (!ContainsType(newTypes, current, FALSE)) dropped.AppendCopy(current);
    // What a killed run began is finished first; such a type is not current,
    // so when it is wanted the addition phase gives it the verb afresh.
    for (const CDocTypeEntry& type : m_pending) RemoveType(type);
    for (const CDocTypeEntry& type : dropped) {
        // Without the mark a kill during the removal would leave a type that
        // no later run could tell from one it never handled.
        if (MarkRemoval(type)) RemoveType(type);
    }
}

void CShellVerbRegistrar::RemoveType(const CDocTypeEntry& type) const {
    RemoveVerb(type);
    ForgetType(type);
}

void CShellVerbRegistrar::AddNewTypes(const CDocTypeList& newTypes) {
    CDocTypeList added;
    for (const CDocTypeEntry& wanted : newTypes)
        if (!ContainsType(m_types, wanted, FALSE)) added.AppendCopy(wanted);
    for (const CDocTypeEntry& type : added) {
        // The bookkeeping is written even after a partial failure: Load
        // passes over a type whose verb is incomplete.
        AddVerb(type);
        RememberType(type);
    }
}

BOOL CShellVerbRegistrar::ContainsType(const CDocTypeList& list, const CDocTypeEntry& type,
                                       BOOL compareProgId) {
    const unsigned codePage = SystemCodePage();
    for (const CDocTypeEntry& entry : list) {
        if (!MbEqualNoCase(codePage, entry.m_ext, type.m_ext)) continue;
        if (!compareProgId || MbEqualNoCase(codePage, entry.m_progId, type.m_progId)) return TRUE;
    }
    return FALSE;
}
