// Location expansion for messages: a location_t becomes a file, a line and a
// column through the line table global_linemap_table. Ad-hoc locations keep
// their data pointer and are reduced to their locus; macro locations go to
// their expansion point or to their first real spelling; a range's start or
// finish is expanded on request. The unknown location 0 expands to empty
// parts and the built-in location 1 to the file "<built-in>" with line 0.
#pragma once

#include "locations/line_map.h"

namespace orv {

// Aspects: the caret, the start of the range, its finish.
enum { LOCATION_ASPECT_CARET = 0, LOCATION_ASPECT_START = 1, LOCATION_ASPECT_FINISH = 2 };

location_parts expand_location_1(location_t location, bool expansion_point, int aspect);
location_parts resolve_location(location_t location);
location_parts resolve_spelling_location(location_t location, int aspect);
bool location_is_builtin_token(location_t location);
location_t system_header_expansion_point(location_t location);
location_t expansion_point_of(location_t location);
// CARET (without its range) spanning from START's start to FINISH's finish.
location_t compose_location(location_t caret, location_t start, location_t finish);
location_t compose_location(location_t caret, location_span span);

}  // namespace orv
