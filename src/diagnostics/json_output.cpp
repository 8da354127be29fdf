// The JSON form of diagnostic output: the engine hooks and the object built
// for each diagnostic.
#include "diagnostics/json_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/location_expand.h"
#include "support/assertion.h"

namespace orv {

json_output_state *json_output_of(const diagnostic_engine *engine)
{
    return static_cast<json_output_state *>(engine->client_data);
}

void json_output_release(diagnostic_engine *engine)
{
    json_output_state *state = json_output_of(engine);
    if (state == nullptr)
        return;
    // The open group, if any, goes with the array.
    delete state->diagnostics;
    delete state;
    engine->client_data = nullptr;
}

void diagnostic_output_format_init(diagnostic_engine *engine, int format)
{
    if (format == DIAGNOSTIC_FORMAT_TEXT)
        return;
    ORV_ASSERT_IN(format == DIAGNOSTIC_FORMAT_JSON, "diagnostic_output_format_init");
    if (json_output_of(engine) == nullptr)
        engine->client_data = new json_output_state{new json_array, nullptr, nullptr};
    engine->on_begin = json_start_diagnostic;
    engine->on_end = json_end_diagnostic;
    engine->on_group_begin = json_open_group;
    engine->on_group_end = json_close_group;
    engine->on_final = json_flush_all;
    engine->on_print_path = nullptr;
    engine->show_cwe = false;
    engine->show_option = false;
    engine->printer->show_color = false;
}

// Nothing enters the printer before the message: no location prefix and no
// kind text.
void json_start_diagnostic(diagnostic_engine *, diagnostic_record *) {}

void json_open_group(diagnostic_engine *) {}

void json_close_group(diagnostic_engine *engine)
{
    json_output_state *state = json_output_of(engine);
    if (state == nullptr)
        return;
    state->group = nullptr;
    state->group_children = nullptr;
}

void json_flush_all(diagnostic_engine *engine, bool)
{
    json_output_state *state = json_output_of(engine);
    if (state == nullptr)
        return;
    state->diagnostics->write_to_stream(stderr);
    std::fputc('\n', stderr);
    json_output_release(engine);
}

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
    location_t caret = linemap_strip_range(table, range->location);
    if (caret == UNKNOWN_LOCATION)
        return nullptr;
    json_object *object = new json_object;
    object->set("caret", json_from_location_parts(caret));
    location_span span = linemap_location_span(table, range->location);
    if (span.start != caret && span.start != UNKNOWN_LOCATION)
        object->set("start", json_from_location_parts(span.start));
    if (span.finish != caret && span.finish != UNKNOWN_LOCATION)
        object->set("finish", json_from_location_parts(span.finish));
    if (range->labeler != nullptr) {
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

void json_end_diagnostic(diagnostic_engine *engine, diagnostic_record *record, int entry_kind)
{
    json_object *diagnostic = new json_object;

    ORV_ASSERT_IN(record->kind >= 0 && record->kind < DIAGNOSTIC_KIND_COUNT, "json_end_diagnostic");
    const char *kind_text = diagnostic_kind_text[record->kind];
    size_t length = std::strlen(kind_text);
    ORV_ASSERT_IN(length > 2, "json_end_diagnostic");
    ORV_ASSERT_IN(kind_text[length - 2] == ':', "json_end_diagnostic");
    ORV_ASSERT_IN(kind_text[length - 1] == ' ', "json_end_diagnostic");
    char *kind = strndup_or_exit(kind_text, length - 2);
    diagnostic->set("kind", new json_string(kind));
    std::free(kind);

    diagnostic->set("message", new json_string(printer_text(engine->printer)));
    printer_clear_text(engine->printer);

    if (engine->name_of_option != nullptr) {
        char *name = engine->name_of_option(engine, record->option, entry_kind, record->kind);
        if (name != nullptr) {
            diagnostic->set("option", new json_string(name));
            std::free(name);
        }
    }
    if (engine->url_of_option != nullptr) {
        char *url = engine->url_of_option(engine, record->option);
        if (url != nullptr) {
            diagnostic->set("option_url", new json_string(url));
            std::free(url);
        }
    }

    json_output_state *state = json_output_of(engine);
    if (state->group != nullptr) {
        ORV_ASSERT_IN(state->group_children != nullptr, "json_end_diagnostic");
        state->group_children->append(diagnostic);
    } else {
        state->diagnostics->append(diagnostic);
        state->group = diagnostic;
        state->group_children = new json_array;
        diagnostic->set("children", state->group_children);
    }

    annotated_location *where = record->location;
    json_array *locations = new json_array;
    for (unsigned i = 0; i < where->range_count(); i++) {
        json_object *range = json_from_range(where, i);
        if (range != nullptr)
            locations->append(range);
    }
    diagnostic->set("locations", locations);

    if (where->fixit_count() > 0)
        diagnostic->set("fixits", json_from_fixits(where));

    if (record->metadata != nullptr) {
        json_object *metadata = new json_object;
        if (record->metadata->cwe != 0)
            metadata->set("cwe", new json_integer(record->metadata->cwe));
        diagnostic->set("metadata", metadata);
    }

    if (where->path != nullptr && engine->path_to_json != nullptr)
        diagnostic->set("path", engine->path_to_json(engine, where->path));
}

}  // namespace orv
