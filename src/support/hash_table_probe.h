// The probe sequence of the open-addressing tables (hash_table and
// slot_table): the home index hash mod prime, then steps of
// 1 + hash mod (prime - 2) around a table of prime entries, to the first
// empty entry.
#pragma once

#include <cstdint>

#include "support/hashing.h"

namespace orv {

enum class probe_entry { empty, deleted, live };

// Where a probe sequence ended: INDEX is the live entry found (FOUND) or the
// empty entry that ended the sequence; FIRST_DELETED is the first deleted
// entry met on the way, or no_deleted_entry.
struct probe_result {
    static constexpr uint32_t no_deleted_entry = UINT32_MAX;
    uint32_t index;
    bool found;
    uint32_t first_deleted;
    // Where an absent key goes: the first deleted entry, else the empty one.
    uint32_t insertion_index() const
    {
        return first_deleted != no_deleted_entry ? first_deleted : index;
    }
};

// Walks the probe sequence of HASH in a table of ROW's prime size;
// KIND(index) classifies an entry and MATCHES(index) says whether a live one
// is the key. Every step past the home index adds one to *COLLISIONS unless
// COLLISIONS is null. The table holds at least one empty entry.
template <typename Kind, typename Matches>
probe_result hash_table_probe(uint32_t hash, const prime_modulus_entry &row, uint32_t *collisions,
                              Kind kind, Matches matches)
{
    probe_result result{prime_modulus_index(hash, row), false, probe_result::no_deleted_entry};
    const uint32_t step = prime_modulus_step(hash, row);
    for (;;) {
        switch (kind(result.index)) {
        case probe_entry::empty:
            return result;
        case probe_entry::deleted:
            if (result.first_deleted == probe_result::no_deleted_entry)
                result.first_deleted = result.index;
            break;
        case probe_entry::live:
            if (matches(result.index)) {
                result.found = true;
                return result;
            }
            break;
        }
        if (collisions != nullptr)
            ++*collisions;
        result.index += step;
        if (result.index >= row.prime)
            result.index -= row.prime;
    }
}

}  // namespace orv
