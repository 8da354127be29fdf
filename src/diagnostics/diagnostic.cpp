/*
 * Runs the diagnostic engine: it decides whether each report is shown and with what kind, counts
 * it, formats its message and hands the result to a chain of diagnostic_output objects. It then
 * stops the run when the kind requires it. diagnostic_engine_start must come before any report,
 * and diagnostic_engine_shutdown frees what the engine owns and resets it. Per-option kinds live
 * in option_kinds, and location-dependent changes are appended to kind_changes, with save and
 * restore calls nesting them. The lock counter and the emitting list track emits under way, so a
 * report made while another is printing, or a shutdown from inside an emit, is handled.
 */
#include "diagnostics/diagnostic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/color.h"
#include "diagnostics/edit_set.h"
#include "diagnostics/fatal.h"
#include "diagnostics/format.h"
#include "diagnostics/location_expand.h"
#include "diagnostics/source_cache.h"
#include "platform/terminal.h"
#include "support/assertion.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Prefixes printed before a message, indexed by diagnostic kind; the empty entries give no prefix.
const char *const diagnostic_kind_text[DIAGNOSTIC_KIND_COUNT] = {
    "",
    "",
    "fatal error: ",
    "internal compiler error: ",
    "error: ",
    "sorry, unimplemented: ",
    "warning: ",
    "anachronism: ",
    "note: ",
    "debug: ",
    "path: ",
    "pedwarn: ",
    "permerror: ",
    "error: ",
    "internal compiler error: ",
};

// Colour row names per kind, looked up in color_table; a null entry means the kind is printed
// without colour.
const char *const diagnostic_kind_color[DIAGNOSTIC_KIND_COUNT] = {
    nullptr, nullptr, "error", "error", "error", "error", "warning", "warning",
    "note",  "note",  "path",  nullptr, nullptr, nullptr, "error",
};

static diagnostic_engine the_engine;
diagnostic_engine *global_diagnostic_engine = &the_engine;
const char *program_name = "";
const char diagnostic_source_path[] = __FILE__;

const char *diagnostic_kind_color_start(const text_printer *printer, int kind)
{
    const char *name = diagnostic_kind_color[kind];
    if (name == nullptr)
        return "";
    return color_start_sequence(printer->show_color, name, std::strlen(name));
}

const char *diagnostic_kind_color_end(const text_printer *printer, int kind)
{
    // The end sequence goes only to kinds that have a start colour, so an uncoloured kind never
    // gets a stray reset.
    return diagnostic_kind_color[kind] != nullptr ? color_end_sequence(printer->show_color) : "";
}

void diagnostic_engine_start(diagnostic_engine *engine, int option_count, diagnostic_output *output)
{
    // A non-null format_buffer is what diagnostic_engine_started tests, so this allocation marks
    // the engine as started.
    engine->format_buffer = new text_printer(0);
    for (int &count : engine->counts)
        count = 0;
    engine->warnings_are_errors = false;
    engine->option_count = option_count;
    // One zero-filled kind slot per option number; diagnostic_engine_reclassify rejects numbers
    // outside [0, option_count).
    engine->option_kinds =
        static_cast<int *>(calloc_or_exit(static_cast<size_t>(option_count), sizeof(int)));
    fixit_line_reader = fixit_source_line;
    engine->abort_on_error = false;
    engine->pedantic_errors = false;
    engine->permissive = false;
    engine->permissive_option = 0;
    engine->fatal_errors = false;
    engine->inhibit_warnings = false;
    engine->warn_in_system_headers = false;
    engine->max_errors = 0;
    engine->output = output;
    engine->on_internal_error = nullptr;
    engine->is_option_enabled = nullptr;
    engine->option_state = nullptr;
    engine->name_of_option = nullptr;
    engine->url_of_option = nullptr;
    engine->lock = 0;
    engine->inhibit_notes = false;
    engine->edits = nullptr;
    engine->group_depth = 0;
    engine->group_emitted = 0;
    // kind_changes, saved_states, before_message and emitting are not set here and keep their
    // current values; for the_engine, those come from its static initialisation or from the reset
    // at the end of diagnostic_engine_shutdown.
    engine->current_location = UNKNOWN_LOCATION;
}

