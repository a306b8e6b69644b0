/*
 * Keeps each record in its own heap allocation, so its address survives appends and sorting.
 */
#include "shell_verbs/doc_type_list.h"

void CDocTypeList::AppendCopy(const CDocTypeEntry& entry) {
    m_records.push_back(std::make_unique<CDocTypeEntry>(entry));
}

void CDocTypeList::AppendCopies(const CDocTypeList& other) {
    for (const CDocTypeEntry& entry : other) AppendCopy(entry);
}

void CDocTypeList::SortByExt() {
    // std::list::sort is a stable merge sort: equal extensions keep their order.
    m_records.sort([](const std::unique_ptr<CDocTypeEntry>& a, const std::unique_ptr<CDocTypeEntry>& b) {
        return CDocTypeEntry::LessByExt(a.get(), b.get()) != FALSE;
    });
}

// Pointers to these records, such as those a CNameIndex holds, dangle from here on.
void CDocTypeList::RemoveAll() { m_records.clear(); }
