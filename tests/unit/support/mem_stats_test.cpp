/*
 * Tests the vector usage statistics: registering and releasing per-object overhead, hashing and
 * comparing allocation sites, and the exact report text written to stderr. Each fixture test
 * rebuilds the global vector registry, may enter site records straight into its location map, and
 * compares the dump character by character with a report built from dash rules and a padded column
 * header. The address map ties each registered object to its site's counters until the object is
 * released from a destructor.
 */
#include "support/mem_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace orv;

namespace {

std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

const std::string rule = std::string(140, '-') + "\n";
const std::string header = "Heap vectors" + spaces(36) + " " + " sizeof(T)" + spaces(7) + "Leak" +
                           spaces(12) + "Peak" + spaces(5) + "Times" + spaces(7) + "Leak items" +
                           " Peak items\n";

// A full report: blank line, header between two rules, the site rows, the header again between
// rules, the total line, a closing rule and a final blank line.
std::string report(const std::string &lines, const std::string &total)
{
    return "\n" + rule + header + rule + lines + rule + header + rule + total + rule + "\n";
}

std::string dump(void)
{
    ::testing::internal::CaptureStderr();
    dump_vector_statistics();
    return ::testing::internal::GetCapturedStderr();
}

// Enters a site of its own with the given counters into the vector registry.
void add_site(const char *file, const char *function, int line, int origin, uint32_t allocated,
              uint32_t peak, uint32_t times)
{
    // The site and counters stay owned by the registry's map; calloc zeroes every counter not set
    // below, and element size 4 fills the sizeof(T) column.
    alloc_site *site = static_cast<alloc_site *>(std::malloc(sizeof(alloc_site)));
    *site = {file, function, line, origin, false};
    vector_usage_counters *usage =
        static_cast<vector_usage_counters *>(std::calloc(1, sizeof(vector_usage_counters)));
    usage->allocated = allocated;
    usage->peak = peak;
    usage->times = times;
    usage->element_size = 4;
    // Passing true asks for a slot to insert into; the assertion needs that slot empty, so each
    // site entered here must differ from those already present.
    location_map_entry *entry = hash_table_find_slot_with_hash(vector_usage_registry.location_map,
                                                               const_cast<const alloc_site *>(site),
                                                               alloc_site_hash(site), true);
    ASSERT_FALSE(hash_table_entry_live(*entry));
    *entry = {site, usage};
}

class MemStatsTest : public ::testing::Test {
protected:
    // Each test starts from an empty vector registry.
    void SetUp() override
    {
        // Tearing down first drops sites and objects left by an earlier test.
        vector_usage_registry_teardown();
        vector_usage_registry_construct();
    }
};

}  // namespace

TEST_F(MemStatsTest, RegistryMapsStartAt13Entries)
{
    EXPECT_EQ(vector_usage_registry.object_map->size, 13u);
    EXPECT_EQ(vector_usage_registry.location_map->size, 13u);
    EXPECT_EQ(vector_usage_registry.address_map->size, 13u);
    EXPECT_TRUE(vector_usage_registry.location_map->garbage_collected);
    EXPECT_FALSE(vector_usage_registry.location_map->second_flag);
    // A separate registry can be set up and destroyed on its own; destroying it leaves its
    // location map null.
    usage_registry local;
    usage_registry_init(&local);
    usage_registry_destroy(&local);
    EXPECT_EQ(local.location_map, nullptr);
}

TEST_F(MemStatsTest, AnEmptyReportHasOnlyRulesHeadersAndTotal)
{
    EXPECT_EQ(dump(),
              report("", "Total" + spaces(63) + "0 " + spaces(24) + "0 " + spaces(15) + "0 \n"));
}

TEST_F(MemStatsTest, RegistrationsAccumulateWithUnits)
{
    static char a, b;
    // Both registrations land in the single row printed as ":0 ()", with 1 as sizeof(T). 10240
    // bytes show as 10k, and adding 10475520 bytes makes 10485760, exactly 10 * 1048576, which
    // prints as 10M with 2 in the Times column.
    register_vector_overhead(&a, 10240, 1);
    std::string line_k = ":0 ()" + spaces(43) + " " + spaces(9) + "1" + spaces(8) + "10k:100.0%" +
                         spaces(7) + "10k" + spaces(9) + "1:100.0%" + spaces(8) + "10k" +
                         spaces(8) + "10k\n";
    EXPECT_EQ(dump(), report(line_k, "Total" + spaces(62) + "10k" + spaces(24) + "1 " + spaces(14) +
                                         "10k\n"));

    register_vector_overhead(&b, 10475520, 1);
    std::string line_m = ":0 ()" + spaces(43) + " " + spaces(9) + "1" + spaces(8) + "10M:100.0%" +
                         spaces(7) + "10M" + spaces(9) + "2:100.0%" + spaces(8) + "10M" +
                         spaces(8) + "10M\n";
    EXPECT_EQ(dump(), report(line_m, "Total" + spaces(62) + "10M" + spaces(24) + "2 " + spaces(14) +
                                         "10M\n"));

    location_map_entry *entry = nullptr;
    for (uint32_t i = 0; i < vector_usage_registry.location_map->size; i++)
        if (hash_table_entry_live(vector_usage_registry.location_map->entries[i]))
            entry = &vector_usage_registry.location_map->entries[i];
    ASSERT_NE(entry, nullptr);
    // Each registration added one instance to the shared record.
    EXPECT_EQ(entry->usage->instances, 2u);
}

