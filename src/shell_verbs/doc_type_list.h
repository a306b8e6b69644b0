// An ordered list of document-type records that owns them. A record is in
// one list only: what goes into another list goes in as a copy.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include "shell_verbs/doc_type_entry.h"

class CDocTypeList {
    using Records = std::list<std::unique_ptr<CDocTypeEntry>>;

public:
    // Walks the records front to back, handing out references to them.
    class const_iterator {
    public:
        explicit const_iterator(Records::const_iterator it) : m_it(it) {}
        const CDocTypeEntry& operator*() const { return **m_it; }
        const CDocTypeEntry* operator->() const { return m_it->get(); }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator& other) const { return m_it != other.m_it; }

    private:
        Records::const_iterator m_it;
    };

    CDocTypeList() = default;
    CDocTypeList(const CDocTypeList&) = delete;
    CDocTypeList& operator=(const CDocTypeList&) = delete;
    CDocTypeList(CDocTypeList&&) = default;
    CDocTypeList& operator=(CDocTypeList&&) = default;

    // Appends a new record copied from `entry`.
    void AppendCopy(const CDocTypeEntry& entry);
    // Appends copies of every record of `other`, in its order.
    void AppendCopies(const CDocTypeList& other);
    // Stable merge sort by CDocTypeEntry::LessByExt.
    void SortByExt();
    // Deletes every record.
    void RemoveAll();

    size_t GetCount() const { return m_records.size(); }
    bool IsEmpty() const { return m_records.empty(); }
    const_iterator begin() const { return const_iterator(m_records.begin()); }
    const_iterator end() const { return const_iterator(m_records.end()); }

private:
    Records m_records;
};
