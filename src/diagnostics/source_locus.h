// The source-locus printer: quotes and marks the source lines of a
// diagnostic's locations under its text line.
#pragma once

#include "pxp/rich_location.h"

namespace orv {

struct diagnostic_engine;

void print_source_locus(diagnostic_engine *engine, annotated_location *location, int kind);

}  // namespace orv
