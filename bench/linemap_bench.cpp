// Builds line tables of 1,000 and 100,000 file maps (ten lines each) and
// resolves 1,000,000 random locations in each, printing the time per
// resolution and the ratio of the two: the lookup is a binary search over
// the maps, so the time should grow with the logarithm of the map count
// (about 1.7 times for 100 times the maps), not with the count.
#include "locations/line_map.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static double nanoseconds_per_resolution(unsigned maps, unsigned resolutions)
{
    orv::linemap_table table;
    orv::linemap_table_init(&table, orv::BUILTINS_LOCATION);
    for (unsigned i = 0; i < maps; i++) {
        orv::linemap_new_file_map(&table, i == 0 ? orv::LC_ENTER : orv::LC_RENAME, 0, "f.c", 1);
        for (int line = 1; line <= 10; line++)
            orv::linemap_begin_line(&table, line, 80);
    }
    orv::location_t top = table.top_location;

    uint32_t state = 12345;
    long checksum = 0;
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < resolutions; i++) {
        state = state * 1664525u + 1013904223u;
        orv::location_t location = 2 + state % (top - 1);
        const orv::file_line_map *map;
        location =
            orv::linemap_resolve_location(&table, location, orv::LRK_SPELLING_LOCATION, &map);
        checksum += orv::linemap_expand_location(&table, map, location).line;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (checksum == 0)
        std::puts("(no lines)");
    std::free(table.file_maps);
    orv::linemap_free_adhoc_table(&table);
    return seconds * 1e9 / resolutions;
}

int main()
{
    const unsigned resolutions = 1000000;
    double small = nanoseconds_per_resolution(1000, resolutions);
    double large = nanoseconds_per_resolution(100000, resolutions);
    std::printf("  1,000 maps: %.1f ns per resolution\n", small);
    std::printf("100,000 maps: %.1f ns per resolution (%.2f times)\n", large, large / small);
    return 0;
}
