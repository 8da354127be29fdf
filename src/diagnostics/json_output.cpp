// The JSON form of diagnostic output: the output object and the JSON object
// built for each diagnostic.
#include "diagnostics/json_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/location_expand.h"
#include "support/assertion.h"

namespace orv {

// Only the address of this constant matters: is_a compares its argument with &id, and
// json_output_in passes &id to diagnostic_output_of_class.
const char json_output::id = 0;

// The form starts with an empty array and no open group. A non-null array marks the output as
// still unwritten, so emit and json_output_of act only until finish or json_output_release sets it
// to null.
json_output::json_output() : state{new json_array, nullptr, nullptr} {}

// After finish or json_output_release the array pointer is null, and deleting null does nothing.
json_output::~json_output()
{
    // The open group, if any, goes with the array.
    delete state.diagnostics;
}

// Appends SHOWN's object, with its children, to the current group of STATE
// or starts a new group with it.
static void append_diagnostic(diagnostic_engine *engine, json_output_state *state,
                              const diagnostic &shown);

// Nothing to do here: append_diagnostic opens a group itself with the first diagnostic that
// arrives while state.group is null.
void json_output::begin_group(diagnostic_engine *) {}

void json_output::emit(diagnostic_engine *engine, const diagnostic &shown)
{
    // Once the array has been written or released, later diagnostics are dropped.
    if (state.diagnostics != nullptr)
        append_diagnostic(engine, &state, shown);
}

void json_output::end_group(diagnostic_engine *)
{
    if (state.diagnostics == nullptr)
        return;
    // With no open group the array is left as it is, but the group fields are still cleared below.
    if (state.group != nullptr) {
        // The group's object is the array's last element.
        json_node *group = state.diagnostics->take_last();
        // The group's object can only be the last element because append_diagnostic appends to the
        // array only when it starts a group; later members of the group go into group_children
        // instead.
        ORV_ASSERT_IN(group == state.group, "json_close_group");
        // The printed node is built from *group before the object is deleted on the next line.
        // After the groups of A and B have both ended, the array holds [printed A, printed B].
        state.diagnostics->append(new json_printed(*group, &group_printer_));
        delete group;
    }
    // Clearing both fields together keeps them paired, as the assertion in append_diagnostic
    // requires, and makes the next diagnostic open a new group.
    state.group = nullptr;
    state.group_children = nullptr;
}

void json_output::finish(diagnostic_engine *, bool)
{
    // A second call, or a call after json_output_release, returns here. Flushing on an early exit
    // and again at the normal end therefore writes the array once.
    if (state.diagnostics == nullptr)
        return;
    state.diagnostics->write_to_stream(stderr);
    std::fputc('\n', stderr);
    delete state.diagnostics;
    // With all three fields null, json_output_of returns null, emit drops diagnostics and the
    // destructor deletes nothing.
    state = json_output_state{nullptr, nullptr, nullptr};
}

// The engine's output when it is the JSON form, else null.
static json_output *json_output_in(const diagnostic_engine *engine)
{
    return static_cast<json_output *>(diagnostic_output_of_class(engine, &json_output::id));
}

json_output_state *json_output_of(const diagnostic_engine *engine)
{
    json_output *output = json_output_in(engine);
    // Null both when the engine's output is another form and when the array is gone, so callers
    // never append to a deleted array.
    if (output == nullptr || output->state.diagnostics == nullptr)
        return nullptr;
    return &output->state;
}

void json_output_release(diagnostic_engine *engine)
{
    json_output_state *state = json_output_of(engine);
    if (state == nullptr)
        return;
    // Deleting without writing makes a later finish return early at its null check, so the form
    // writes nothing for the run.
    delete state->diagnostics;
    *state = json_output_state{nullptr, nullptr, nullptr};
}

void json_start_diagnostic(diagnostic_engine *, const diagnostic &) {}

void json_open_group(diagnostic_engine *) {}

void json_close_group(diagnostic_engine *engine)
{
    // Only the JSON form reacts; with any other output this does nothing.
    if (json_output *output = json_output_in(engine))
        output->end_group(engine);
}

void json_flush_all(diagnostic_engine *engine, bool run_complete)
{
    if (json_output *output = json_output_in(engine))
        output->finish(engine, run_complete);
}

// resolve_location takes a macro location to its expansion point. A location with no file, such as
// the unknown location whose parts are empty, gives an object with only "line" 0 and "column" 0.
json_object *json_from_location_parts(location_t location)
{
    location_parts parts = resolve_location(location);
    json_object *object = new json_object;
    if (parts.file != nullptr)
        object->set("file", new json_string(parts.file));
    object->set("line", new json_integer(parts.line));
    object->set("column", new json_integer(parts.column));
    return object;
}

// The object of range INDEX, or null when its caret is unknown.
static json_object *json_from_range(const annotated_location *where, unsigned index)
{
    linemap_table *table = global_linemap_table;
    const annotated_range *range = where->range_at(index);
    // The caret is the range's location with its range stripped; the span below supplies the start
    // and finish.
    location_t caret = linemap_strip_range(table, range->location);
    if (caret == UNKNOWN_LOCATION)
        return nullptr;
    json_object *object = new json_object;
    object->set("caret", json_from_location_parts(caret));
    location_span span = linemap_location_span(table, range->location);
    // Start and finish are written only when known and different from the caret, so a range of a
    // single point yields just {"caret": ...}.
    if (span.start != caret && span.start != UNKNOWN_LOCATION)
        object->set("start", json_from_location_parts(span.start));
    if (span.finish != caret && span.finish != UNKNOWN_LOCATION)
        object->set("finish", json_from_location_parts(span.finish));
    if (range->labeler != nullptr) {
        // label_for_range takes the index as int. The string node is made from label.text before
        // the text is freed, and the text is freed only when the label says it owns it.
        label_string label = range->labeler->label_for_range(static_cast<int>(index));
        if (label.text != nullptr) {
            object->set("label", new json_string(label.text));
            if (label.owned)
                std::free(label.text);
        }
    }
    return object;
}

static json_array *json_from_fixits(const annotated_location *where)
{
    json_array *fixits = new json_array;
    // Each hint becomes an object with "start", "next" and "string", in the order fixit_at gives
    // them.
    for (unsigned i = 0; i < where->fixit_count(); i++) {
        const fixit_edit *edit = where->fixit_at(i);
        json_object *object = new json_object;
        object->set("start", json_from_location_parts(edit->start));
        object->set("next", json_from_location_parts(edit->next));
        object->set("string", new json_string(edit->text));
        fixits->append(object);
    }
    return fixits;
}

// The members of SHOWN's object that come before its "children": kind,
// message, option and the option's URL.
static json_object *begin_object(const diagnostic &shown)
{
    json_object *object = new json_object;

    // The kind indexes diagnostic_kind_text, so it must lie in [0, DIAGNOSTIC_KIND_COUNT).
    ORV_ASSERT_IN(shown.kind >= 0 && shown.kind < DIAGNOSTIC_KIND_COUNT, "json_end_diagnostic");
    const char *kind_text = diagnostic_kind_text[shown.kind];
    size_t length = std::strlen(kind_text);
    // Every kind text must end in ": " and keep at least one character before it. Those two
    // characters are cut, so a text such as "note: " (6 characters) is copied as its first 4,
    // "note".
    ORV_ASSERT_IN(length > 2, "json_end_diagnostic");
    ORV_ASSERT_IN(kind_text[length - 2] == ':', "json_end_diagnostic");
    ORV_ASSERT_IN(kind_text[length - 1] == ' ', "json_end_diagnostic");
    char *kind = strndup_or_exit(kind_text, length - 2);
    object->set("kind", new json_string(kind));
    // The copy is freed right after the string node is built from it.
    std::free(kind);

    object->set("message", new json_string(shown.message));
    // The option and its URL are each written only when present, independently of each other.
    if (shown.option != nullptr)
        object->set("option", new json_string(shown.option));
    if (shown.option_url != nullptr)
        object->set("option_url", new json_string(shown.option_url));
    return object;
}

// The members that follow: locations, fix-its, metadata and event path.
static void end_object(diagnostic_engine *engine, json_object *object, const diagnostic &shown)
{
    annotated_location *where = shown.location;
    // "locations" is always set; it is an empty array when no range has a known caret.
    json_array *locations = new json_array;
    for (unsigned i = 0; i < where->range_count(); i++) {
        json_object *range = json_from_range(where, i);
        if (range != nullptr)
            locations->append(range);
    }
    object->set("locations", locations);

    if (where->fixit_count() > 0)
        object->set("fixits", json_from_fixits(where));

    // "metadata" appears whenever the diagnostic has metadata; it is an empty object when its cwe
    // is 0.
    if (shown.metadata != nullptr) {
        json_object *metadata = new json_object;
        if (shown.cwe != 0)
            metadata->set("cwe", new json_integer(shown.cwe));
        object->set("metadata", metadata);
    }

    // The event path needs both a path on the location and a converter on the engine.
    if (where->path != nullptr && engine->path_to_json != nullptr)
        object->set("path", engine->path_to_json(engine, where->path));
}

// Appends the objects of SHOWN's own children to CHILDREN.
static void append_children(diagnostic_engine *engine, json_array *children,
                            const diagnostic &shown)
{
    // Recursion follows the nesting of the child diagnostics; a child without children of its own
    // gets no "children" member.
    for (unsigned i = 0; i < shown.child_count; i++) {
        const diagnostic &child = shown.children[i];
        json_object *object = begin_object(child);
        json_array *grandchildren = nullptr;
        // The array is set into the object between begin_object and end_object, so "children"
        // follows the members begin_object writes. The recursive call fills it only after
        // end_object.
        if (child.child_count > 0) {
            grandchildren = new json_array;
            object->set("children", grandchildren);
        }
        end_object(engine, object, child);
        if (grandchildren != nullptr)
            append_children(engine, grandchildren, child);
        children->append(object);
    }
}

void json_end_diagnostic(diagnostic_engine *engine, const diagnostic &shown)
{
    // Does nothing unless the engine's output is the JSON form and its array is still unwritten.
    if (json_output_state *state = json_output_of(engine))
        append_diagnostic(engine, state, shown);
}

// Suppose A opens a group and B and C are emitted before the group ends. A's own children go first
// into A's "children", and B and C follow there, giving [A's children..., B, C]; B's own children
// nest inside B.
static void append_diagnostic(diagnostic_engine *engine, json_output_state *state,
                              const diagnostic &shown)
{
    json_object *object = begin_object(shown);
    json_array *children = nullptr;
    // Inside a group, the diagnostic joins the group's children and gets a "children" array only
    // if it has children of its own.
    if (state->group != nullptr) {
        ORV_ASSERT_IN(state->group_children != nullptr, "json_end_diagnostic");
        state->group_children->append(object);
        if (shown.child_count > 0) {
            children = new json_array;
            object->set("children", children);
        }
    } else {
        // Outside a group, the diagnostic becomes a top-level element and the new group. Its
        // "children" array is created even when it has no children, because later members of the
        // group are appended there.
        state->diagnostics->append(object);
        state->group = object;
        state->group_children = children = new json_array;
        object->set("children", children);
    }
    // end_object runs after "children" is set and before it is filled, keeping the same member
    // order that append_children uses.
    end_object(engine, object, shown);
    if (children != nullptr)
        append_children(engine, children, shown);
}

}  // namespace orv
