// Source ranges of the bytes of an interpreted string, for diagnostics that
// point inside a literal. The walker steps through the columns of the
// literal's spelling; the span list collects one span per output byte.
#pragma once

#include <cstdint>

#include "locations/line_map.h"

namespace orv {

struct string_location_walker {
    location_t current;
    location_t step;  // 1 << the range bits of the literal's file map
};

// Starts at the spelling location of the start of LOCATION's span.
string_location_walker string_walker_start(location_t location, linemap_table *table);
// {current, current}; then advances by the step while the location still
// has columns.
location_span string_walker_next(string_location_walker *walker);

struct substring_span_list {
    location_span *spans;  // malloc'd; room for 8 at first, doubled when full
    uint32_t count;
    uint32_t allocated;
};

void span_list_init(substring_span_list *list);
void span_list_add(substring_span_list *list, location_span span);
void span_list_release(substring_span_list *list);

}  // namespace orv
