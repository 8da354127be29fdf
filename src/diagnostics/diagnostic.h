// The diagnostic engine: the one place through which every message reaches
// the user. A reporting entry point fills a diagnostic_record and hands it to
// diagnostic_engine_emit, which decides whether the message is shown
// (inhibited warnings, system headers, per-option classification, -Werror),
// counts it, enforces the error limit, guards against re-entry, formats it
// through the text printer with the location prefix, the kind text and
// colours, appends the optional weakness number and option name, and runs
// the action after output, which may end the program. There is one engine,
// a zero-initialised static object reached through global_diagnostic_engine.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "diagnostics/message_request.h"
#include "diagnostics/text_printer.h"
#include "locations/line_map.h"
#include "locations/rich_location.h"

namespace orv {

enum diagnostic_kind : int {
    kind_unspecified = 0,
    kind_ignored = 1,
    kind_fatal = 2,
    kind_internal_error = 3,
    kind_error = 4,
    kind_sorry = 5,
    kind_warning = 6,
    kind_anachronism = 7,
    kind_note = 8,
    kind_debug = 9,
    kind_path = 10,
    kind_pedwarn = 11,
    kind_permerror = 12,
    kind_warning_as_error = 13,
    kind_internal_error_no_backtrace = 14,
    kind_restore_marker = 16,  // only inside kind_change records
};

constexpr int DIAGNOSTIC_KIND_COUNT = 15;

// Untranslated kind texts and colour names (null: none), indexed by kind.
extern const char *const diagnostic_kind_text[DIAGNOSTIC_KIND_COUNT];
extern const char *const diagnostic_kind_color[DIAGNOSTIC_KIND_COUNT];

struct kind_change {
    location_t where;
    int option;  // for a restore record: the history position to continue from
    int kind;    // the new kind, or kind_restore_marker
};

struct report_metadata {
    int cwe;  // weakness number, 0 for none
};

struct diagnostic_record {
    message_request message;
    annotated_location *location;
    report_metadata *metadata;
    void *client_data;
    int kind;
    int option;
};

class event_path;
class json_node;
class source_edits;
struct diagnostic_engine;

using diagnostic_begin_fn = void (*)(diagnostic_engine *engine, diagnostic_record *record);
using diagnostic_start_span_fn = void (*)(diagnostic_engine *engine, location_parts parts);
using diagnostic_end_fn = void (*)(diagnostic_engine *engine, diagnostic_record *record,
                                   int entry_kind);
using diagnostic_internal_error_fn = void (*)(diagnostic_engine *engine, const char *format,
                                              va_list *args);
using option_enabled_fn = int (*)(int option, unsigned lang_mask, void *option_state);
using option_name_fn = char *(*)(diagnostic_engine *engine, int option, int entry_kind, int kind);
using option_url_fn = char *(*)(diagnostic_engine *engine, int option);
using print_path_fn = void (*)(diagnostic_engine *engine, const event_path *path);
using path_to_json_fn = json_node *(*)(diagnostic_engine *engine, const event_path *path);
using diagnostic_engine_fn = void (*)(diagnostic_engine *engine);

struct diagnostic_engine {
    text_printer *printer;
    int counts[DIAGNOSTIC_KIND_COUNT];
    bool warnings_are_errors;
    int option_count;
    int *option_kinds;
    kind_change *kind_changes;
    int kind_change_count;
    int *saved_states;
    int saved_state_count;
    bool show_caret;
    int caret_width_limit;
    char caret_chars[3];
    bool show_cwe;
    int path_format;
    bool show_path_depths;
    bool show_option;
    bool abort_on_error;
    bool show_column;
    bool pedantic_errors;
    bool permissive;
    int permissive_option;
    bool fatal_errors;
    bool inhibit_warnings;
    bool warn_in_system_headers;
    int max_errors;
    diagnostic_begin_fn on_begin;
    diagnostic_start_span_fn on_start_span;
    diagnostic_end_fn on_end;
    diagnostic_internal_error_fn on_internal_error;
    option_enabled_fn is_option_enabled;
    void *option_state;
    option_name_fn name_of_option;
    option_url_fn url_of_option;
    print_path_fn on_print_path;
    path_to_json_fn path_to_json;
    void *client_data;
    location_t last_location;
    const file_line_map *last_module;
    int lock;
    unsigned lang_mask;
    bool inhibit_notes;
    bool colorize_source;
    bool show_labels;
    bool show_line_numbers;
    int min_margin_width;
    bool show_ruler;
    bool parseable_fixits;
    source_edits *edits;
    int group_depth;
    int group_emitted;
    diagnostic_engine_fn on_group_begin;
    diagnostic_engine_fn on_group_end;
    diagnostic_engine_fn on_final;
};

extern diagnostic_engine *global_diagnostic_engine;
// Set by the driver at start; used where a diagnostic has no file.
extern const char *program_name;
extern location_t current_location;

// The engine's own source path as recorded at build time.
extern const char diagnostic_source_path[];

void diagnostic_engine_init(diagnostic_engine *engine, int option_count);
void diagnostic_engine_color_mode(diagnostic_engine *engine, int mode);
void diagnostic_engine_url_mode(diagnostic_engine *engine, int mode);
void diagnostic_engine_caret_width(diagnostic_engine *engine, int value);
int query_terminal_columns();
void diagnostic_engine_shutdown(diagnostic_engine *engine);

int diagnostic_engine_reclassify(diagnostic_engine *engine, int option, int new_kind,
                                 location_t where);
void diagnostic_engine_save_state(diagnostic_engine *engine);
void diagnostic_engine_restore_state(diagnostic_engine *engine, location_t where);
void diagnostic_group_enter();
void diagnostic_group_leave();
bool any_error_reported();

void diagnostic_set_info(diagnostic_record *record, const char *format, va_list *args,
                         annotated_location *location, int kind);
void diagnostic_set_info_translated(diagnostic_record *record, const char *format, va_list *args,
                                    annotated_location *location, int kind);
bool diagnostic_engine_emit(diagnostic_engine *engine, diagnostic_record *record);
void diagnostic_engine_error_limit_check(diagnostic_engine *engine, bool shut_down_first);
void notice_to_stream(std::FILE *stream, const char *format, ...);
// Appends a notice, translated and formatted as notice_to_stream would print
// it, to the malloc'd text *text (null for an empty one), so that several
// notices can be written at once.
void notice_append(char **text, const char *format, ...);
void print_verbatim(const char *format, ...);
void append_note_to_current(diagnostic_engine *engine, location_t location, const char *format,
                            ...);

void text_begin_diagnostic(diagnostic_engine *engine, diagnostic_record *record);
void text_start_span(diagnostic_engine *engine, location_parts parts);
void text_end_diagnostic(diagnostic_engine *engine, diagnostic_record *record, int entry_kind);
void text_final_summary(diagnostic_engine *engine);
char *diagnostic_build_prefix(diagnostic_engine *engine, diagnostic_record *record);
char *describe_location(diagnostic_engine *engine, const char *file, int line, int column);
char *colored_file_prefix(diagnostic_engine *engine, const char *file);
void report_include_chain(diagnostic_engine *engine, location_t location);
void print_parseable_fixits(text_printer *printer, annotated_location *location);
void print_escaped_string(text_printer *printer, const char *text);
int num_digits(int value);

}  // namespace orv
