// The files one ExtractAll has written, by volume and file index: room for
// all of them is taken before the first file is written, so that recording
// one never needs memory while files are on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFileIdSet {
public:
    // Empties the set and makes room for `count` files; FALSE when there is
    // no memory for it.
    bool Reserve(size_t count);
    // Whether the file was recorded. Index 0 (no identity) is never recorded.
    bool Contains(uint64_t volume, uint64_t index) const;
    // Records a file; FALSE past the count reserved for, or for index 0.
    bool Insert(uint64_t volume, uint64_t index);
    void Clear();

private:
    struct Slot {
        uint64_t volume;
        uint64_t index;  // 0: free
    };
    size_t Find(uint64_t volume, uint64_t index) const;

    // Open addressing at most half full, so a search ends at a free slot.
    std::vector<Slot> m_slots;
    size_t m_capacity = 0;
    size_t m_count = 0;
};
