// The matcher's memory of explored states, for one search. A state is a
// byte string of fixed size (the matcher's whole state besides its failure
// points); states are interned into numbers, and each number carries a
// record of the state's exploration once that ended without a better match:
// what the exploration saw of the failure points older than itself, the
// range of groups it wrote and their values when it ended. Storage grows on
// the heap up to a byte budget given at start; past it nothing new is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// The exploration ended and its record is filled in.
constexpr uint8_t REGEX_MEMO_DONE = 1;
// What it saw of the failure points older than itself: that there were
// some; that there were none; that the newest had the place and position
// top_place and top_position.
constexpr uint8_t REGEX_MEMO_SAW_SOME = 2;
constexpr uint8_t REGEX_MEMO_SAW_NONE = 4;
constexpr uint8_t REGEX_MEMO_SAW_TOP = 8;

struct regex_memo_record {
    int32_t top_place;
    int32_t top_position;
    uint32_t values;          // offset of the written groups' values in the value store
    uint16_t lowest_written;  // above highest_written: none
    uint16_t highest_written;
    uint8_t flags;
};

struct regex_memo {
    unsigned char *states;  // state_count states of state_size bytes
    size_t state_size;
    uint32_t state_count;
    uint32_t state_capacity;
    regex_memo_record *records;  // one per state
    uint32_t *index;             // hash slots: state number + 1, 0 = free
    uint32_t index_slots;
    int32_t *values;
    size_t value_count;
    size_t value_capacity;
    size_t bytes_left;
};

// No state number: the budget is spent or the heap is exhausted.
constexpr uint32_t REGEX_MEMO_NONE = UINT32_MAX;

void regex_memo_init(regex_memo &memo, size_t state_size, size_t budget);
void regex_memo_free(regex_memo &memo);
// The number of STATE, interning it (with an empty record) when new.
uint32_t regex_memo_intern(regex_memo &memo, const unsigned char *state);
// Room for COUNT values; their offset, or UINT32_MAX when out of budget.
uint32_t regex_memo_reserve(regex_memo &memo, size_t count);

}  // namespace orv