bool diagnostic_engine_started(const diagnostic_engine *engine)
{
    return engine->format_buffer != nullptr;
}

void diagnostic_engine_set_output(diagnostic_engine *engine, diagnostic_output *output)
{
    // The engine owns its output: the previous one is deleted here, and the new one is deleted by
    // the next call or by shutdown.
    delete engine->output;
    engine->output = output;
}

diagnostic_output *diagnostic_output_of_class(const diagnostic_engine *engine, const void *class_id)
{
    // Searches the output and then each output it wraps, returning the first one of the given
    // class.
    for (diagnostic_output *output = engine->output; output != nullptr; output = output->wrapped())
        if (output->is_a(class_id))
            return output;
    return nullptr;
}

int query_terminal_columns()
{
    // A positive COLUMNS wins. A value that atoi reads as zero or less, such as abc, falls through
    // to the terminal query, and a width of 0 from that query becomes INT_MAX, meaning no limit.
    const char *columns = std::getenv("COLUMNS");
    if (columns != nullptr) {
        int value = std::atoi(columns);
        if (value > 0)
            return value;
    }
    int width = moxit_terminal_width(0);
    return width != 0 ? width : INT_MAX;
}

static void release_emits(diagnostic_engine *engine);

// Before the engine writes: the hook of a stream that shares its file.
static void before_message(const diagnostic_engine *engine)
{
    if (engine->before_message != nullptr)
        engine->before_message();
}

// The output's finish, told whether the run is complete.
static void finish_output(diagnostic_engine *engine, bool run_complete)
{
    if (engine->output == nullptr)
        return;
    before_message(engine);
    engine->output->finish(engine, run_complete);
}

// Text that belongs to no diagnostic, through the output.
static void write_plain(diagnostic_engine *engine, plain_text_fn put, void *data)
{
    before_message(engine);
    engine->output->write_plain(engine, put, data);
}

void diagnostic_engine_shutdown(diagnostic_engine *engine)
{
    // The output is finished while it still exists, before it is deleted below.
    finish_output(engine, true);
    source_cache_teardown();
    std::free(engine->option_kinds);
    std::free(engine->kind_changes);
    std::free(engine->saved_states);
    delete engine->format_buffer;
    delete engine->edits;
    delete engine->output;
    // Frees the entries of emits still under way, which exist when a fatal kind shuts the engine
    // down from inside diagnostic_engine_emit; the engine is then reset to a fresh value.
    release_emits(engine);
    *engine = diagnostic_engine{};
    message_locale_reset();
}

static void write_diffs(text_printer *printer, void *edits)
{
    static_cast<source_edits *>(edits)->write_all_diffs(printer, true);
}

void diagnostic_engine_write_fixit_diff(diagnostic_engine *engine)
{
    if (engine->edits != nullptr)
        write_plain(engine, write_diffs, engine->edits);
}

void diagnostic_engine_end_early(diagnostic_engine *engine)
{
    // Unlike shutdown, this only finishes the output, marked incomplete, and frees nothing; each
    // caller shown exits right after.
    finish_output(engine, false);
}

