// Memory-usage statistics: registries that record, per allocation site,
// how much memory vectors and hash tables hold, and a report of them on the
// standard error stream. The vector registry is built at start-up and torn
// down at exit; the hash-table registry is built on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/hash_table.h"

namespace orv {

enum alloc_origin {
    HASH_TABLE_ORIGIN,
    HASH_MAP_ORIGIN,
    HASH_SET_ORIGIN,
    VEC_ORIGIN,
    BITMAP_ORIGIN,
    KGC_ORIGIN,
    ALLOC_POOL_ORIGIN,
    ALLOC_ORIGIN_COUNT
};

// "Hash tables", "Hash maps", ... by alloc_origin.
extern const char *const alloc_origin_names[ALLOC_ORIGIN_COUNT];

struct alloc_site {
    const char *file;
    const char *function;
    int line;
    int origin;  // alloc_origin
    bool garbage_collected;
};

struct usage_counters {
    uint32_t allocated;  // bytes
    uint32_t times;
    uint32_t peak;  // bytes
    uint32_t instances;
};

struct vector_usage_counters : usage_counters {
    uint32_t items;
    uint32_t items_peak;
    uint32_t element_size;
};

// Location map: site -> usage record.
struct location_map_entry {
    alloc_site *key;
    usage_counters *usage;
};
struct location_map_descriptor {
    using value_type = location_map_entry;
    using compare_type = const alloc_site *;
    static uint32_t hash(const value_type &entry);
    static bool equal(const value_type &entry, const compare_type &site);
};
uint32_t alloc_site_hash(const alloc_site *site);

// Object and address maps: object address -> {usage record, size}.
struct address_map_entry {
    const void *key;
    usage_counters *usage;
    size_t size;
};
struct address_map_descriptor {
    using value_type = address_map_entry;
    using compare_type = const void *;
    static uint32_t hash(const value_type &entry);
    static bool equal(const value_type &entry, const compare_type &address);
};
uint32_t object_address_hash(const void *address);

struct usage_registry {
    hash_table<address_map_descriptor> *object_map;
    alloc_site lookup_site;  // the key of look-ups in the location map
    hash_table<location_map_descriptor> *location_map;
    hash_table<address_map_descriptor> *address_map;
};

// Creates the three maps (size hint 13, entries through the kgc_ functions).
void usage_registry_init(usage_registry *registry);
// Frees every site and usage record of the location map, then the maps.
void usage_registry_destroy(usage_registry *registry);

// The registry of heap vectors; its usage records are vector_usage_counters.
extern usage_registry vector_usage_registry;
void vector_usage_registry_construct(void);
void vector_usage_registry_teardown(void);

// The hash-table registry, built on first use and destroyed at exit by
// hash_table_usage_registry_exit.
usage_registry *hash_table_usage_registry(void);
void hash_table_usage_registry_exit(void);

// Records ELEMENTS more elements of ELEMENT_SIZE bytes for the vector OBJECT.
void register_vector_overhead(const void *object, size_t elements, size_t element_size);
// Records that OBJECT released SIZE bytes and ELEMENTS elements; in a
// destructor the object is forgotten. Releasing more than is allocated is a
// fatal assertion.
void release_overhead(const void *object, size_t size, size_t elements, bool in_destructor);

// The report of the heap vectors on the standard error stream.
void dump_vector_statistics(void);
// Nothing is recorded for hash tables; prints nothing.
void dump_hash_table_statistics(void);

}  // namespace orv
