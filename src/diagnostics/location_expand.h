// Location expansion for messages: a location_t becomes a file, a line and a
// column. The unknown location 0 expands to empty parts and the built-in
// location 1 to the file "<built-in>" with line 0.
#pragma once

#include "pxp/line_map.h"

namespace orv {

// Aspects: the caret, the start of the range, its finish.
enum { LOCATION_ASPECT_CARET = 0, LOCATION_ASPECT_START = 1, LOCATION_ASPECT_FINISH = 2 };

location_parts expand_location_1(location_t location, bool expansion_point, int aspect);
location_parts resolve_location(location_t location);
location_parts resolve_spelling_location(location_t location, int aspect);

}  // namespace orv
