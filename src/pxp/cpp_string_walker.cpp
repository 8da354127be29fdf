/*
 * Gives source locations inside a string literal. The walker starts from where the literal was
 * spelled and hands out one single-location span per call, stepping one column at a time. The span
 * list is a growable array that collects those spans.
 */
#include "pxp/cpp_string_walker.h"

#include <cstdlib>

#include "support/xalloc.h"

namespace orv {

string_location_walker string_walker_start(location_t location, linemap_table *table)
{
    location_t start = linemap_location_span(table, location).start;
    const file_line_map *map;
    location_t spelling = linemap_resolve_location(table, start, LRK_SPELLING_LOCATION, &map);
    // Locations keep range bits below the column, so adding 1 << range_bits moves one column. With
    // 5 range bits, the step is 32.
    return {spelling, location_t(1) << map->range_bits};
}

location_span string_walker_next(string_location_walker *walker)
{
    location_span span = {walker->current, walker->current};
    // Past LINE_MAP_MAX_LOCATION_WITH_COLS locations carry no columns, so the walker stops
    // advancing and keeps returning the same span.
    if (walker->current <= LINE_MAP_MAX_LOCATION_WITH_COLS)
        walker->current += walker->step;
    return span;
}

void span_list_init(substring_span_list *list)
{
    list->allocated = 8;
    list->count = 0;
    list->spans = static_cast<location_span *>(malloc_or_exit(8 * sizeof(location_span)));
}

void span_list_add(substring_span_list *list, location_span span)
{
    if (list->count == list->allocated) {
        list->allocated *= 2;
        list->spans = static_cast<location_span *>(
            realloc_or_exit(list->spans, list->allocated * sizeof(location_span)));
    }
    list->spans[list->count++] = span;
}

void span_list_release(substring_span_list *list)
{
    free(list->spans);
    list->spans = nullptr;
    list->count = list->allocated = 0;
}

}  // namespace orv
