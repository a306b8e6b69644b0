/*
 * A hash table with linear probing, sized once by Reserve: Find returns a pair's slot or the free
 * one where it would go, which Contains tests and Insert fills.
 */
#include "archive/file_id_set.h"

#include <cstdint>

#include "common/memory_reserve.h"

bool CFileIdSet::Reserve(size_t count) {
    Clear();
    // A power of two, so Find can mask instead of divide: count 9 needs 18 slots and gets 32.
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > SIZE_MAX / sizeof(Slot)) return false;
    if (!CMemoryReserve::CanAllocate(slots * sizeof(Slot))) return false;
    m_slots.assign(slots, Slot{0, 0});
    m_capacity = count;
    return true;
}

size_t CFileIdSet::Find(uint64_t volume, uint64_t index) const {
    const size_t mask = m_slots.size() - 1;
    // Indexes of one volume are often consecutive: mixed, they spread.
    uint64_t hash = (index ^ (volume << 17) ^ (volume >> 7)) * 0x9E3779B97F4A7C15ull;
    size_t slot = static_cast<size_t>(hash >> 20) & mask;
    while (m_slots[slot].index != 0 && !(m_slots[slot].index == index && m_slots[slot].volume == volume))
        slot = (slot + 1) & mask;
    return slot;
}

bool CFileIdSet::Contains(uint64_t volume, uint64_t index) const {
    // Find needs slots: with none, its mask would wrap around.
    if (index == 0 || m_slots.empty()) return false;
    return m_slots[Find(volume, index)].index != 0;
}

bool CFileIdSet::Insert(uint64_t volume, uint64_t index) {
    if (index == 0 || m_slots.empty()) return false;
    const size_t slot = Find(volume, index);
    // Already recorded: this succeeds even when the set is full, and the count stays.
    if (m_slots[slot].index != 0) return true;
    if (m_count >= m_capacity) return false;
    m_slots[slot] = Slot{volume, index};
    ++m_count;
    return true;
}

void CFileIdSet::Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_capacity = 0;
    m_count = 0;
}
