#include "diagnostics/location_expand.h"

#include <libintl.h>

#include "pxp/rich_location.h"
#include "support/assertion.h"

namespace orv {

location_parts expand_location_1(location_t location, bool expansion_point, int aspect)
{
    location_parts parts = {};
    if (aspect < LOCATION_ASPECT_CARET || aspect > LOCATION_ASPECT_FINISH)
        report_failed_assertion(__FILE__, __LINE__, "expand_location_1");
    if (location < RESERVED_LOCATION_COUNT) {
        if (location == BUILTINS_LOCATION)
            parts.file = gettext("<built-in>");
        return parts;
    }
    const file_line_map *map;
    location = linemap_resolve_location(global_linemap_table, location,
                                        expansion_point ? LRK_MACRO_EXPANSION_POINT
                                                        : LRK_SPELLING_LOCATION,
                                        &map);
    return linemap_expand_location(global_linemap_table, map, location);
}

location_parts resolve_location(location_t location)
{
    return expand_location_1(location, true, LOCATION_ASPECT_CARET);
}

location_parts resolve_spelling_location(location_t location, int aspect)
{
    return expand_location_1(location, false, aspect);
}

location_parts client_resolve_spelling_location(location_t location, int aspect)
{
    return expand_location_1(location, false, aspect);
}

}  // namespace orv
