/*
 * Maps folded names to records the list still owns, so an index must not be used for them after
 * the list drops them.
 */
#include "shell_verbs/name_index.h"

#include "common/mb_string.h"

std::string CNameIndex::Key(const std::string& name) {
    if (name.find('\0') != std::string::npos) return '\0' + name;
    // ".TXT" and ".txt" both give "\1.txt", hence one slot.
    return '\1' + MbToLowerAcp(name);
}

// emplace leaves an existing key untouched, so the first entry wins.
void CNameIndex::Add(const std::string& name, const CDocTypeEntry* entry) { m_values.emplace(Key(name), entry); }

const CDocTypeEntry* CNameIndex::Find(const std::string& name) const {
    auto found = m_values.find(Key(name));
    return found == m_values.end() ? nullptr : found->second;
}

CNameIndex CNameIndex::ByExt(const CDocTypeList& list) {
    CNameIndex index;
    for (const CDocTypeEntry& entry : list) index.Add(entry.m_ext, &entry);
    return index;
}

CNameIndex CNameIndex::ByProgId(const CDocTypeList& list) {
    CNameIndex index;
    for (const CDocTypeEntry& entry : list) index.Add(entry.m_progId, &entry);
    return index;
}
