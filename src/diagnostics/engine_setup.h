// Starting the diagnostic engine with its output: the text form by default,
// the JSON form when -fdiagnostics-format=json selects it.
#pragma once

#include "diagnostics/diagnostic.h"

namespace orv {

enum { DIAGNOSTIC_FORMAT_TEXT = 0, DIAGNOSTIC_FORMAT_JSON = 1 };

// Starts ENGINE from its zero state: the text output with its printer on the
// standard error stream, OPTION_COUNT options unclassified, failed
// assertions reported as internal errors.
void diagnostic_engine_init(diagnostic_engine *engine, int option_count);

// Selects the output form: text changes nothing, JSON puts the JSON output
// in place of the text output (and its printer and settings) unless its
// array is pending; any other format is a fatal assertion.
void diagnostic_output_format_init(diagnostic_engine *engine, int format);

}  // namespace orv
