// The registry of string literals made by concatenation: the locations of
// their parts, so that a location inside the joined literal can be traced
// back to the part it came from.
#pragma once

#include "locations/line_map.h"
#include "support/hash_table.h"

namespace orv {

// The parts of string literals made by concatenation, keyed by the start of
// the first part's spelling.
struct string_join_record {
    int count;
    location_t *locations;
};

struct string_join_entry {
    const void *key;  // the key location + 2 (0 and 1 mark free entries)
    string_join_record *record;
};

struct string_join_descriptor {
    using value_type = string_join_entry;
    using compare_type = location_t;
    static uint32_t hash(const value_type &entry);
    static bool equal(const value_type &entry, const compare_type &key);
};

struct string_join_registry {
    hash_table<string_join_descriptor> map;

    string_join_registry();
    ~string_join_registry();
    string_join_registry(const string_join_registry &) = delete;
    string_join_registry &operator=(const string_join_registry &) = delete;
    static location_t key_location(location_t location);
};

void record_string_concatenation(string_join_registry *registry, int count,
                                 const location_t *locations);
bool get_string_concatenation(string_join_registry *registry, location_t location, int *count,
                              location_t **locations);

}  // namespace orv
