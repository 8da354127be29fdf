// The diagnostic engine: the one place through which every message reaches
// the user. A reporting entry point fills a diagnostic_record and hands it to
// diagnostic_engine_emit, which decides whether the message is shown
// (inhibited warnings, system headers, per-option classification, -Werror),
// counts it, enforces the error limit, guards against re-entry, formats the
// message and hands the resulting diagnostic (kind, locations, message text,
// option, weakness number, fix-its, children) to the one output chosen at
// start, and runs the action after output, which may end the program. The
// message is formatted in a plain buffer of the engine's, without colours,
// its colours and hyperlinks marked for the outputs that show them; the
// engine writes nothing through a printer itself. The engine knows no output
// by name: each output (text_output.h, json_output.h) writes what it needs of
// a diagnostic; engine_setup.h starts the engine with one. There is one
// engine, a zero-initialised static object reached through
// global_diagnostic_engine; all of its run's state is in that object, and
// the shutdown puts it back at its zero start.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "diagnostics/format.h"
#include "diagnostics/message_request.h"
#include "diagnostics/text_printer.h"
#include "locations/line_map.h"
#include "locations/rich_location.h"

namespace orv {

// The kinds of diagnostic, the index of the kind tables and of the counts.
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

// The number of kinds with a text, a colour and a count.
constexpr int DIAGNOSTIC_KIND_COUNT = 15;

// Untranslated kind texts ("error: "), indexed by kind.
extern const char *const diagnostic_kind_text[DIAGNOSTIC_KIND_COUNT];
// Colour names of the kinds (null: none), indexed by kind.
extern const char *const diagnostic_kind_color[DIAGNOSTIC_KIND_COUNT];

// One change of an option's kind from a location on ("#pragma ... diagnostic").
struct kind_change {
    location_t where;
    int option;  // for a restore record: the history position to continue from
    int kind;    // the new kind, or kind_restore_marker
};

// What a diagnostic says beyond its message.
struct report_metadata {
    int cwe;  // weakness number, 0 for none
};

// One diagnostic on its way through the engine.
struct diagnostic_record {
    message_request message;
    annotated_location *location;
    report_metadata *metadata;
    void *client_data;
    int kind;
    int option;
};

// A note written with the diagnostic it belongs to, as one of its children:
// where it points and its message, already formatted
// (diagnostic_format_message).
struct diagnostic_note {
    annotated_location *location;
    const formatted_text *message;
};

class event_path;
class json_node;
class source_edits;
struct diagnostic_engine;
struct diagnostic_in_emit;

// One shown diagnostic as the engine hands it to its output. The strings
// and the record belong to the engine and live until the output's
// after_emit returns.
struct diagnostic {
    diagnostic_record *record;  // kind as shown, locations, fix-its, event path, metadata
    int kind;                   // the kind as shown
    int entry_kind;             // the kind on entry, before -Werror and option classification
    annotated_location *location;
    const char *message;       // the formatted message text, without colours
    formatted_text formatted;  // the same text in the formatter's pieces, with its colour marks
    const char *option;        // the controlling option's name ("-Wshadow"), or null
    const char *option_url;    // its documentation's URL, or null
    int cwe;                   // weakness number, 0 for none
    const report_metadata *metadata;  // null when the report carries none
    // Diagnostics that belong to this one and are written with it.
    const diagnostic *children;
    unsigned child_count;
    // An internal error reported from inside the formatting of another
    // message: its lines are written as that formatting leaves the text
    // form, without prefix and without a line cut.
    bool interrupts_formatting;
};

// Writes text that belongs to no diagnostic, with DATA, into PRINTER.
using plain_text_fn = void (*)(text_printer *printer, void *data);

// Where the engine's diagnostics go: one output, chosen at start, owned by
// the engine.
class diagnostic_output {
public:
    virtual ~diagnostic_output() = default;
    // The first diagnostic of an outermost group is about to be emitted.
    virtual void begin_group(diagnostic_engine *) {}
    // Writes one diagnostic, before the action after output.
    virtual void emit(diagnostic_engine *engine, const diagnostic &shown) = 0;
    // After the action after output and outside the re-entry guard.
    virtual void after_emit(diagnostic_engine *, const diagnostic &) {}
    // An outermost group that emitted something has closed.
    virtual void end_group(diagnostic_engine *) {}
    // Once at the end of the run: RUN_COMPLETE is false on the exits that
    // end a run early (error limit, bailing out, internal errors), where the
    // outputs that collect diagnostics still write them.
    virtual void finish(diagnostic_engine *, bool run_complete) = 0;
    // Whether this output is of the class whose identifier CLASS_ID is (the
    // address of a static member of that class), for callers that must
    // know the output's class without run-time type information.
    virtual bool is_a(const void * /*class_id*/) const { return false; }
    // Writes text that belongs to no diagnostic (the line of a report cut
    // short by another, a verbatim line, the fix-it diff): PUT puts it into
    // a printer with this output's colours, no prefix and no line cut, which
    // is then flushed. By default a plain printer on the standard error
    // stream.
    virtual void write_plain(diagnostic_engine *, plain_text_fn put, void *data)
    {
        text_printer plain(0);
        put(&plain, data);
        printer_flush(&plain);
    }
    // The output this one hands everything on to, when it only wraps
    // another (as a test harness's does); null for a real output.
    virtual diagnostic_output *wrapped() const { return nullptr; }
};

// The engine's output, or an output it wraps, that is of the class whose
// identifier CLASS_ID is; null when there is none.
diagnostic_output *diagnostic_output_of_class(const diagnostic_engine *engine,
                                              const void *class_id);

// Before an internal error is counted and printed.
using diagnostic_internal_error_fn = void (*)(diagnostic_engine *engine, const char *format,
                                              va_list *args);
// Whether OPTION is enabled for the languages of LANG_MASK.
using option_enabled_fn = int (*)(int option, unsigned lang_mask, void *option_state);
// The malloc'd name shown for OPTION ("-Wshadow"), or null for none.
using option_name_fn = char *(*)(diagnostic_engine *engine, int option, int entry_kind, int kind);
// The malloc'd URL of OPTION's documentation, or null for none.
using option_url_fn = char *(*)(diagnostic_engine *engine, int option);
// A diagnostic's event path as a JSON node.
using path_to_json_fn = json_node *(*)(diagnostic_engine *engine, const event_path *path);

// The engine's whole state: its settings, hooks and the run's counts and
// classification history; what only the text form shows is the text
// output's (text_output.h). All zero is the state before diagnostic_engine_init
// and after diagnostic_engine_shutdown.
struct diagnostic_engine {
    // Owned: the plain buffer every message is formatted in, without
    // colours, prefix or line cut; it is never written out itself.
    text_printer *format_buffer;
    int counts[DIAGNOSTIC_KIND_COUNT];
    bool warnings_are_errors;
    int option_count;
    int *option_kinds;
    kind_change *kind_changes;
    int kind_change_count;
    int *saved_states;
    int saved_state_count;
    bool abort_on_error;
    bool pedantic_errors;
    bool permissive;
    int permissive_option;
    bool fatal_errors;
    bool inhibit_warnings;
    bool warn_in_system_headers;
    int max_errors;
    diagnostic_output *output;  // owned
    diagnostic_internal_error_fn on_internal_error;
    option_enabled_fn is_option_enabled;
    void *option_state;
    option_name_fn name_of_option;
    option_url_fn url_of_option;
    path_to_json_fn path_to_json;
    int lock;
    unsigned lang_mask;
    bool inhibit_notes;
    source_edits *edits;
    int group_depth;
    int group_emitted;
    // Where the reports that name no location are made.
    location_t current_location;
    // Called before the engine writes anything (a diagnostic, a notice,
    // plain text, what an output collected): a stream of the program's that
    // shares the messages' file writes out what it holds, so that no message
    // lands inside its text. Null when there is none.
    void (*before_message)();
    // Owned: what the emits under way made for their diagnostics, innermost
    // first. A fatal diagnostic ends the program inside its emit; the
    // shutdown before that end frees them.
    diagnostic_in_emit *emitting;
};

// The one engine.
extern diagnostic_engine *global_diagnostic_engine;
// Set by the driver at start for the whole process; used where a diagnostic
// has no file.
extern const char *program_name;

// Starts ENGINE from its zero state: its format buffer, OUTPUT (owned),
// OPTION_COUNT options unclassified.
void diagnostic_engine_start(diagnostic_engine *engine, int option_count,
                             diagnostic_output *output);
// Whether ENGINE runs: started and not yet shut down.
bool diagnostic_engine_started(const diagnostic_engine *engine);
// Replaces the engine's output with OUTPUT (owned), deleting the old one.
void diagnostic_engine_set_output(diagnostic_engine *engine, diagnostic_output *output);
// COLUMNS when positive, else the terminal's width, else INT_MAX.
int query_terminal_columns();
// Ends the run: the output's finish, then every resource released and the
// engine, the source-line cache and the formatter's locale back at their
// start, ready for diagnostic_engine_init.
void diagnostic_engine_shutdown(diagnostic_engine *engine);
// When the fix-its are collected (-fdiagnostics-generate-patch), has the
// output write their unified diff, on lines of its own.
void diagnostic_engine_write_fixit_diff(diagnostic_engine *engine);
// For an exit that ends the run early: the output's finish, told so.
void diagnostic_engine_end_early(diagnostic_engine *engine);

// Makes OPTION's diagnostics NEW_KIND (from WHERE on, or everywhere for an
// unknown location); returns the kind it had.
int diagnostic_engine_reclassify(diagnostic_engine *engine, int option, int new_kind,
                                 location_t where);
// Remembers the classification history's position ("push").
void diagnostic_engine_save_state(diagnostic_engine *engine);
// From WHERE on, the classification of the last saved position ("pop").
void diagnostic_engine_restore_state(diagnostic_engine *engine, location_t where);
// Opens a group of diagnostics that belong together.
void diagnostic_group_enter();
// Closes a group; the outermost one ends it for the outputs.
void diagnostic_group_leave();
// Whether an error or a "sorry" has been reported in this run.
bool any_error_reported();

// Fills RECORD for a message whose FORMAT is translated first.
void diagnostic_set_info(diagnostic_record *record, const char *format, va_list *args,
                         annotated_location *location, int kind);
// Fills RECORD for a message whose FORMAT is already translated.
void diagnostic_set_info_translated(diagnostic_record *record, const char *format, va_list *args,
                                    annotated_location *location, int kind);
// Classifies, counts and hands RECORD to the output, with NOTES (NOTE_COUNT
// of them, neither classified nor counted, left out when notes are
// inhibited) as its children; whether it was shown. The action after output
// may end the program.
bool diagnostic_engine_emit(diagnostic_engine *engine, diagnostic_record *record,
                            const diagnostic_note *notes = nullptr, unsigned note_count = 0);
// FORMAT, translated, with its arguments, formatted as the engine formats a
// message; one malloc'd block (copy_formatted_text).
formatted_text *diagnostic_format_message(diagnostic_engine *engine, const char *format, ...);
// After a printed diagnostic of KIND: nothing for warnings and notes; the
// end of the run after a fatal error (status 1), after an error under
// -Wfatal-errors (status 1) or after an internal error (status 4, with the
// backtrace and the bug-report texts).
void diagnostic_action_after_output(diagnostic_engine *engine, int kind);
// Ends the program with status 1 when the error limit is reached (shutting
// the engine down first when asked).
void diagnostic_engine_error_limit_check(diagnostic_engine *engine, bool shut_down_first);
// Writes a translated notice, formatted whole, on STREAM.
void notice_to_stream(std::FILE *stream, const char *format, ...);
// Appends a notice, translated and formatted as notice_to_stream would print
// it, to the malloc'd text *text (null for an empty one), so that several
// notices can be written at once.
void notice_append(char **text, const char *format, ...);
// Formats a translated message and has the output write it and a newline,
// plainly.
void print_verbatim(const char *format, ...);

// The start and end sequences of KIND's colour ("" without one or without
// colours).
const char *diagnostic_kind_color_start(const text_printer *printer, int kind);
const char *diagnostic_kind_color_end(const text_printer *printer, int kind);

}  // namespace orv