int diagnostic_engine_reclassify(diagnostic_engine *engine, int option, int new_kind,
                                 location_t where)
{
    // An out-of-range option, or a kind beyond kind_internal_error_no_backtrace, is rejected with
    // 0.
    if (option < 0 || option >= engine->option_count || new_kind > kind_internal_error_no_backtrace)
        return 0;
    int old = engine->option_kinds[option];
    // Without a location the change is global: it overwrites the option's slot and returns the
    // kind the slot held.
    if (where == UNKNOWN_LOCATION) {
        engine->option_kinds[option] = new_kind;
        return old;
    }
    // Before the first located change, the slot is fixed to the kind the option has now: ignored
    // when the hook says disabled, error under warnings_are_errors, otherwise warning. This gives
    // classify_by_option a baseline outside the located changes.
    if (old == kind_unspecified) {
        bool enabled = engine->is_option_enabled == nullptr ||
                       engine->is_option_enabled(option, engine->lang_mask, engine->option_state);
        old = !enabled ? kind_ignored : engine->warnings_are_errors ? kind_error : kind_warning;
        engine->option_kinds[option] = old;
    }
    // The value returned is the kind of the option's most recent located change, if there is one,
    // else its slot.
    for (int i = engine->kind_change_count - 1; i >= 0; i--) {
        if (engine->kind_changes[i].option == option) {
            old = engine->kind_changes[i].kind;
            break;
        }
    }
    engine->kind_changes = static_cast<kind_change *>(realloc_or_exit(
        engine->kind_changes, (engine->kind_change_count + 1) * sizeof(kind_change)));
    // Located changes are only ever appended; classify_by_option scans them from the newest.
    engine->kind_changes[engine->kind_change_count++] = kind_change{where, option, new_kind};
    return old;
}

void diagnostic_engine_save_state(diagnostic_engine *engine)
{
    engine->saved_states = static_cast<int *>(
        realloc_or_exit(engine->saved_states, (engine->saved_state_count + 1) * sizeof(int)));
    // Records how many changes exist now, so a later restore can hide the ones added after this
    // point.
    engine->saved_states[engine->saved_state_count++] = engine->kind_change_count;
}

void diagnostic_engine_restore_state(diagnostic_engine *engine, location_t where)
{
    // With no saved state the position is 0, which hides every earlier change.
    int position = 0;
    if (engine->saved_state_count > 0)
        position = engine->saved_states[--engine->saved_state_count];
    engine->kind_changes = static_cast<kind_change *>(realloc_or_exit(
        engine->kind_changes, (engine->kind_change_count + 1) * sizeof(kind_change)));
    // The marker keeps the saved position in its option field. Example: with change A saved at
    // count 1 and then change B, the marker lands at index 2; a scan reaching it jumps to 1, and
    // its loop step moves to 0, so A is seen and B is skipped.
    engine->kind_changes[engine->kind_change_count++] =
        kind_change{where, position, kind_restore_marker};
}

void diagnostic_group_enter()
{
    global_diagnostic_engine->group_depth++;
}

void diagnostic_group_leave()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    // Only the outermost leave closes the group, and end_group runs only if a diagnostic opened it
    // through begin_group in diagnostic_engine_emit.
    if (--engine->group_depth == 0) {
        if (engine->group_emitted > 0)
            engine->output->end_group(engine);
        engine->group_emitted = 0;
    }
}

bool any_error_reported()
{
    // Warnings turned into errors are counted under kind_warning_as_error and are not part of this
    // test.
    return global_diagnostic_engine->counts[kind_error] != 0 ||
           global_diagnostic_engine->counts[kind_sorry] != 0;
}

static void fill_record(diagnostic_record *record, const char *format, va_list *args,
                        annotated_location *location, int kind, int saved_errno)
{
    record->message.format = format;
    record->message.args = args;
    record->message.saved_errno = saved_errno;
    record->message.client_data_slot = nullptr;
    record->message.location = location;
    record->location = location;
    record->metadata = nullptr;
    record->client_data = nullptr;
    record->kind = kind;
    record->option = 0;
}

void diagnostic_set_info(diagnostic_record *record, const char *format, va_list *args,
                         annotated_location *location, int kind)
{
    // errno is saved first, before translate_message or anything else can change it, so the
    // message keeps the value the caller had.
    int saved_errno = errno;
    ORV_ASSERT_IN(location != nullptr, "diagnostic_set_info");
    fill_record(record, translate_message(format), args, location, kind, saved_errno);
}

void diagnostic_set_info_translated(diagnostic_record *record, const char *format, va_list *args,
                                    annotated_location *location, int kind)
{
    int saved_errno = errno;
    ORV_ASSERT_IN(location != nullptr, "diagnostic_set_info_translated");
    // The format is used as given, already translated.
    fill_record(record, format, args, location, kind, saved_errno);
}

