// Starting the diagnostic engine with its output: the text form by default,
// the JSON form when -fdiagnostics-format=json selects it.
#pragma once

#include "diagnostics/diagnostic.h"

namespace orv {

enum { DIAGNOSTIC_FORMAT_TEXT = 0, DIAGNOSTIC_FORMAT_JSON = 1 };

// Starts ENGINE from its zero state: a printer on the standard error stream,
// the text output, OPTION_COUNT options unclassified, failed assertions
// reported as internal errors.
void diagnostic_engine_init(diagnostic_engine *engine, int option_count);

// Selects the output form: text changes nothing, JSON puts the JSON output
// in place of the text output (and its settings) unless its array is
// pending, and turns off the colours of what is still written through the
// printer (the fix-it diff); any other format is a fatal assertion.
void diagnostic_output_format_init(diagnostic_engine *engine, int format);

}  // namespace orv
