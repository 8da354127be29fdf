// The memory-usage registries and their report.
#include "support/mem_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/sort.h"

namespace orv {

// Indexed by alloc_origin, so the order of these names must match the order of that enum; the
// report looks up its heading here by the site's origin.
const char *const alloc_origin_names[ALLOC_ORIGIN_COUNT] = {
    "Hash tables", "Hash maps",  "Hash sets",      "Heap vectors",
    "Bitmaps",     "KGC memory", "Allocation pool"};

uint32_t alloc_site_hash(const alloc_site *site)
{
    // The file and function pointers themselves are hashed, not the text they point to, which
    // agrees with location_map_descriptor::equal comparing the pointers.
    uint32_t h = mix_hash(&site->file, sizeof(site->file), 0);
    h = mix_hash(&site->function, sizeof(site->function), h);
    return mix_hash_step(0x9e3779b9, h, static_cast<uint32_t>(site->line));
}

uint32_t location_map_descriptor::hash(const value_type &entry)
{
    // The hash comes from the key site alone, so finding with alloc_site_hash of a look-up site
    // meets the entries stored under it.
    return alloc_site_hash(entry.key);
}

bool location_map_descriptor::equal(const value_type &entry, const compare_type &site)
{
    return entry.key->file == site->file && entry.key->function == site->function &&
           entry.key->line == site->line;
}

// Drops the three low bits, which are zero for 8-byte-aligned objects, before truncating to 32
// bits: addresses 0x1000 and 0x1008 hash to 0x200 and 0x201.
uint32_t object_address_hash(const void *address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) >> 3);
}

uint32_t address_map_descriptor::hash(const value_type &entry)
{
    return object_address_hash(entry.key);
}

bool address_map_descriptor::equal(const value_type &entry, const compare_type &address)
{
    return entry.key == address;
}

template <typename D>
static hash_table<D> *new_statistics_map(void)
{
    // The table is allocated on the heap and then created in place, so delete_statistics_map must
    // release it before freeing the memory.
    hash_table<D> *map = static_cast<hash_table<D> *>(malloc_or_exit(sizeof(hash_table<D>)));
    hash_table_create(map, 13, true, false);
    return map;
}

template <typename D>
static void delete_statistics_map(hash_table<D> *map)
{
    hash_table_release(map);
    std::free(map);
}

void usage_registry_init(usage_registry *registry)
{
    registry->object_map = new_statistics_map<address_map_descriptor>();
    // The look-up site starts zeroed; register_vector_object overwrites it before each look-up.
    registry->lookup_site = {};
    registry->location_map = new_statistics_map<location_map_descriptor>();
    registry->address_map = new_statistics_map<address_map_descriptor>();
}

void usage_registry_destroy(usage_registry *registry)
{
    hash_table<location_map_descriptor> *locations = registry->location_map;
    // Every live location entry owns its site copy and its usage record. Address-map entries only
    // point at those records, so they are not freed a second time.
    for (uint32_t i = 0; i < locations->size; i++) {
        location_map_entry &entry = locations->entries[i];
        if (hash_table_entry_live(entry)) {
            std::free(entry.key);
            std::free(entry.usage);
        }
    }
    delete_statistics_map(registry->object_map);
    delete_statistics_map(registry->location_map);
    delete_statistics_map(registry->address_map);
    // Null pointers leave the registry visibly unbuilt once its maps are gone.
    registry->object_map = nullptr;
    registry->location_map = nullptr;
    registry->address_map = nullptr;
}

usage_registry vector_usage_registry;

void vector_usage_registry_construct(void)
{
    usage_registry_init(&vector_usage_registry);
}

void vector_usage_registry_teardown(void)
{
    usage_registry_destroy(&vector_usage_registry);
}

namespace {
// Builds the vector registry at start-up and destroys it at exit.
struct vector_usage_registry_lifetime {
    vector_usage_registry_lifetime() { vector_usage_registry_construct(); }
    ~vector_usage_registry_lifetime() { vector_usage_registry_teardown(); }
} vector_usage_registry_lifetime_instance;
}  // namespace

// Built lazily by hash_table_usage_registry; the flag keeps it from being built twice and lets the
// exit function run safely when nothing was built.
static usage_registry hash_table_registry;
static bool hash_table_registry_built;

usage_registry *hash_table_usage_registry(void)
{
    if (!hash_table_registry_built) {
        usage_registry_init(&hash_table_registry);
        hash_table_registry_built = true;
        // The exit function is registered once per build and clears the flag, so a later call
        // would build and register again.
        std::atexit(hash_table_usage_registry_exit);
    }
    return &hash_table_registry;
}