void notice_to_stream(std::FILE *stream, const char *format, ...)
{
    // Formatted whole first: on the unbuffered standard error stream a long
    // notice then still goes out in one write.
    va_list arguments;
    va_start(arguments, format);
    char *text = vasprintf_or_exit(translate_message(format), arguments);
    va_end(arguments);
    // The before_message hook runs after formatting, right before the write.
    before_message(global_diagnostic_engine);
    std::fputs(text, stream);
    std::free(text);
}

void notice_append(char **text, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char *notice = vasprintf_or_exit(translate_message(format), arguments);
    va_end(arguments);
    // The first notice becomes the text itself; later ones are joined onto it and both old strings
    // are freed. The caller starts with a null pointer and owns the result.
    if (*text == nullptr) {
        *text = notice;
        return;
    }
    char *joined = join_strings(*text, notice, nullptr);
    std::free(*text);
    std::free(notice);
    *text = joined;
}

static void write_formatted_line(text_printer *printer, void *text)
{
    printer_put_formatted(printer, *static_cast<const formatted_text *>(text));
    printer_newline(printer);
}

void print_verbatim(const char *format, ...)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    va_list arguments;
    va_start(arguments, format);
    message_request message = {translate_message(format), &arguments, errno, nullptr, nullptr};
    // Formats into the engine's shared buffer, writes the result as text outside any diagnostic,
    // then discards it so the buffer is empty for its next use; arguments stays open until then
    // because message points at it.
    pp_format(engine->format_buffer, &message);
    formatted_text text = pp_formatted_text(engine->format_buffer);
    write_plain(engine, write_formatted_line, &text);
    pp_discard_formatted_text(engine->format_buffer);
    va_end(arguments);
}

void diagnostic_engine_error_limit_check(diagnostic_engine *engine, bool shut_down_first)
{
    // A limit of 0 means no limit.
    if (engine->max_errors == 0)
        return;
    // Errors, sorry reports and promoted warnings all count. Emit runs this check before counting
    // the new diagnostic, so with a limit of 3 the fourth diagnostic that is not a note ends the
    // run with status 1 instead of being shown.
    int count = engine->counts[kind_error] + engine->counts[kind_sorry] +
                engine->counts[kind_warning_as_error];
    if (count >= engine->max_errors) {
        notice_to_stream(stderr, "compilation terminated due to -fmax-errors=%u.\n",
                         static_cast<unsigned>(engine->max_errors));
        // The caller chooses between a full shutdown and only finishing the output, marked
        // incomplete.
        if (shut_down_first)
            diagnostic_engine_shutdown(engine);
        else
            diagnostic_engine_end_early(engine);
        std::exit(1);
    }
}

static void write_line(text_printer *printer, void *text)
{
    const char *line = static_cast<const char *>(text);
    printer_append_range(printer, line, line + std::strlen(line));
    printer_newline(printer);
}

// A report made while another is being made ends the other's line: what
// the formatter has of its message so far, when the report comes from inside
// the formatter, and a newline. Whether it came from there.
static bool end_interrupted_line(diagnostic_engine *engine)
{
    // The partial text is null when the formatter was not in the middle of an argument; the line
    // is ended either way, with empty text in that case.
    char *partial = pp_take_partial_argument(engine->format_buffer);
    char none[] = "";
    write_plain(engine, write_line, partial != nullptr ? partial : none);
    std::free(partial);
    return partial != nullptr;
}

// The re-entry guard: a report made while another is being printed.
[[noreturn]] static void report_reentry(diagnostic_engine *engine)
{
    // At three or more nested emits the interrupted line is left alone and only the notice is
    // written.
    if (engine->lock < 3)
        end_interrupted_line(engine);
    notice_to_stream(stderr, "Internal compiler error: Error reporting routines re-entered.\n");
    // diagnostic_action_after_output ends the process for an internal error; std::abort runs only
    // if that call returns.
    diagnostic_action_after_output(engine, kind_internal_error);
    std::abort();
}