TEST_F(MemStatsTest, ReleaseLowersTheCountsAndForgetsInADestructor)
{
    static char a;
    // 100 items of 8 bytes record 800 bytes; releasing 300 bytes and 30 items leaves 500 and 70,
    // while the peaks stay at 800 and 100.
    register_vector_overhead(&a, 100, 8);
    hash_table<address_map_descriptor> *addresses = vector_usage_registry.address_map;
    address_map_entry *entry = hash_table_find_with_hash(addresses, &a, object_address_hash(&a));
    ASSERT_NE(entry, nullptr);
    vector_usage_counters *usage = static_cast<vector_usage_counters *>(entry->usage);
    EXPECT_EQ(usage->allocated, 800u);
    EXPECT_EQ(usage->items, 100u);
    EXPECT_EQ(usage->element_size, 8u);

    release_overhead(&a, 300, 30, false);
    EXPECT_EQ(usage->allocated, 500u);
    EXPECT_EQ(usage->peak, 800u);
    EXPECT_EQ(usage->items, 70u);
    EXPECT_EQ(usage->items_peak, 100u);
    EXPECT_NE(hash_table_find_with_hash(addresses, &a, object_address_hash(&a)), nullptr);

    // Passing true marks a release from a destructor, which also removes the object from the
    // address map.
    release_overhead(&a, 500, 70, true);
    EXPECT_EQ(usage->allocated, 0u);
    EXPECT_EQ(hash_table_find_with_hash(addresses, &a, object_address_hash(&a)), nullptr);
}

TEST_F(MemStatsTest, ReleasingMoreThanAllocatedIsAFatalAssertion)
{
    static char a;
    register_vector_overhead(&a, 10, 1);
    EXPECT_EXIT(release_overhead(&a, 11, 0, false), ::testing::ExitedWithCode(4),
                "in release_overhead, at ");
    // An unknown object is registered first; it shares the site's record.
    static char b;
    EXPECT_EXIT(release_overhead(&b, 11, 0, false), ::testing::ExitedWithCode(4),
                "in release_overhead, at ");
    // The site's record still holds the 10 bytes from a, so releasing exactly 10 through b
    // succeeds and drops b's address entry.
    release_overhead(&b, 10, 0, true);
}

TEST_F(MemStatsTest, RowsAreSortedAndPrintedSmallestFirst)
{
    add_site("/build/orv/src/orv/vec.h", "grow", 12, VEC_ORIGIN, 2000, 3000, 5);
    add_site("json.cpp", "append", 7, VEC_ORIGIN, 2000, 4000, 1);
    add_site("other.cpp", "table", 1, HASH_TABLE_ORIGIN, 99999, 99999, 99);
    add_site("long.cpp", "a_function_name_that_is_far_too_long_for_the_column_of_locations", 3,
             VEC_ORIGIN, 100, 100, 1);
    // Rows are ordered by allocated bytes with ties broken by peak, the directory part of a path
    // is dropped, and hash table sites stay out of this report. The total is 2000 + 2000 + 100 =
    // 4100 bytes over 5 + 1 + 1 = 7 times, and vec.h holds 2000 / 4100 = 48.8% of it.
    std::string out = dump();
    // The location text is cut to 48 characters.
    size_t small = out.find("\nlong.cpp:3 (a_function_name_that_is_far_too_long          4");
    size_t grow = out.find("\nvec.h:12 (grow)" + spaces(33) + "          4      2000 :48.8%");
    size_t append = out.find("json.cpp:7 (append)");
    EXPECT_NE(small, std::string::npos) << out;
    EXPECT_NE(grow, std::string::npos) << out;
    EXPECT_NE(append, std::string::npos) << out;
    EXPECT_LT(small, grow);
    EXPECT_LT(grow, append);  // equal allocations: the smaller peak first
    EXPECT_EQ(out.find("other.cpp"), std::string::npos);
    EXPECT_NE(out.find("Total" + spaces(60) + "4100 " + spaces(24) + "7 "), std::string::npos)
        << out;
}

TEST(MemStats, SitesHashByPointersAndLine)
{
    const char *file = "f.cpp";
    const char *function = "g";
    alloc_site a = {file, function, 3, VEC_ORIGIN, false};
    alloc_site b = a;
    b.origin = HASH_MAP_ORIGIN;
    // The origin plays no part in the hash, which chains mix_hash over the bytes of the file
    // pointer, then of the function pointer, and ends with one step taking the line.
    EXPECT_EQ(alloc_site_hash(&a), alloc_site_hash(&b));
    uint32_t h = mix_hash(&file, sizeof file, 0);
    h = mix_hash(&function, sizeof function, h);
    EXPECT_EQ(alloc_site_hash(&a), mix_hash_step(0x9e3779b9, h, 3));
    b.line = 4;
    EXPECT_FALSE(location_map_descriptor::equal({&a, nullptr}, &b));
    b.line = 3;
    EXPECT_TRUE(location_map_descriptor::equal({&a, nullptr}, &b));
    // For this address the result is 0x1238 >> 3 = 0x247.
    EXPECT_EQ(object_address_hash(reinterpret_cast<void *>(0x1238)), 0x247u);
}

TEST(MemStats, HashTableRegistryIsBuiltOnce)
{
    usage_registry *registry = hash_table_usage_registry();
    // Repeated calls return the same registry, whose location map starts at 13 entries, and
    // dumping its statistics here writes nothing to stderr.
    EXPECT_EQ(registry, hash_table_usage_registry());
    EXPECT_EQ(registry->location_map->size, 13u);
    ::testing::internal::CaptureStderr();
    dump_hash_table_statistics();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
