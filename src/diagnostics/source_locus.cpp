#include "diagnostics/source_locus.h"

#include "diagnostics/diagnostic.h"

namespace orv {

// Only real locations (above the built-in location 1) have source lines, and
// they are quoted only with show_caret on; the same location is not quoted
// twice in a row unless it carries fix-its. The location is recorded as the
// last one quoted; the lines themselves need the file maps of the line
// table, which this table does not have, so nothing is written.
void print_source_locus(diagnostic_engine *engine, annotated_location *location, int)
{
    location_t primary = location->range_location(0);
    if (!engine->show_caret || primary <= BUILTINS_LOCATION)
        return;
    if (primary == engine->last_location && location->fixit_count() == 0)
        return;
    engine->last_location = primary;
}

}  // namespace orv