// Applies the per-option classification; returns the new kind (kind_ignored
// drops the diagnostic).
static int classify_by_option(diagnostic_engine *engine, diagnostic_record *record, location_t loc)
{
    // A disabled option drops the diagnostic before any change is consulted.
    if (engine->is_option_enabled != nullptr &&
        !engine->is_option_enabled(record->option, engine->lang_mask, engine->option_state))
        return kind_ignored;
    int kind = record->kind;
    bool decided = false;
    // Scans the located changes from the newest; those the location comparison rejects for LOC are
    // skipped.
    for (int i = engine->kind_change_count - 1; i >= 0; i--) {
        const kind_change &change = engine->kind_changes[i];
        if (linemap_compare_locations(global_linemap_table, change.where, loc) < 0)
            continue;
        // A restore marker sends the scan to just before its saved position, so changes made
        // between the save and the restore are not seen.
        if (change.kind == kind_restore_marker) {
            i = change.option;
            continue;
        }
        // A change for option 0 applies to every option. The first applicable change ends the
        // scan; one of kind_unspecified ends it undecided, leaving the choice to the option's
        // slot.
        if (change.option == 0 || change.option == record->option) {
            if (change.kind != kind_unspecified) {
                kind = change.kind;
                decided = true;
            }
            break;
        }
    }
    // The slot, set by an unlocated reclassify, applies only when no located change decided; if it
    // is unspecified too, the record's own kind stays.
    if (!decided && engine->option_kinds[record->option] != kind_unspecified)
        kind = engine->option_kinds[record->option];
    return kind;
}

// The diagnostic of RECORD, whose message the format buffer has just
// formatted:
// its text, its option's name and URL when the hooks give them, and its
// weakness number.
static diagnostic describe_diagnostic(diagnostic_engine *engine, diagnostic_record *record,
                                      int entry_kind)
{
    diagnostic shown{};
    shown.record = record;
    shown.kind = record->kind;
    shown.entry_kind = entry_kind;
    shown.location = record->location;
    shown.formatted = pp_formatted_text(engine->format_buffer);
    // message is a joined copy that this diagnostic owns; release_diagnostic frees it, and also
    // option and option_url from the hooks.
    shown.message = join_formatted_parts(shown.formatted.parts);
    if (engine->name_of_option != nullptr)
        shown.option = engine->name_of_option(engine, record->option, entry_kind, record->kind);
    if (engine->url_of_option != nullptr)
        shown.option_url = engine->url_of_option(engine, record->option);
    shown.metadata = record->metadata;
    // Without metadata the number is 0.
    shown.cwe = record->metadata != nullptr ? record->metadata->cwe : 0;
    return shown;
}

formatted_text *diagnostic_format_message(diagnostic_engine *engine, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    message_request message = {translate_message(format), &arguments, errno, nullptr, nullptr};
    pp_format(engine->format_buffer, &message);
    // The copy outlives the buffer, which is discarded for reuse; the caller owns the copy.
    formatted_text *text = copy_formatted_text(pp_formatted_text(engine->format_buffer));
    pp_discard_formatted_text(engine->format_buffer);
    va_end(arguments);
    return text;
}

static void release_diagnostic(diagnostic *shown)
{
    std::free(const_cast<char *>(shown->message));
    std::free(const_cast<char *>(shown->option));
    std::free(const_cast<char *>(shown->option_url));
}

// A note child of a diagnostic: the record its text prefix is built from.
struct note_child {
    // Notes keep their records here, so each child's record pointer has storage for the whole
    // emit.
    diagnostic_record record;
};

// What one emit makes for its diagnostic, on the engine's list while the emit
// runs.
struct diagnostic_in_emit {
    diagnostic shown{};
    std::vector<note_child> note_records;
    std::vector<diagnostic> children;
    // The entry of the emit that was under way when this one started; the list is a stack of
    // nested emits.
    diagnostic_in_emit *outer = nullptr;
    // Only shown's strings are released; the children's messages point at the notes' own text and
    // are not owned.
    ~diagnostic_in_emit() { release_diagnostic(&shown); }
};

// Frees every entry of ENGINE's list of emits under way.
static void release_emits(diagnostic_engine *engine)
{
    while (diagnostic_in_emit *current = engine->emitting) {
        engine->emitting = current->outer;
        delete current;
    }
}

