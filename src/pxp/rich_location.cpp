/*
 * Builds and tears down the fix-it edits and annotated locations used by diagnostics. A fixit_edit
 * keeps its own copy of the replacement text and its length. An annotated_location starts with one
 * range and owns its fix-its, deleting them on destruction. expanded_parts resolves a range's
 * location and caches only range 0, applying forced_column to it.
 */
#include "pxp/rich_location.h"

#include <cstring>

namespace orv {

// The length is measured once here, so later users need not call strlen again.
fixit_edit::fixit_edit(location_t start_location, location_t next_location, const char *new_text)
    : start(start_location), next(next_location), text(strdup_or_exit(new_text)),
      length(static_cast<unsigned>(std::strlen(new_text)))
{
}

fixit_edit::~fixit_edit()
{
    // The text was duplicated by the constructor, so the edit owns it.
    std::free(text);
}

annotated_location::annotated_location(linemap_table *line_table, location_t location,
                                       const range_labeler *labeler)
    : table(line_table), ranges(), forced_column(0), expansion_cached(false), cached_parts(),
      fixits(), fixits_refused(false), cannot_auto_apply(false), path(nullptr)
{
    // The given location becomes range 0, the only range whose expansion is cached.
    ranges.append(annotated_range{location, 0, labeler});
}

annotated_location::~annotated_location()
{
    // Each fix-it is owned here and deleted before both arrays are released.
    for (unsigned i = 0; i < fixits.count; i++)
        delete fixits[i];
    ranges.release();
    fixits.release();
}

location_parts annotated_location::expanded_parts(unsigned index)
{
    // Ranges other than 0 are resolved on every call and ignore forced_column.
    if (index != 0)
        return client_resolve_spelling_location(ranges[index].location, 0);
    if (!expansion_cached) {
        cached_parts = client_resolve_spelling_location(ranges[0].location, 0);
        // forced_column 0 means no override; with 7, column 7 is returned whatever resolution
        // gave. Set it before the first call, since the cached result is kept afterwards.
        if (forced_column != 0)
            cached_parts.column = forced_column;
        expansion_cached = true;
    }
    return cached_parts;
}

}  // namespace orv
