/*
 * Turns a location_t into file, line and column parts through global_linemap_table.
 * expand_location_1 does the work; the wrappers only choose between a macro's expansion point and
 * its spelling, and which aspect of a range to expand. The other functions resolve expansion
 * points or build a ranged location.
 */
#include "diagnostics/location_expand.h"

#include <libintl.h>

#include "locations/rich_location.h"
#include "support/assertion.h"

namespace orv {

location_parts expand_location_1(location_t location, bool expansion_point, int aspect)
{
    ORV_ASSERT_IN(aspect >= LOCATION_ASPECT_CARET && aspect <= LOCATION_ASPECT_FINISH,
                  "expand_location_1");
    linemap_table *table = global_linemap_table;
    void *data = nullptr;
    if (is_adhoc_location(location) && table != nullptr) {
        data = linemap_adhoc_data(table, location);
        // The ad-hoc data is kept and attached to the result even when the locus turns out to be a
        // reserved location.
        location = linemap_adhoc_locus(table, location);
    }

    const file_line_map *map = nullptr;
    // Reserved locations skip resolution and are handled below.
    if (location >= RESERVED_LOCATION_COUNT) {
        if (expansion_point) {
            location = linemap_resolve_location(table, location, LRK_MACRO_EXPANSION_POINT, &map);
        } else {
            location = linemap_first_real_spelling(table, location, nullptr);
            location = linemap_resolve_location(table, location, LRK_SPELLING_LOCATION, &map);
        }
        if (aspect != LOCATION_ASPECT_CARET && table != nullptr) {
            location_span span = linemap_location_span(table, location);
            // For a start or finish, the function recurses on that end of the range; the recursion
            // stops once the end equals the location itself.
            location_t end = aspect == LOCATION_ASPECT_START ? span.start : span.finish;
            if (end != location)
                return expand_location_1(end, expansion_point, aspect);
        }
    }

    location_parts parts = {};
    if (location >= RESERVED_LOCATION_COUNT)
        parts = linemap_expand_location(table, map, location);
    else if (location == BUILTINS_LOCATION)
        parts.file = gettext("<built-in>");
    parts.data = data;
    return parts;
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

bool location_is_builtin_token(location_t location)
{
    return linemap_resolve_location(global_linemap_table, location, LRK_SPELLING_LOCATION,
                                    nullptr) == BUILTINS_LOCATION;
}

location_t system_header_expansion_point(location_t location)
{
    // Only locations in a system header are moved to their expansion point; others come back
    // unchanged.
    if (linemap_location_sysp(global_linemap_table, location) != 0)
        return expansion_point_of(location);
    return location;
}

location_t expansion_point_of(location_t location)
{
    return linemap_resolve_location(global_linemap_table, location, LRK_MACRO_EXPANSION_POINT,
                                    nullptr);
}

location_t compose_location(location_t caret, location_t start, location_t finish)
{
    linemap_table *table = global_linemap_table;
    // The caret loses its own range, and the new range runs from START's start to FINISH's finish,
    // with no data attached.
    return linemap_attach_range(table, linemap_strip_range(table, caret),
                                linemap_location_span(table, start).start,
                                linemap_location_span(table, finish).finish, nullptr);
}

location_t compose_location(location_t caret, location_span span)
{
    return compose_location(caret, span.start, span.finish);
}

}  // namespace orv
