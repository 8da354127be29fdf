#include "pxp/cpp_string_walker.h"

#include <cstdlib>

#include "pxp/cpp_not_built.h"
#include "support/xalloc.h"

namespace orv {

string_location_walker string_walker_start(location_t, const linemap_table *)
{
    cpp_not_built("the spelling location and range bits of a literal's file map");
}

location_span string_walker_next(string_location_walker *walker)
{
    location_span span = {walker->current, walker->current};
    if (walker->current <= 0x60000000)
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