void hash_table_usage_registry_exit(void)
{
    if (hash_table_registry_built) {
        usage_registry_destroy(&hash_table_registry);
        hash_table_registry_built = false;
    }
}

// The usage record of the vectors' allocation site, made on first use, and
// the object's entry in the address map, made with size 0 when missing.
static address_map_entry *register_vector_object(usage_registry *registry, const void *object)
{
    registry->lookup_site = {nullptr, nullptr, 0, VEC_ORIGIN, false};
    const alloc_site *site = &registry->lookup_site;
    location_map_entry *location =
        hash_table_find_slot_with_hash(registry->location_map, site, alloc_site_hash(site), true);
    // A live slot means the site is known: only its instance count grows. Otherwise the empty slot
    // is filled with a heap copy of the look-up site and a zeroed record.
    if (hash_table_entry_live(*location)) {
        location->usage->instances++;
    } else {
        location->key = static_cast<alloc_site *>(malloc_or_exit(sizeof(alloc_site)));
        *location->key = registry->lookup_site;
        vector_usage_counters *usage =
            static_cast<vector_usage_counters *>(calloc_or_exit(1, sizeof(vector_usage_counters)));
        usage->instances = 1;
        location->usage = usage;
    }
    address_map_entry *entry = hash_table_find_slot_with_hash(registry->address_map, object,
                                                              object_address_hash(object), true);
    // An object already in the address map keeps its entry; a new one points at the site's record
    // with size 0.
    if (!hash_table_entry_live(*entry))
        *entry = {object, location->usage, 0};
    return entry;
}

void register_vector_overhead(const void *object, size_t elements, size_t element_size)
{
    address_map_entry *entry = register_vector_object(&vector_usage_registry, object);
    vector_usage_counters *usage = static_cast<vector_usage_counters *>(entry->usage);
    // The byte count is truncated to 32 bits. For example, 4 elements of 8 bytes add 32 to
    // allocated, and peak follows whenever allocated passes it.
    usage->allocated += static_cast<uint32_t>(elements * element_size);
    usage->times++;
    if (usage->peak < usage->allocated)
        usage->peak = usage->allocated;
    // Only the element size of the latest call is kept.
    usage->element_size = static_cast<uint32_t>(element_size);
    usage->items += static_cast<uint32_t>(elements);
    if (usage->items_peak < usage->items)
        usage->items_peak = usage->items;
}

void release_overhead(const void *object, size_t size, size_t elements, bool in_destructor)
{
    usage_registry *registry = &vector_usage_registry;
    address_map_entry *entry =
        hash_table_find_with_hash(registry->address_map, object, object_address_hash(object));
    // An object never registered is added first, so the release is charged against the shared site
    // record.
    if (entry == nullptr)
        entry = register_vector_object(registry, object);
    // The record belongs to the location map, so it stays valid after the address-map entry is
    // deleted below.
    vector_usage_counters *usage = static_cast<vector_usage_counters *>(entry->usage);
    ORV_ASSERT(size <= usage->allocated);
    usage->allocated -= static_cast<uint32_t>(size);
    if (in_destructor)
        hash_table_delete_entry(registry->address_map, entry);
    usage->items -= static_cast<uint32_t>(elements);
}

namespace {

struct usage_pair {
    const alloc_site *site;
    const vector_usage_counters *usage;
};

// An amount and its unit: as it is below 10240, else in KiB below 10 MiB,
// else in MiB.
struct scaled_amount {
    unsigned long long value;
    char unit;
};

// Boundaries: 10239 stays as 10239 ' ', 10240 becomes 10k, 10485759 becomes 10239k, and 10485760
// becomes 10M. The shifts truncate rather than round.
scaled_amount scale_amount(unsigned long long value)
{
    if (value < 10240)
        return {value, ' '};
    if (value <= 10485759)
        return {value >> 10, 'k'};
    return {value >> 20, 'M'};
}

float percent_of(unsigned long long part, unsigned long long total)
{
    // A zero total gives 0 instead of dividing by zero. The product is formed in double, so part *
    // 100 cannot overflow: 25 of 200 gives 12.5.
    return total == 0 ? 0.0f : static_cast<float>(part * 100.0 / total);
}

struct usage_totals {
    unsigned long long allocated, times, items;
};

}  // namespace

// Larger allocated first, then larger peak, then more times.
static int compare_usage_entries(const void *a, const void *b)
{
    // Returns -1 when A belongs first, which puts the larger amounts at the front of the sorted
    // array.
    const usage_counters *x = static_cast<const usage_pair *>(a)->usage;
    const usage_counters *y = static_cast<const usage_pair *>(b)->usage;
    if (x->allocated != y->allocated)
        return x->allocated > y->allocated ? -1 : 1;
    if (x->peak != y->peak)
        return x->peak > y->peak ? -1 : 1;
    if (x->times != y->times)
        return x->times > y->times ? -1 : 1;
    return 0;
}

