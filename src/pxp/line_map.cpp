#include "pxp/line_map.h"

#include "support/assertion.h"

namespace orv {

linemap_table *global_linemap_table = nullptr;
long pxp_expanded_macro_count;
long pxp_macro_token_count;

location_t linemap_resolve_location(linemap_table *table, location_t location, int mode,
                                    const file_line_map **map)
{
    if (mode < LRK_MACRO_EXPANSION_POINT || mode > LRK_MACRO_DEFINITION_LOCATION)
        report_failed_assertion(__FILE__, __LINE__, "linemap_resolve_location");
    // Reserved locations, and every location of a table without maps, resolve
    // to themselves without a map.
    (void)table;
    if (map != nullptr)
        *map = nullptr;
    return location;
}

int linemap_location_sysp(linemap_table *table, location_t location)
{
    // Reserved locations, and every location of a table without maps, have
    // no map and so no system-header flag.
    (void)table;
    (void)location;
    return 0;
}

int linemap_compare_locations(linemap_table *table, location_t pre, location_t post)
{
    // Without maps there are neither ad-hoc nor macro locations to reduce.
    (void)table;
    if (pre == post)
        return 0;
    return static_cast<int>(post - pre);
}

location_parts linemap_expand_location(const linemap_table *, const file_line_map *map,
                                       location_t location)
{
    location_parts parts = {};
    if (location < RESERVED_LOCATION_COUNT)
        return parts;
    // Every other location needs its file map, and file maps are not part of
    // this table: expanding such a location is a fatal assertion.
    (void)map;
    report_failed_assertion(__FILE__, __LINE__, "linemap_expand_location");
}

}  // namespace orv
