// The matcher's memory of explored states, for one search: control snapshots
// (everything besides the program place and text position that steers the
// matcher) are interned into small numbers, and a state (place, position,
// snapshot number) whose exploration ended without a better match is kept
// with what that exploration saw of the failure points older than itself
// (whether there were any; whether the newest had a given place and position)
// and the range of groups it wrote. Storage grows on the heap up to a bound
// given at start; past it nothing more is remembered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// The exploration tested whether older failure points exist (there were).
constexpr uint8_t REGEX_MEMO_READ_EMPTY = 1;
// The exploration tested whether the newest older failure point has the place
// and position top_place and top_position; REGEX_MEMO_TOP_MATCHED: it had.
constexpr uint8_t REGEX_MEMO_READ_TOP = 2;
constexpr uint8_t REGEX_MEMO_TOP_MATCHED = 4;

struct regex_memo_entry {
    uint64_t key;  // 0 = free slot
    int32_t top_place;
    int32_t top_position;
    uint16_t lowest_written;  // above highest_written: none
    uint16_t highest_written;
    uint8_t flags;
};

struct regex_memo {
    unsigned char *snapshots;  // snapshot_count snapshots of snapshot_size bytes
    size_t snapshot_size;
    uint32_t snapshot_count;
    uint32_t snapshot_capacity;
    uint32_t *snapshot_index;  // hash slots: snapshot number + 1, 0 = free
    uint32_t snapshot_slots;
    regex_memo_entry *entries;
    size_t entry_count;
    size_t entry_slots;
    size_t entry_limit;
};

// No snapshot number: the memory is full or out of heap.
constexpr uint32_t REGEX_MEMO_NONE = UINT32_MAX;

void regex_memo_init(regex_memo &memo, size_t snapshot_size, size_t entry_limit);
void regex_memo_free(regex_memo &memo);
// The number of the snapshot, interning it when new; REGEX_MEMO_NONE when full.
uint32_t regex_memo_intern(regex_memo &memo, const unsigned char *snapshot);
uint64_t regex_memo_key(uint32_t place, int64_t position, uint32_t snapshot);
const regex_memo_entry *regex_memo_find(const regex_memo &memo, uint64_t key);
// Remembers the state; does nothing when full.
void regex_memo_add(regex_memo &memo, const regex_memo_entry &entry);

}  // namespace orv
