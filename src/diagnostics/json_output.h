// The JSON form of diagnostic output: instead of text lines every diagnostic
// becomes a JSON object (kind, message, option and its URL, locations,
// fix-its, metadata, event path), the diagnostics of one group nest as the
// "children" of its first one, and the whole run's diagnostics are written
// as one JSON array and a newline on the standard error stream when the
// engine finishes. The array is also written when the run ends early (error
// limit, bailing out after earlier errors, internal errors), so that no
// collected diagnostic is lost.
#pragma once

#include "diagnostics/diagnostic.h"
#include "diagnostics/json.h"

namespace orv {

enum { DIAGNOSTIC_FORMAT_TEXT = 0, DIAGNOSTIC_FORMAT_JSON = 1 };

// All top-level diagnostic objects; null until the JSON form is selected and
// again once the array is written.
extern json_array *json_top_array;
// The first diagnostic of the current group and its "children" array.
extern json_object *json_current_group;
extern json_array *json_group_children;

// Selects the output form: text changes nothing, JSON installs the hooks
// below; any other format is a fatal assertion.
void diagnostic_output_format_init(diagnostic_engine *engine, int format);

void json_start_diagnostic(diagnostic_engine *engine, diagnostic_record *record);
void json_end_diagnostic(diagnostic_engine *engine, diagnostic_record *record, int entry_kind);
void json_open_group(diagnostic_engine *engine);
void json_close_group(diagnostic_engine *engine);
// Writes the array and a newline on the standard error stream and deletes it.
void json_flush_all(diagnostic_engine *engine);
// json_flush_all when an array is still unwritten: the exit paths that skip
// the engine's shutdown call it.
void json_flush_pending(diagnostic_engine *engine);

// The file (when known), line and column of LOCATION at its expansion point.
json_object *json_from_location_parts(location_t location);

}  // namespace orv
