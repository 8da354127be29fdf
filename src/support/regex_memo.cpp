// Open-addressing hash tables (linear probing, load at most one half) for the
// matcher's interned control snapshots and its explored states.
#include "support/regex_memo.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Snapshot numbers fill 16 bits of a state key.
constexpr uint32_t MAX_SNAPSHOTS = 0xffff;

uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

uint64_t hash_bytes(const unsigned char *bytes, size_t size)
{
    uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
    for (size_t i = 0; i < size; i++)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return mix(h);
}

bool grow_snapshot_index(regex_memo &memo)
{
    uint32_t slots = memo.snapshot_slots ? 2 * memo.snapshot_slots : 64;
    uint32_t *index = static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t)));
    if (index == nullptr)
        return false;
    for (uint32_t n = 0; n < memo.snapshot_count; n++) {
        uint64_t i = hash_bytes(memo.snapshots + n * memo.snapshot_size, memo.snapshot_size);
        while (index[i & (slots - 1)] != 0)
            i++;
        index[i & (slots - 1)] = n + 1;
    }
    std::free(memo.snapshot_index);
    memo.snapshot_index = index;
    memo.snapshot_slots = slots;
    return true;
}

bool grow_entries(regex_memo &memo)
{
    size_t slots = memo.entry_slots ? 2 * memo.entry_slots : 1024;
    regex_memo_entry *entries =
        static_cast<regex_memo_entry *>(std::calloc(slots, sizeof(regex_memo_entry)));
    if (entries == nullptr)
        return false;
    for (size_t n = 0; n < memo.entry_slots; n++) {
        if (memo.entries[n].key == 0)
            continue;
        uint64_t i = mix(memo.entries[n].key);
        while (entries[i & (slots - 1)].key != 0)
            i++;
        entries[i & (slots - 1)] = memo.entries[n];
    }
    std::free(memo.entries);
    memo.entries = entries;
    memo.entry_slots = slots;
    return true;
}

}  // namespace

void regex_memo_init(regex_memo &memo, size_t snapshot_size, size_t entry_limit)
{
    memo = {};
    memo.snapshot_size = snapshot_size;
    memo.entry_limit = entry_limit;
}

void regex_memo_free(regex_memo &memo)
{
    std::free(memo.snapshots);
    std::free(memo.snapshot_index);
    std::free(memo.entries);
    memo = {};
}

uint32_t regex_memo_intern(regex_memo &memo, const unsigned char *snapshot)
{
    size_t size = memo.snapshot_size;
    uint64_t h = hash_bytes(snapshot, size);
    if (memo.snapshot_slots != 0) {
        for (uint64_t i = h;; i++) {
            uint32_t n = memo.snapshot_index[i & (memo.snapshot_slots - 1)];
            if (n == 0)
                break;
            if (std::memcmp(memo.snapshots + (n - 1) * size, snapshot, size) == 0)
                return n - 1;
        }
    }
    if (memo.snapshot_count == MAX_SNAPSHOTS)
        return REGEX_MEMO_NONE;
    if (2 * (memo.snapshot_count + 1) > memo.snapshot_slots && !grow_snapshot_index(memo))
        return REGEX_MEMO_NONE;
    if (memo.snapshot_count == memo.snapshot_capacity) {
        uint32_t capacity = memo.snapshot_capacity ? 2 * memo.snapshot_capacity : 16;
        void *grown = std::realloc(memo.snapshots, capacity * size);
        if (grown == nullptr)
            return REGEX_MEMO_NONE;
        memo.snapshots = static_cast<unsigned char *>(grown);
        memo.snapshot_capacity = capacity;
    }
    uint32_t n = memo.snapshot_count++;
    std::memcpy(memo.snapshots + n * size, snapshot, size);
    uint64_t i = h;
    while (memo.snapshot_index[i & (memo.snapshot_slots - 1)] != 0)
        i++;
    memo.snapshot_index[i & (memo.snapshot_slots - 1)] = n + 1;
    return n;
}

uint64_t regex_memo_key(uint32_t place, int64_t position, uint32_t snapshot)
{
    return (static_cast<uint64_t>(position + 1) << 32) | (static_cast<uint64_t>(place) << 16) |
           snapshot;
}

const regex_memo_entry *regex_memo_find(const regex_memo &memo, uint64_t key)
{
    if (memo.entry_count == 0)
        return nullptr;
    for (uint64_t i = mix(key);; i++) {
        const regex_memo_entry &e = memo.entries[i & (memo.entry_slots - 1)];
        if (e.key == key)
            return &e;
        if (e.key == 0)
            return nullptr;
    }
}

void regex_memo_add(regex_memo &memo, const regex_memo_entry &entry)
{
    if (memo.entry_count == memo.entry_limit)
        return;
    if (2 * (memo.entry_count + 1) > memo.entry_slots && !grow_entries(memo))
        return;
    for (uint64_t i = mix(entry.key);; i++) {
        regex_memo_entry &e = memo.entries[i & (memo.entry_slots - 1)];
        if (e.key == entry.key)
            return;
        if (e.key == 0) {
            e = entry;
            memo.entry_count++;
            return;
        }
    }
}

}  // namespace orv
