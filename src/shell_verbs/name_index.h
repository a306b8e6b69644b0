// Finds names the way the registrar compares them (MbEqualNoCaseAcp) in
// constant time, so that matching one list against another stays linear
// with tens of thousands of document types.
#pragma once

#include <string>
#include <unordered_map>

#include "shell_verbs/doc_type_entry.h"
#include "shell_verbs/doc_type_list.h"

class CNameIndex {
public:
    // The list's records by extension (the first of equal ones).
    static CNameIndex ByExt(const CDocTypeList& list);
    // The list's ProgIDs.
    static CNameIndex ByProgId(const CDocTypeList& list);

    // Remembers `name` with `entry`; a name already held keeps its first entry.
    void Add(const std::string& name, const CDocTypeEntry* entry = nullptr);
    bool Contains(const std::string& name) const { return m_values.count(Key(name)) != 0; }
    // The first entry added under a name equal to `name`, or null.
    const CDocTypeEntry* Find(const std::string& name) const;

private:
    // The name lowered as the comparison lowers it. A name holding a zero
    // byte compares exactly; its own first byte keeps it apart from the
    // lowered ones.
    static std::string Key(const std::string& name);

    std::unordered_map<std::string, const CDocTypeEntry*> m_values;
};
