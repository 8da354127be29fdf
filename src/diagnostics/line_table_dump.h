// Debugging dumps of the line table: its usage figures, and every map with
// the locations it covers, the source lines of the file maps under a column
// ruler and the tokens of the macro maps (reported as notes).
#pragma once

#include <cstdio>

#include "locations/line_map.h"

namespace orv {

// Debugging dumps of the line table to the standard error stream or STREAM.
void dump_line_table_usage();
void dump_location_info(std::FILE *stream);
void dump_column_ruler_row(std::FILE *stream, int indent, const file_line_map *map,
                           location_t location, int columns, int divisor);

}  // namespace orv