bool diagnostic_engine_emit(diagnostic_engine *engine, diagnostic_record *record,
                            const diagnostic_note *notes, unsigned note_count)
{
    // The first range location decides system-header status and classification.
    location_t loc = record->location->range_location(0);
    int orig = record->kind;

    if (record->kind == kind_warning || record->kind == kind_pedwarn) {
        if (engine->inhibit_warnings)
            return false;
        // Warnings and pedwarns at a location in a system header are dropped unless
        // warn_in_system_headers is set.
        if (linemap_location_sysp(global_linemap_table, loc) != 0 &&
            !engine->warn_in_system_headers)
            return false;
    }
    if (record->kind == kind_pedwarn) {
        record->kind = engine->pedantic_errors ? kind_error : kind_warning;
        // orig follows the conversion, so a pedwarn made an error by pedantic_errors is counted as
        // an error, not as a promoted warning.
        orig = record->kind;
    }
    if (record->kind == kind_note && engine->inhibit_notes)
        return false;

    bool interrupts_formatting = false;
    // lock is nonzero while another emit is formatting or printing. Only an internal error at
    // depth 1 may go on, after ending the interrupted line; any other nested report ends the
    // process through report_reentry.
    if (engine->lock > 0) {
        bool internal =
            record->kind == kind_internal_error || record->kind == kind_internal_error_no_backtrace;
        if (internal && engine->lock == 1)
            interrupts_formatting = end_interrupted_line(engine);
        else
            report_reentry(engine);
    }

    // orig stays kind_warning here, which is how the count below tells a warnings_are_errors
    // promotion from a real error.
    if (engine->warnings_are_errors && record->kind == kind_warning)
        record->kind = kind_error;

    // Diagnostics without an option, and those of the permissive option, keep their kind.
    if (record->option != 0 && record->option != engine->permissive_option) {
        record->kind = classify_by_option(engine, record, loc);
        if (record->kind == kind_ignored)
            return false;
    }

    // Notes never trigger the error limit.
    if (record->kind != kind_note)
        diagnostic_engine_error_limit_check(engine, false);

    // From here until the decrement below, any new report counts as re-entry.
    engine->lock++;

    if (record->kind == kind_internal_error || record->kind == kind_internal_error_no_backtrace) {
        // Unless abort_on_error is set, an internal error after earlier errors is replaced by a
        // short notice and ends the run with status 4 without being counted.
        if ((engine->counts[kind_error] > 0 || engine->counts[kind_sorry] > 0) &&
            !engine->abort_on_error) {
            // Without a file there is no line either: the program is named.
            location_parts parts = resolve_location(loc);
            if (parts.file != nullptr)
                notice_to_stream(stderr, "%s:%d: confused by earlier errors, bailing out\n",
                                 parts.file, parts.line);
            else
                notice_to_stream(stderr, "%s: confused by earlier errors, bailing out\n",
                                 program_name);
            diagnostic_engine_end_early(engine);
            std::exit(4);
        }
        // The hook gets the message format and arguments before anything is printed.
        if (engine->on_internal_error != nullptr)
            engine->on_internal_error(engine, record->message.format, record->message.args);
    }

    if (orig == kind_warning && record->kind == kind_error)
        engine->counts[kind_warning_as_error]++;
    else
        engine->counts[record->kind]++;

    before_message(engine);
    // begin_group runs for the first diagnostic since group_emitted was last zero;
    // diagnostic_group_leave resets it when the outermost group closes.
    if (engine->group_emitted == 0)
        engine->output->begin_group(engine);
    engine->group_emitted++;

    // Gives the formatter a place in the record to store client data during pp_format; it is
    // cleared again after the output has run.
    record->message.client_data_slot = &record->client_data;
    record->client_data = nullptr;
    // Formatting must come before describe_diagnostic, which reads the buffer's formatted text.
    pp_format(engine->format_buffer, &record->message);
    // Pushed on the emitting list so that a shutdown from inside this emit, as for a fatal error,
    // frees it.
    auto *current = new diagnostic_in_emit;
    current->outer = engine->emitting;
    engine->emitting = current;
    diagnostic &shown = current->shown = describe_diagnostic(engine, record, orig);
    shown.interrupts_formatting = interrupts_formatting;
    if (engine->inhibit_notes)
        note_count = 0;
    std::vector<note_child> &note_records = current->note_records;
    std::vector<diagnostic> &children = current->children;
    // Both vectors are sized once, before any reference or pointer into them is taken, so those
    // stay valid for the whole emit.
    note_records.resize(note_count);
    children.resize(note_count);
    for (unsigned i = 0; i < note_count; i++) {
        note_child &note = note_records[i];
        // Notes arrive already formatted: their first part becomes the text, taken as already
        // translated and given no arguments. Notes are not counted, classified or checked against
        // the limits.
        const char *text = notes[i].message->parts[0];
        diagnostic_set_info_translated(&note.record, text, nullptr, notes[i].location, kind_note);
        diagnostic &child = children[i];
        child.record = &note.record;
        child.kind = child.entry_kind = kind_note;
        child.location = notes[i].location;
        child.message = text;
        child.formatted = *notes[i].message;
    }
    // children points into current, so it is valid only until current is deleted at the end of
    // this call.
    shown.children = children.data();
    shown.child_count = note_count;
    engine->output->emit(engine, shown);
    pp_discard_formatted_text(engine->format_buffer);
    // This may end the process: for errors under fatal_errors or abort_on_error, for fatal errors
    // and for internal errors.
    diagnostic_action_after_output(engine, record->kind);
    record->client_data = nullptr;
    // The location's edit suggestions go into the edit set unless the location forbids applying
    // them automatically.
    if (engine->edits != nullptr && !record->location->cannot_auto_apply)
        engine->edits->take_fixits(record->location);
    // The lock is released before after_emit, so that hook can report without tripping the
    // re-entry guard.
    engine->lock--;
    engine->output->after_emit(engine, shown);
    engine->emitting = current->outer;
    delete current;
    return true;
}