static void print_rule(void)
{
    for (int i = 0; i < 140; i++)
        std::fputc('-', stderr);
    std::fputc('\n', stderr);
}

static void print_usage_header(const char *origin_name)
{
    std::fprintf(stderr, "%-48s %10s%11s%16s%10s%17s%11s\n", origin_name, "sizeof(T)", "Leak",
                 "Peak", "Times", "Leak items", "Peak items");
}

static void print_usage_line(const usage_pair &pair, const usage_totals &totals)
{
    // Sites without a file or function print them as empty texts.
    const char *file = pair.site->file != nullptr ? pair.site->file : "";
    const char *function = pair.site->function != nullptr ? pair.site->function : "";
    // Keeps only what follows the last "orv/" in the path: "src/orv/lib/orv/x.c" becomes "x.c".
    for (const char *found = std::strstr(file, "orv/"); found != nullptr;
         found = std::strstr(found + 1, "orv/"))
        file = found + 4;
    // 48 characters plus the terminator fit the %-48s column; snprintf cuts longer locations
    // short.
    char location[49];
    std::snprintf(location, sizeof location, "%s:%i (%s)", file, pair.site->line, function);

    const vector_usage_counters *usage = pair.usage;
    scaled_amount allocated = scale_amount(usage->allocated);
    scaled_amount peak = scale_amount(usage->peak);
    scaled_amount items = scale_amount(usage->items);
    scaled_amount items_peak = scale_amount(usage->items_peak);
    // Only the leak and the times get a percentage of the origin's totals; the peak and item
    // columns are plain scaled amounts.
    std::fprintf(stderr, "%-48s %10llu%10llu%c:%4.1f%%%9llu%c%10llu:%4.1f%%%10llu%c%10llu%c\n",
                 location, static_cast<unsigned long long>(usage->element_size), allocated.value,
                 allocated.unit, percent_of(usage->allocated, totals.allocated), peak.value,
                 peak.unit, static_cast<unsigned long long>(usage->times),
                 percent_of(usage->times, totals.times), items.value, items.unit, items_peak.value,
                 items_peak.unit);
}

// The report of the records of ORIGIN; the registry's records are
// vector_usage_counters.
static void print_usage_report(const usage_registry *registry, alloc_origin origin)
{
    std::fputc('\n', stderr);
    const hash_table<location_map_descriptor> *locations = registry->location_map;
    // The table size bounds the number of live entries, so the array cannot overflow. With no
    // matching records, count stays 0 and only the headings and a zero total are printed.
    usage_pair *pairs =
        static_cast<usage_pair *>(malloc_or_exit(size_t(locations->size) * sizeof(usage_pair)));
    size_t count = 0;
    usage_totals totals = {};
    for (uint32_t i = 0; i < locations->size; i++) {
        const location_map_entry &entry = locations->entries[i];
        // Empty slots and sites of other origins are skipped, and the totals cover only the
        // printed sites.
        if (!hash_table_entry_live(entry) || entry.key->origin != origin)
            continue;
        const vector_usage_counters *usage =
            static_cast<const vector_usage_counters *>(entry.usage);
        pairs[count++] = {entry.key, usage};
        totals.allocated += usage->allocated;
        totals.times += usage->times;
        totals.items += usage->items;
    }
    sort_array(pairs, count, sizeof(usage_pair), compare_usage_entries);

    const char *name = alloc_origin_names[origin];
    print_rule();
    print_usage_header(name);
    print_rule();
    // Walks the sorted array backwards, so the smallest sites print first and the largest sit just
    // above the total.
    for (size_t i = count; i-- > 0;)
        print_usage_line(pairs[i], totals);
    print_rule();
    print_usage_header(name);
    print_rule();
    scaled_amount allocated = scale_amount(totals.allocated);
    scaled_amount times = scale_amount(totals.times);
    scaled_amount items = scale_amount(totals.items);
    // The total line sums the leak, times and items; no peak total is kept.
    std::fprintf(stderr, "%s%64llu%c%25llu%c%16llu%c\n", "Total", allocated.value, allocated.unit,
                 times.value, times.unit, items.value, items.unit);
    print_rule();
    std::fputc('\n', stderr);
    std::free(pairs);
}

void dump_vector_statistics(void)
{
    print_usage_report(&vector_usage_registry, VEC_ORIGIN);
}

void dump_hash_table_statistics(void) {}

}  // namespace orv
