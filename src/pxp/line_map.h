// Source locations. A location_t is one 32-bit number standing for a file, a
// line, a column and often a short range; the line table gives the numbers
// their meaning. Locations 0 (unknown) and 1 (built-in) are reserved and
// belong to no map. The queries below answer for a null table and for the
// reserved locations at their first test; global_linemap_table is the one
// table the diagnostics read.
#pragma once

#include <cstdint>

namespace orv {

using location_t = uint32_t;

constexpr location_t UNKNOWN_LOCATION = 0;
constexpr location_t BUILTINS_LOCATION = 1;
// Locations below this value belong to no map.
constexpr location_t RESERVED_LOCATION_COUNT = 2;
constexpr location_t MAX_LOCATION_T = 0x7FFFFFFF;
// Bit 31 marks an ad-hoc location.
constexpr location_t ADHOC_LOCATION_BIT = 0x80000000u;

// An expanded location (returned by value).
struct location_parts {
    const char *file;
    int line;
    int column;
    void *data;  // the ad-hoc data pointer
    bool sysp;   // in a system header
};

struct location_span {
    location_t start;
    location_t finish;
};

struct linemap_table;
struct file_line_map;

extern linemap_table *global_linemap_table;

// Resolution modes of linemap_resolve_location.
enum {
    LRK_MACRO_EXPANSION_POINT = 0,
    LRK_SPELLING_LOCATION = 1,
    LRK_MACRO_DEFINITION_LOCATION = 2,
};

// The file map of a location (after resolution) or null; a reserved location
// is returned unchanged with a null map.
location_t linemap_resolve_location(const linemap_table *table, location_t location, int mode,
                                    const file_line_map **map);

// Non-zero when the location lies in a system header; 0 for reserved
// locations and locations without a map.
int linemap_location_sysp(const linemap_table *table, location_t location);

// Positive when PRE comes before POST, 0 when they are equal.
int linemap_compare_locations(const linemap_table *table, location_t pre, location_t post);

// The file, line and column of a location in MAP; zeroed parts for the
// reserved locations. A null map is a fatal assertion.
location_parts linemap_expand_location(const linemap_table *table, const file_line_map *map,
                                       location_t location);

}  // namespace orv