[[noreturn]] static void end_internal_error(diagnostic_engine *engine, int frames)
{
    // abort_on_error skips the bug-report notices and aborts at once.
    if (engine->abort_on_error)
        std::abort();
    notice_to_stream(stderr, "Please submit a full bug report,\n"
                             "with preprocessed source if appropriate.\n");
    // The backtrace line is added only when print_internal_error_backtrace reported frames.
    if (frames > 0)
        notice_to_stream(stderr, "Please include the complete backtrace with any bug report.\n");
    notice_to_stream(stderr, "See %s for instructions.\n", bug_report_address);
    // Ends with status 4, the same status as the bailing-out exit in diagnostic_engine_emit.
    diagnostic_engine_end_early(engine);
    std::exit(4);
}

void diagnostic_action_after_output(diagnostic_engine *engine, int kind)
{
    switch (kind) {
    case kind_warning:
    case kind_anachronism:
    case kind_note:
    case kind_debug:
        return;
    case kind_error:
    case kind_sorry:
        if (engine->abort_on_error)
            std::abort();
        // With fatal_errors, the first error or sorry report shuts the engine down and exits with
        // status 1.
        if (engine->fatal_errors) {
            notice_to_stream(stderr, "compilation terminated due to -Wfatal-errors.\n");
            diagnostic_engine_shutdown(engine);
            std::exit(1);
        }
        return;
    case kind_fatal:
        if (engine->abort_on_error)
            std::abort();
        // For a fatal error the engine is shut down before the final notice is written.
        diagnostic_engine_shutdown(engine);
        notice_to_stream(stderr, "compilation terminated.\n");
        std::exit(1);
    case kind_internal_error:
        // Both internal-error cases end the process, so neither falls through; only the first
        // prints a backtrace.
        end_internal_error(engine, print_internal_error_backtrace());
    case kind_internal_error_no_backtrace:
        end_internal_error(engine, 0);
    default:
        // Any other kind that reaches here fails the assertion.
        ORV_ASSERT_IN(false, "diagnostic_action_after_output");
    }
}

}  // namespace orv
