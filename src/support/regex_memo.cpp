// An open-addressing hash index (linear probing, load at most one half) over
// the interned states, and the value store of their records.
#include "support/regex_memo.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Mixes the state eight bytes at a time, then any tail bytes one by one, then folds the high bits
// down; the folding matters because callers pick a slot with only the low bits (i & (slots - 1)).
// Words are read through memcpy, so the state needs no particular alignment.
uint64_t hash_state(const unsigned char *bytes, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    // The condition i + 8 <= size, rather than i < size - 8, cannot wrap when size is below 8.
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < size; i++)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// Takes SIZE bytes from the budget; false when they are not there.
bool spend(regex_memo &memo, size_t size)
{
    // On refusal the budget is left as it was.
    if (size > memo.bytes_left)
        return false;
    memo.bytes_left -= size;
    return true;
}

bool grow_index(regex_memo &memo)
{
    // Sizes go 256, 512, 1024 and so on, always a power of two, which the mask i & (slots - 1)
    // relies on.
    uint32_t slots = memo.index_slots ? 2 * memo.index_slots : 256;
    if (!spend(memo, slots * sizeof(uint32_t)))
        return false;
    uint32_t *index = static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t)));
    if (index == nullptr)
        return false;
    // Each stored state is re-probed into the fresh table from its own hash, wrapping through the
    // mask, and stored as n + 1 because 0 marks a free slot.
    for (uint32_t n = 0; n < memo.state_count; n++) {
        uint64_t i = hash_state(memo.states + n * memo.state_size, memo.state_size);
        while (index[i & (slots - 1)] != 0)
            i++;
        index[i & (slots - 1)] = n + 1;
    }
    // The old index is freed only once the new one is complete, so a failure above leaves the old
    // index usable.
    std::free(memo.index);
    memo.index = index;
    memo.index_slots = slots;
    return true;
}

bool grow_states(regex_memo &memo)
{
    uint32_t capacity = memo.state_capacity ? 2 * memo.state_capacity : 64;
    // The budget is charged for both a state and a record per added slot; the first growth charges
    // 64 * (state_size + sizeof(regex_memo_record)).
    size_t added = (capacity - memo.state_capacity) * (memo.state_size + sizeof(regex_memo_record));
    if (!spend(memo, added))
        return false;
    void *states = std::realloc(memo.states, capacity * memo.state_size);
    if (states == nullptr)
        return false;
    // The states pointer is taken at once, so if the records realloc then fails nothing leaks and
    // state_capacity keeps its old value.
    memo.states = static_cast<unsigned char *>(states);
    void *records = std::realloc(memo.records, capacity * sizeof(regex_memo_record));
    if (records == nullptr)
        return false;
    memo.records = static_cast<regex_memo_record *>(records);
    memo.state_capacity = capacity;
    return true;
}

}  // namespace

void regex_memo_init(regex_memo &memo, size_t state_size, size_t budget)
{
    // All pointers and counts start at zero, so the first intern builds the index and arrays from
    // nothing.
    memo = {};
    memo.state_size = state_size;
    memo.bytes_left = budget;
}

void regex_memo_free(regex_memo &memo)
{
    std::free(memo.states);
    std::free(memo.records);
    std::free(memo.index);
    std::free(memo.values);
    // With bytes_left back at zero, intern and any nonzero reserve fail until init is called
    // again.
    memo = {};
}

uint32_t regex_memo_intern(regex_memo &memo, const unsigned char *state)
{
    size_t size = memo.state_size;
    uint64_t h = hash_state(state, size);
    // Probing stops at a free slot, and one always exists because the load is kept at most one
    // half.
    if (memo.index_slots != 0) {
        for (uint64_t i = h;; i++) {
            uint32_t n = memo.index[i & (memo.index_slots - 1)];
            if (n == 0)
                break;
            if (std::memcmp(memo.states + (n - 1) * size, state, size) == 0)
                return n - 1;
        }
    }
    // Capping below REGEX_MEMO_NONE keeps every returned number distinct from it and keeps n + 1
    // from wrapping to the free marker 0.
    if (memo.state_count == REGEX_MEMO_NONE - 1)
        return REGEX_MEMO_NONE;
    // The index is grown before its load passes one half: with 256 slots the 128th state fits, but
    // the 129th needs 2 * 129 = 258 > 256, so it grows to 512.
    if (2 * (memo.state_count + 1) > memo.index_slots && !grow_index(memo))
        return REGEX_MEMO_NONE;
    if (memo.state_count == memo.state_capacity && !grow_states(memo))
        return REGEX_MEMO_NONE;
    uint32_t n = memo.state_count++;
    std::memcpy(memo.states + n * size, state, size);
    // A fresh record has no flags set, so it is not yet REGEX_MEMO_DONE.
    memo.records[n] = {};
    // The slot is probed anew here because grow_index may have rebuilt the table since the lookup.
    uint64_t i = h;
    while (memo.index[i & (memo.index_slots - 1)] != 0)
        i++;
    memo.index[i & (memo.index_slots - 1)] = n + 1;
    return n;
}

uint32_t regex_memo_reserve(regex_memo &memo, size_t count)
{
    // Offsets must fit the 32-bit values field of a record.
    if (memo.value_count + count > UINT32_MAX)
        return UINT32_MAX;
    if (memo.value_count + count > memo.value_capacity) {
        // Doubling repeats until the request fits: with capacity 256, value_count 250 and count
        // 300, 550 needs 1024, charging (1024 - 256) * 4 bytes.
        size_t capacity = memo.value_capacity ? 2 * memo.value_capacity : 256;
        while (capacity < memo.value_count + count)
            capacity *= 2;
        if (!spend(memo, (capacity - memo.value_capacity) * sizeof(int32_t)))
            return UINT32_MAX;
        void *grown = std::realloc(memo.values, capacity * sizeof(int32_t));
        if (grown == nullptr)
            return UINT32_MAX;
        memo.values = static_cast<int32_t *>(grown);
        memo.value_capacity = capacity;
    }
    // The returned offset is the first reserved slot; the values there are not initialized.
    uint32_t offset = static_cast<uint32_t>(memo.value_count);
    memo.value_count += count;
    return offset;
}

}  // namespace orv
