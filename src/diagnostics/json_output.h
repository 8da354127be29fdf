// The JSON form of diagnostic output: instead of text lines every diagnostic
// becomes a JSON object (kind, message, option and its URL, locations,
// fix-its, metadata, event path), the diagnostic's own children and the
// diagnostics of its group nest as the "children" of the group's first one,
// and the whole run's diagnostics are written as one JSON array and a
// newline on the standard error stream when the engine finishes. The array
// is also written when the run ends early (error limit, bailing out after
// earlier errors, internal errors), so that no collected diagnostic is lost.
// A group is kept as its printed text once it ends, so that what each
// diagnostic costs until the array is written is its text.
#pragma once

#include "diagnostics/diagnostic.h"
#include "diagnostics/json.h"

namespace orv {

// What the JSON form collects during a run.
struct json_output_state {
    json_array *diagnostics;     // all top-level diagnostics (printed once their group ended);
                                 // null once written
    json_object *group;          // the first diagnostic of the current group
    json_array *group_children;  // its "children" array
};

class json_output final : public diagnostic_output {
public:
    json_output();
    ~json_output() override;
    void begin_group(diagnostic_engine *engine) override;
    void emit(diagnostic_engine *engine, const diagnostic &shown) override;
    void end_group(diagnostic_engine *engine) override;
    void finish(diagnostic_engine *engine, bool run_complete) override;
    bool is_a(const void *class_id) const override { return class_id == &id; }

    // The class's identifier for is_a.
    static const char id;
    json_output_state state;

private:
    text_printer group_printer_{0};  // prints the groups that end
};

// The engine's JSON state; null unless the JSON form is the engine's output
// and its array is still unwritten.
json_output_state *json_output_of(const diagnostic_engine *engine);
// Deletes the collected diagnostics unwritten; the form then writes nothing.
void json_output_release(diagnostic_engine *engine);

// Before a diagnostic's object: nothing enters the printer.
void json_start_diagnostic(diagnostic_engine *engine, const diagnostic &shown);
// The diagnostic's object, with its children, appended to the current group
// or starting a new one.
void json_end_diagnostic(diagnostic_engine *engine, const diagnostic &shown);
// A group begins: nothing (the first diagnostic opens the group).
void json_open_group(diagnostic_engine *engine);
// A group ends: the next diagnostic starts a new group.
void json_close_group(diagnostic_engine *engine);
// At the end, also on the exits that end a run early: writes the array, if
// still unwritten, and a newline on the standard error stream and deletes it.
void json_flush_all(diagnostic_engine *engine, bool run_complete);

// The file (when known), line and column of LOCATION at its expansion point.
json_object *json_from_location_parts(location_t location);

}  // namespace orv
