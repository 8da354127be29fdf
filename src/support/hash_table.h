// hash_table: the open-addressing hash table template. The table size is
// always a prime of hash_table_primes; collisions are resolved by double
// hashing (step 1 + hash mod (size - 2)); the table expands before an
// insertion would fill more than three quarters of it, and shrinks on
// expansion when it is less than one-eighth used.
//
// An instance is described by a Descriptor:
//   value_type    the entry record, trivially copyable, whose member `key` is
//                 a pointer; a key word of 0 marks an empty entry, 1 a
//                 deleted one (entries start zeroed)
//   compare_type  what a look-up is given
//   static uint32_t hash (const value_type &)      rehashing on expansion
//   static bool equal (const value_type &, const compare_type &)
// The caller stores the key (and value) into the entry that an inserting
// look-up returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "support/assertion.h"
#include "support/hash_table_probe.h"
#include "support/hashing.h"
#include "support/kgc.h"
#include "support/xalloc.h"

namespace orv {

// Index of the first row whose prime is >= N; beyond the last prime a fatal
// assertion.
uint32_t hash_table_higher_prime_index(size_t n);

// Reports an equality that contradicts the hash and fails a fatal assertion.
[[noreturn]] void hashtab_chk_error(void);

template <typename Descriptor>
struct hash_table {
    using value_type = typename Descriptor::value_type;
    using compare_type = typename Descriptor::compare_type;
    static_assert(std::is_trivially_copyable_v<value_type>);

    value_type *entries;
    uint32_t size;      // a prime of hash_table_primes
    uint32_t elements;  // entries in use, deleted ones included
    uint32_t deleted;
    uint32_t searches;
    uint32_t collisions;
    uint32_t size_prime_index;
    bool garbage_collected;  // entries come from the kgc_ functions
    bool second_flag;
};

template <typename Value>
inline bool hash_table_entry_empty(const Value &entry)
{
    return reinterpret_cast<uintptr_t>(entry.key) == 0;
}

template <typename Value>
inline bool hash_table_entry_deleted(const Value &entry)
{
    return reinterpret_cast<uintptr_t>(entry.key) == 1;
}

// Neither empty nor deleted.
template <typename Value>
inline bool hash_table_entry_live(const Value &entry)
{
    return reinterpret_cast<uintptr_t>(entry.key) > 1;
}

template <typename Value>
inline probe_entry hash_table_entry_kind(const Value &entry)
{
    return hash_table_entry_empty(entry)     ? probe_entry::empty
           : hash_table_entry_deleted(entry) ? probe_entry::deleted
                                             : probe_entry::live;
}

// A zeroed array of COUNT entries.
template <typename Value>
Value *alloc_entries(size_t count, bool garbage_collected)
{
    if (!garbage_collected)
        return static_cast<Value *>(calloc_or_exit(count, sizeof(Value)));
    Value *entries = static_cast<Value *>(
        kgc_internal_cleared_alloc(count * sizeof(Value), nullptr, sizeof(Value), count));
    ORV_ASSERT(entries != nullptr);
    return entries;
}

template <typename Value>
void release_entries(Value *entries, bool garbage_collected)
{
    if (garbage_collected)
        kgc_release(entries);
    else
        std::free(entries);
}

template <typename D>
void hash_table_create(hash_table<D> *table, size_t size_hint, bool garbage_collected,
                       bool second_flag)
{
    uint32_t index = hash_table_higher_prime_index(size_hint);
    table->size_prime_index = index;
    table->size = hash_table_primes[index].prime;
    table->garbage_collected = garbage_collected;
    table->second_flag = second_flag;
    table->entries = alloc_entries<typename D::value_type>(table->size, garbage_collected);
    table->elements = table->deleted = table->searches = table->collisions = 0;
}

// Frees the entry array; the entries' contents are the caller's.
template <typename D>
void hash_table_release(hash_table<D> *table)
{
    release_entries(table->entries, table->garbage_collected);
    table->entries = nullptr;
    table->size = table->elements = table->deleted = 0;
}

// Rebuilds the table without deleted entries, at a size for twice the live
// entries when it is more than half full or less than one-eighth used (and
// larger than 32 entries), else at its present size.
template <typename D>
void hash_table_expand(hash_table<D> *table)
{
    using value_type = typename D::value_type;
    value_type *old_entries = table->entries;
    uint32_t old_size = table->size;
    uint32_t live = table->elements - table->deleted;
    uint32_t index = table->size_prime_index;
    if (uint64_t(live) * 2 > old_size || (uint64_t(live) * 8 < old_size && old_size > 32))
        index = hash_table_higher_prime_index(size_t(live) * 2);
    const prime_modulus_entry &row = hash_table_primes[index];

    value_type *entries = alloc_entries<value_type>(row.prime, table->garbage_collected);
    for (uint32_t i = 0; i < old_size; i++) {
        const value_type &entry = old_entries[i];
        if (!hash_table_entry_live(entry))
            continue;
        uint32_t slot = hash_table_probe(
                            D::hash(entry), row, nullptr,
                            [&](uint32_t index) { return hash_table_entry_kind(entries[index]); },
                            [](uint32_t) { return false; })
                            .index;
        entries[slot] = entry;
    }
    table->entries = entries;
    table->size = row.prime;
    table->size_prime_index = index;
    table->elements = live;
    table->deleted = 0;
    release_entries(old_entries, table->garbage_collected);
}

// The entry equal to KEY, or with INSERT the entry where KEY is to be stored
// (the first deleted entry of its probe sequence, else the empty entry that
// ends it); without INSERT, null when KEY is absent.
template <typename D>
typename D::value_type *hash_table_find_slot_with_hash(hash_table<D> *table,
                                                       const typename D::compare_type &key,
                                                       uint32_t hash, bool insert)
{
    using value_type = typename D::value_type;
    if (insert && uint64_t(table->elements) * 4 >= uint64_t(table->size) * 3)
        hash_table_expand(table);

    table->searches++;
    value_type *entries = table->entries;
    probe_result probe = hash_table_probe(
        hash, hash_table_primes[table->size_prime_index], &table->collisions,
        [&](uint32_t index) { return hash_table_entry_kind(entries[index]); },
        [&](uint32_t index) { return D::equal(entries[index], key); });
    if (probe.found)
        return &entries[probe.index];
    if (!insert)
        return nullptr;
    value_type *entry = &entries[probe.insertion_index()];
    if (probe.first_deleted != probe_result::no_deleted_entry) {
        table->deleted--;
        std::memset(static_cast<void *>(entry), 0, sizeof(value_type));
    } else {
        table->elements++;
    }
    return entry;
}

// The entry equal to KEY, or null.
template <typename D>
typename D::value_type *
hash_table_find_with_hash(hash_table<D> *table, const typename D::compare_type &key, uint32_t hash)
{
    return hash_table_find_slot_with_hash(table, key, hash, false);
}

// Marks a live entry deleted.
template <typename D>
void hash_table_delete_entry(hash_table<D> *table, typename D::value_type *entry)
{
    entry->key = reinterpret_cast<decltype(entry->key)>(uintptr_t{1});
    table->deleted++;
}

}  // namespace orv
