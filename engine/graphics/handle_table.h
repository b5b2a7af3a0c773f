// The one pattern of every table of graphics records: fixed slots, a count, a high-water mark
// one above the highest occupied slot, new records at the mark while it is below the capacity
// (else in the first empty slot), and an 11-bit check number copied into each handle.
#pragma once

#include <cstdint>

#include "base/handle_check.h"

// slot | ((check | type << 11) << 16): the slot in bits 0-15, the check in 16-26, the type in 27-30.
constexpr int MakeTableHandle(int slot, uint32_t check, int type) {
    return int(uint32_t(slot) | ((check | uint32_t(type) << 11) << 16));
}

template <class Record, int Capacity, int Type>
struct HandleTable {
    Record* slots[Capacity];
    int count;
    int highWater;
    HandleCheckCounter checks;  // runs on through Clear

    void Clear() {
        for (int i = 0; i < highWater; ++i) slots[i] = nullptr;
        count = highWater = 0;
    }
    bool Full() const { return count >= Capacity; }
    // The slot a new record takes; -1 when the table is full.
    int NextSlot() const {
        if (highWater < Capacity) return highWater;
        for (int i = 0; i < Capacity; ++i)
            if (!slots[i]) return i;
        return -1;
    }
    // Puts the record into the slot from NextSlot, gives it the next check number and returns
    // its handle.
    int Insert(int slot, Record* record) {
        record->check = checks.Take();
        slots[slot] = record;
        ++count;
        if (slot == highWater) ++highWater;
        return MakeTableHandle(slot, record->check, Type);
    }
    // The record named by a handle: type, bound, occupied slot and check number all match.
    Record* Find(int handle) const {
        if (handle < 0 || (uint32_t(handle) & 0x78000000u) != uint32_t(Type) << 27) return nullptr;
        int slot = handle & 0xFFFF;
        if (slot >= Capacity || !slots[slot]) return nullptr;
        if ((slots[slot]->check << 16) != (uint32_t(handle) & 0x07FF0000u)) return nullptr;
        return slots[slot];
    }
    // Empties a slot and lowers the mark to just above the highest slot still occupied.
    void Remove(int slot) {
        slots[slot] = nullptr;
        --count;
        if (slot == highWater - 1) {
            int top = slot;
            while (top > 0 && !slots[top - 1]) --top;
            highWater = count == 0 ? 0 : top;
        }
    }
    int HandleOf(int slot) const { return MakeTableHandle(slot, slots[slot]->check, Type); }
};
