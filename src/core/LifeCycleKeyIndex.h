#pragma once
// The life-cycle table's key index: how many records of each list carry a key, so that a keyed
// task's new key is checked against its list without walking the list, and a removal whose key no
// record of the list carries ends at once. Not for use outside the life-cycle service.
//
// One entry per (list, key) pair in use, whatever the number of records that share it, in a fixed
// block of 2^16 cells (open addressing, linear probing): the table's 30000 records fill at most
// less than half of it. An entry whose last record leaves is taken out by moving the rest of its
// probe run back, so removals leave no tombstones and probe runs stay short. Each slot notes the
// list its record was entered in, so leaving is idempotent (a record removed during a pass leaves
// the index at once and is released later). The block is allocated once, with the slot table;
// nothing here allocates afterwards.
//
// Raises engine::InvalidOperationException only from Enter on a full index, which the table's
// records cannot fill. Main thread, like the lists.
#include <cstdint>
#include <cstring>

#include "core/LifeCycleMgr.h"
#include "platform/base/Exception.h"

namespace Halcyra::Core::lifecycle {

class KeyIndex {
public:
    static constexpr int kSlots = LifeCycleMgr::MaxSize;
    static constexpr uint32_t kCells = 1u << 16;
    static_assert(kSlots * 2 < static_cast<int>(kCells), "the index must stay at most half full");
    static constexpr uint8_t kNoList = 0xFF;

    KeyIndex() { std::memset(listOf_, kNoList, sizeof listOf_); }

    // The record in `slot`, keyed `key`, has joined `list`.
    void Enter(int slot, uint8_t list, intptr_t key) {
        listOf_[slot] = list;
        uint32_t i = Home(list, key);
        for (uint32_t probes = 0; probes < kCells; ++probes, i = (i + 1) & kMask) {
            Cell& c = cells_[i];
            if (c.count == 0) {
                c = Cell{key, 1, list};
                ++entries_;
                return;
            }
            if (c.key == key && c.list == list) {
                ++c.count;
                return;
            }
        }
        throw engine::InvalidOperationException("LifeCycleMgr: the key index is full");
    }

    // The record in `slot`, keyed `key`, has left its list; nothing when it is in none.
    void Leave(int slot, intptr_t key) {
        const uint8_t list = listOf_[slot];
        if (list == kNoList) return;
        listOf_[slot] = kNoList;
        const uint32_t i = Find(list, key);
        if (i == kCells) return;
        if (--cells_[i].count == 0) Erase(i);
    }

    // The number of records of `list` keyed `key`.
    uint32_t Count(uint8_t list, intptr_t key) const {
        const uint32_t i = Find(list, key);
        return i == kCells ? 0 : cells_[i].count;
    }

    // (list, key) pairs in use.
    uint32_t Entries() const { return entries_; }

private:
    static constexpr uint32_t kMask = kCells - 1;
    struct Cell {
        intptr_t key;
        uint32_t count;  // 0: the cell is free
        uint8_t list;
    };

    static uint32_t Home(uint8_t list, intptr_t key) {
        // Fibonacci hashing: addresses that differ only in their low bits, and random Guid keys,
        // both spread over the whole block.
        const uint64_t mixed = (static_cast<uint64_t>(key) ^ (static_cast<uint64_t>(list) << 57)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(mixed >> 48);
    }

    uint32_t Find(uint8_t list, intptr_t key) const {
        uint32_t i = Home(list, key);
        for (uint32_t probes = 0; probes < kCells; ++probes, i = (i + 1) & kMask) {
            const Cell& c = cells_[i];
            if (c.count == 0) return kCells;
            if (c.key == key && c.list == list) return i;
        }
        return kCells;
    }

    // Frees cell `hole` and moves back every later entry of its probe run whose home does not lie
    // between the hole and the entry (cyclically), so that every entry stays reachable from its home.
    void Erase(uint32_t hole) {
        --entries_;
        for (uint32_t j = (hole + 1) & kMask; cells_[j].count != 0; j = (j + 1) & kMask) {
            const uint32_t home = Home(cells_[j].list, cells_[j].key);
            const bool reachable = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (reachable) continue;
            cells_[hole] = cells_[j];
            hole = j;
        }
        cells_[hole].count = 0;
    }

    Cell cells_[kCells] = {};
    uint8_t listOf_[kSlots];
    uint32_t entries_ = 0;
};

}  // namespace Halcyra::Core::lifecycle
