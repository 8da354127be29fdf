/*
 * Implements the text output. For each diagnostic, emit writes the include chain and prefix
 * through text_begin_diagnostic, then the formatted message and the optional CWE and option
 * suffixes. text_end_diagnostic then writes the source lines without a prefix, after which come
 * the children and the parseable fix-it lines. The printer's prefix is shared state: the functions
 * take it off with printer_take_prefix and put it back with printer_set_prefix, so those calls
 * must stay paired. The engine-level setters find this output through text_output_of and do
 * nothing when another form is active. last_module keeps a repeated include chain from being
 * printed again.
 */
#include "diagnostics/text_output.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "diagnostics/color.h"
#include "diagnostics/format.h"
#include "diagnostics/parseable_fixits.h"
#include "diagnostics/source_locus.h"
#include "platform/descriptor_io.h"
#include "platform/terminal.h"
#include "support/assertion.h"
#include "support/strbuild.h"

namespace orv {

const char text_output::id = 0;

// The caret width limit for VALUE (see diagnostic_engine_caret_width).
static int caret_width_limit_for(const text_printer *printer, int value)
{
    // With VALUE 0, the width is the terminal's when the printer's stream is a terminal, and no
    // limit otherwise. One column is then kept free: 80 gives 79, while 1, 0 from the terminal
    // query, or a negative value give INT_MAX.
    if (value == 0) {
        if (!moxit_isatty(moxit_stream_descriptor(printer->buffer->stream)))
            return INT_MAX;
        value = query_terminal_columns();
    }
    return value - 1 > 0 ? value - 1 : INT_MAX;
}

text_output::text_output() : text_output_state{}
{
    printer = new text_printer(0);
    // The printer starts with a wrap limit of 0, so the caret width comes from the terminal, or
    // there is no limit.
    options.caret_width_limit = caret_width_limit_for(printer, printer->wrap_limit);
    for (char &c : options.caret_chars)
        c = '^';
    on_start_span = text_start_span;
    last_location = UNKNOWN_LOCATION;
}

text_output::~text_output()
{
    delete printer;
}

// The printer writes its lines without prefix and without a line cut for
// as long as this lives.
class plain_lines {
public:
    // Saves the rule and wrap limit and restores them in the destructor, so they come back however
    // the scope is left.
    explicit plain_lines(text_printer *printer)
        : printer_(printer), rule_(printer->rule), wrap_limit_(printer->wrap_limit)
    {
        printer->rule = PREFIX_RULE_NEVER;
        printer->wrap_limit = 0;
    }
    ~plain_lines()
    {
        printer_->rule = rule_;
        printer_->wrap_limit = wrap_limit_;
    }
    plain_lines(const plain_lines &) = delete;
    plain_lines &operator=(const plain_lines &) = delete;

private:
    text_printer *printer_;
    int rule_;
    int wrap_limit_;
};

void text_output::write_plain(diagnostic_engine *, plain_text_fn put, void *data)
{
    // The flush stays inside the scope, so the buffered text is written under the plain settings.
    plain_lines plain(printer);
    put(printer, data);
    printer_flush(printer);
}

text_output *text_output_of(const diagnostic_engine *engine)
{
    return static_cast<text_output *>(diagnostic_output_of_class(engine, &text_output::id));
}

text_output_options *text_options_of(const diagnostic_engine *engine)
{
    text_output *text = text_output_of(engine);
    return text != nullptr ? &text->options : nullptr;
}

void diagnostic_engine_color_mode(diagnostic_engine *engine, int mode)
{
    // A negative mode is treated as automatic.
    bool show_color = colorize_init(mode < 0 ? COLOR_MODE_AUTO : mode);
    if (text_output *text = text_output_of(engine))
        text->printer->show_color = show_color;
}

void diagnostic_engine_url_mode(diagnostic_engine *engine, int mode)
{
    int url_format = determine_url_format(mode < 0 ? COLOR_MODE_AUTO : mode);
    if (text_output *text = text_output_of(engine))
        text->printer->url_format = url_format;
}

void diagnostic_engine_caret_width(diagnostic_engine *engine, int value)
{
    if (text_output *text = text_output_of(engine))
        text->options.caret_width_limit = caret_width_limit_for(text->printer, value);
}

void diagnostic_engine_message_length(diagnostic_engine *engine, int length)
{
    if (text_output *text = text_output_of(engine))
        printer_set_line_limit(text->printer, length);
    // The caret width follows the message length even when no text output exists, since that call
    // checks for it itself. Example: length 100 gives a caret width of 99.
    diagnostic_engine_caret_width(engine, length);
}

void diagnostic_engine_prefix_rule(diagnostic_engine *engine, int rule)
{
    if (text_output *text = text_output_of(engine))
        text->printer->rule = rule;
}

// " [NAME]" in the kind's colour, the name inside a hyperlink when given.
static void put_bracketed(text_output_state *text, int kind, const char *name, const char *url)
{
    text_printer *printer = text->printer;
    printer_put_string(printer, " [");
    printer_put_string(printer, diagnostic_kind_color_start(printer, kind));
    if (url != nullptr)
        pp_begin_url(printer, url);
    printer_put_string(printer, name);
    if (url != nullptr)
        printer_end_url(printer);
    printer_put_string(printer, diagnostic_kind_color_end(printer, kind));
    printer_put_char(printer, ']');
}

// The host of the weakness catalogue's definition pages.
static const char cwe_host[] = "cwe.mitre.org";

static void print_cwe(text_output_state *text, const diagnostic &shown)
{
    text_printer *printer = text->printer;
    char *saved_prefix = printer_take_prefix(printer);
    printer_put_string(printer, " [");
    printer_put_string(printer, diagnostic_kind_color_start(printer, shown.kind));
    bool linked = printer->url_format != URL_FORMAT_NONE;
    if (linked) {
        char *url = asprintf_or_exit("https://%s/data/definitions/%i.html", cwe_host, shown.cwe);
        pp_begin_url(printer, url);
        std::free(url);
    }
    printer_printf(printer, "CWE-%i", shown.cwe);
    printer_set_prefix(printer, saved_prefix);
    if (linked)
        printer_end_url(printer);
    printer_put_string(printer, diagnostic_kind_color_end(printer, shown.kind));
    printer_put_char(printer, ']');
}

static void print_option_name(text_output_state *text, const diagnostic &shown)
{
    if (shown.option == nullptr)
        return;
    // With hyperlinks off the URL is dropped, so put_bracketed prints only the name.
    const char *url = text->printer->url_format != URL_FORMAT_NONE ? shown.option_url : nullptr;
    put_bracketed(text, shown.kind, shown.option, url);
}

// A child: its own prefix and message, then its source lines.
static void print_child(text_output_state *text, const diagnostic &child)
{
    text_printer *printer = text->printer;
    // The child's prefix is built from the child's own record. The parent's prefix is restored
    // only after the child's source lines are printed.
    char *saved_prefix = printer_take_prefix(printer);
    printer_set_prefix(printer, diagnostic_build_prefix(text, child.record));
    printer_put_formatted(printer, child.formatted);
    printer_drop_prefix(printer);
    printer_newline(printer);
    print_source_locus(text, child.location, child.kind);
    printer_set_prefix(printer, saved_prefix);
    printer_flush(printer);
}

void text_output::emit(diagnostic_engine *, const diagnostic &shown)
{
    // The plain settings last until emit returns, so the children and fix-it lines are also
    // printed without prefix or wrapping.
    std::optional<plain_lines> plain;
    if (shown.interrupts_formatting)
        plain.emplace(printer);
    text_begin_diagnostic(this, shown.record);
    printer_put_formatted(printer, shown.formatted);
    if (options.show_cwe && shown.cwe != 0)
        print_cwe(this, shown);
    if (options.show_option)
        print_option_name(this, shown);
    text_end_diagnostic(this, shown.record, shown.entry_kind);
    for (unsigned i = 0; i < shown.child_count; i++)
        print_child(this, shown.children[i]);
    // The fix-it lines are flushed on their own, because nothing after them flushes the printer.
    if (options.parseable_fixits) {
        print_parseable_fixits(printer, shown.location);
        printer_flush(printer);
    }
}

void text_output::after_emit(diagnostic_engine *, const diagnostic &shown)
{
    // The event path is printed only when a path exists and a hook is installed.
    if (shown.location->path != nullptr && on_print_path != nullptr)
        on_print_path(this, shown.location->path);
}

void text_output::finish(diagnostic_engine *engine, bool run_complete)
{
    text_final_summary(this, engine, run_complete);
}

void append_note_to_current(diagnostic_engine *engine, location_t location, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    annotated_location where(global_linemap_table, location, nullptr);
    diagnostic_record record;
    // The record is built and the arguments are consumed even when the note is not printed, so
    // va_end is always reached.
    diagnostic_set_info(&record, format, &arguments, &where, kind_note);
    text_output *text = text_output_of(engine);
    if (!engine->inhibit_notes && text != nullptr) {
        text_printer *printer = text->printer;
        char *saved_prefix = printer_take_prefix(printer);
        printer_set_prefix(printer, diagnostic_build_prefix(text, &record));
        // The message is formatted in the engine's shared buffer, then discarded so that the
        // buffer is empty for its next use.
        pp_format(engine->format_buffer, &record.message);
        printer_put_formatted(printer, pp_formatted_text(engine->format_buffer));
        pp_discard_formatted_text(engine->format_buffer);
        printer_drop_prefix(printer);
        printer_set_prefix(printer, saved_prefix);
        printer_newline(printer);
        print_source_locus(text, &where, kind_note);
    }
    va_end(arguments);
}

void text_begin_diagnostic(text_output_state *text, diagnostic_record *record)
{
    // The include chain is taken from the location of range 0, the same location the prefix
    // describes.
    report_include_chain(text, record->location->range_location(0));
    printer_set_prefix(text->printer, diagnostic_build_prefix(text, record));
}

void text_start_span(text_output_state *text, location_parts parts)
{
    char *location = describe_location(text, parts.file, parts.line, parts.column);
    printer_put_string(text->printer, location);
    std::free(location);
    printer_newline(text->printer);
}

void text_end_diagnostic(text_output_state *text, diagnostic_record *record, int)
{
    text_printer *printer = text->printer;
    char *saved_prefix = printer_take_prefix(printer);
    // With the prefix cleared, the newline and source lines carry no location prefix. The saved
    // prefix is restored afterwards.
    printer_set_prefix(printer, nullptr);
    printer_newline(printer);
    print_source_locus(text, record->location, record->kind);
    printer_set_prefix(printer, saved_prefix);
    printer_flush(printer);
}

void text_final_summary(text_output_state *text, diagnostic_engine *engine, bool run_complete)
{
    // The summary is printed only after a complete run in which at least one warning became an
    // error. warnings_are_errors chooses between "all" and "some".
    if (!run_complete || engine->counts[kind_warning_as_error] == 0)
        return;
    if (engine->warnings_are_errors)
        printer_put_verbatim(text->printer,
                             translate_message("%s: all warnings being treated as errors"),
                             program_name);
    else
        printer_put_verbatim(text->printer,
                             translate_message("%s: some warnings being treated as errors"),
                             program_name);
    printer_newline_flush(text->printer);
}

char *diagnostic_build_prefix(text_output_state *text, diagnostic_record *record)
{
    // The kind indexes diagnostic_kind_text, so it must lie within the count.
    ORV_ASSERT_IN(record->kind >= 0 && record->kind < DIAGNOSTIC_KIND_COUNT,
                  "diagnostic_build_prefix");
    location_parts parts = record->location->expanded_parts(0);
    char *location_text = describe_location(text, parts.file, parts.line, parts.column);
    char *prefix = asprintf_or_exit("%s %s%s%s", location_text,
                                    diagnostic_kind_color_start(text->printer, record->kind),
                                    translate_message(diagnostic_kind_text[record->kind]),
                                    diagnostic_kind_color_end(text->printer, record->kind));
    std::free(location_text);
    return prefix;
}

char *describe_location(text_output_state *text, const char *file, int line, int column)
{
    bool show_color = text->printer->show_color;
    if (file == nullptr)
        file = program_name;
    // The line and column part of the text.
    char line_column[32] = "";
    if (std::strcmp(file, "<built-in>") != 0 && line != 0) {
        if (text->options.show_column && column != 0)
            std::snprintf(line_column, sizeof line_column, ":%d:%d", line, column);
        else
            std::snprintf(line_column, sizeof line_column, ":%d", line);
    }
    char *shown_file = escape_terminal_controls(file, std::strlen(file));
    char *location = asprintf_or_exit("%s%s%s:%s", color_start_sequence(show_color, "locus", 5),
                                      shown_file, line_column, color_end_sequence(show_color));
    std::free(shown_file);
    return location;
}

char *colored_file_prefix(text_output_state *text, const char *file)
{
    bool show_color = text->printer->show_color;
    return asprintf_or_exit("%s%s:%s ", color_start_sequence(show_color, "locus", 5), file,
                            color_end_sequence(show_color));
}

void report_include_chain(text_output_state *text, location_t location)
{
    text_printer *printer = text->printer;
    // A pending newline is written first, even when no chain follows.
    if (printer->need_newline) {
        printer_newline(printer);
        printer->need_newline = false;
    }
    // Reserved locations belong to no file, so they have no chain.
    if (location < RESERVED_LOCATION_COUNT)
        return;
    const file_line_map *map;
    linemap_resolve_location(global_linemap_table, location, LRK_MACRO_DEFINITION_LOCATION, &map);
    if (map == nullptr || map == text->last_module)
        return;
    // last_module is updated even when the file has no includer, so a later diagnostic in the same
    // file prints nothing here.
    text->last_module = map;
    if (!linemap_has_includer(map))
        return;

    // The chain, innermost includer first; only its first step shows a
    // column.
    bool first = true;
    do {
        location_t from = map->included_from;
        map = linemap_includer_map(global_linemap_table, map);
        // The offset splits into line and column bits. With column_and_range_bits 12, range_bits 5
        // and offset 0x3040, the line is first_line + 3 and the column is 0x040 >> 5 = 2.
        location_t offset = from - map->start_location;
        int line = map->first_line + static_cast<int>(offset >> map->column_and_range_bits);
        int column = 0;
        if (first && text->options.show_column)
            column = static_cast<int>(
                (offset & ((location_t{1} << map->column_and_range_bits) - 1)) >> map->range_bits);
        char line_column[32] = "";
        if (column != 0)
            std::snprintf(line_column, sizeof line_column, ":%d:%d", line, column);
        else if (line != 0)
            std::snprintf(line_column, sizeof line_column, ":%d", line);
        // Steps are separated by ",\n", and the whole chain ends with ":" and a newline.
        if (!first)
            printer_put_verbatim(printer, ",\n");
        printer_put_verbatim(printer, "%s %r%s%s%R",
                             first ? translate_message("In file included from")
                                   : translate_message("                 from"),
                             "locus", map->file, line_column);
        first = false;
    } while (linemap_has_includer(map));
    printer_put_verbatim(printer, ":");
    printer_newline(printer);
}

}  // namespace orv
