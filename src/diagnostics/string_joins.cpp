/*
 * Keeps, for each string literal made by concatenation, a copy of the locations of its parts in a
 * hash table. The key is the start of the first part's spelling location, and lookups reduce their
 * location in the same way. Keys are stored offset by 2 to keep clear of the values that mark free
 * entries. Records and their location arrays are allocated through kgc and released when a key is
 * recorded again or when the registry is destroyed.
 */
#include "diagnostics/string_joins.h"

#include <cstring>

#include "support/assertion.h"
#include "support/kgc.h"

namespace orv {

uint32_t string_join_descriptor::hash(const value_type &entry)
{
    // The offset of 2 is removed, so an entry hashes to the same value as the raw key passed to
    // the find calls.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.key) - 2);
}

bool string_join_descriptor::equal(const value_type &entry, const compare_type &key)
{
    return reinterpret_cast<uintptr_t>(entry.key) - 2 == key;
}

string_join_registry::string_join_registry()
{
    hash_table_create(&map, 64, true, false);
}

string_join_registry::~string_join_registry()
{
    // Only live entries own a record, so free slots are skipped.
    for (uint32_t i = 0; i < map.size; i++)
        if (hash_table_entry_live(map.entries[i])) {
            kgc_release(map.entries[i].record->locations);
            kgc_release(map.entries[i].record);
        }
    hash_table_release(&map);
}

location_t string_join_registry::key_location(location_t location)
{
    // The location is resolved to its spelling, then the start of its span is taken. Because of
    // this, a range location and a plain location that start at the same point share one key.
    linemap_table *table = global_linemap_table;
    location_t spelling = linemap_resolve_location(table, location, LRK_SPELLING_LOCATION, nullptr);
    return linemap_location_span(table, spelling).start;
}

void record_string_concatenation(string_join_registry *registry, int count,
                                 const location_t *locations)
{
    // A concatenation has at least two parts.
    ORV_ASSERT_IN(count >= 2 && locations != nullptr, "record_string_concatenation");
    location_t key = string_join_registry::key_location(locations[0]);
    auto *record = static_cast<string_join_record *>(
        kgc_internal_alloc(sizeof(string_join_record), nullptr, sizeof(string_join_record), 1));
    // The locations are copied, so the caller's array may be reused after the call.
    size_t bytes = size_t(count) * sizeof(location_t);
    record->count = count;
    record->locations = static_cast<location_t *>(
        kgc_internal_alloc(bytes, nullptr, sizeof(location_t), size_t(count)));
    std::memcpy(record->locations, locations, bytes);
    // When the same key is recorded again, the earlier record and its array are released and
    // replaced.
    string_join_entry *entry = hash_table_find_slot_with_hash(&registry->map, key, key, true);
    if (hash_table_entry_live(*entry)) {
        kgc_release(entry->record->locations);
        kgc_release(entry->record);
    }
    entry->key = reinterpret_cast<const void *>(uintptr_t{key} + 2);
    entry->record = record;
}

bool get_string_concatenation(string_join_registry *registry, location_t location, int *count,
                              location_t **locations)
{
    ORV_ASSERT_IN(count != nullptr && locations != nullptr, "get_string_concatenation");
    location_t key = string_join_registry::key_location(location);
    // The returned array belongs to the registry. It stays valid until the key is recorded again
    // or the registry is destroyed.
    string_join_entry *entry = hash_table_find_with_hash(&registry->map, key, key);
    if (entry == nullptr)
        return false;
    *count = entry->record->count;
    *locations = entry->record->locations;
    return true;
}

}  // namespace orv
