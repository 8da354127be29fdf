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

// What the JSON form collects during a run; the engine's client data while
// the form is selected.
struct json_output_state {
    json_array *diagnostics;     // all top-level diagnostic objects
    json_object *group;          // the first diagnostic of the current group
    json_array *group_children;  // its "children" array
};

// The engine's JSON state; null unless the JSON form is selected and its
// array is still unwritten.
json_output_state *json_output_of(const diagnostic_engine *engine);
// Deletes the collected diagnostics unwritten, with the state.
void json_output_release(diagnostic_engine *engine);

// Selects the output form: text changes nothing, JSON installs the hooks
// below and a fresh state when none is pending; any other format is a fatal
// assertion.
void diagnostic_output_format_init(diagnostic_engine *engine, int format);

// The on_begin hook: nothing, so that the printer holds the message alone.
void json_start_diagnostic(diagnostic_engine *engine, diagnostic_record *record);
// The on_end hook: the diagnostic's object, appended to the current group or
// starting a new one.
void json_end_diagnostic(diagnostic_engine *engine, diagnostic_record *record, int entry_kind);
// The on_group_begin hook: nothing (the first diagnostic opens the group).
void json_open_group(diagnostic_engine *engine);
// The on_group_end hook: the next diagnostic starts a new group.
void json_close_group(diagnostic_engine *engine);
// The on_final hook, also on the exits that end a run early: writes the
// array, if still unwritten, and a newline on the standard error stream and
// releases the state.
void json_flush_all(diagnostic_engine *engine, bool run_complete);

// The file (when known), line and column of LOCATION at its expansion point.
json_object *json_from_location_parts(location_t location);

}  // namespace orv
