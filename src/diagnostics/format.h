// The message formatter and message translation. pp_format turns a
// message_request into text in two phases: the first splits the format into
// literal chunks and argument slots and handles the directives without an
// argument ("%%", "%<", "%>", "%'", "%R", "%m", "%}"); the second formats
// each argument, in argument-number order, into its slot. Colours and
// hyperlinks are not written while formatting but marked where they stand, so
// that the formatted text is plain, and so is where each argument begins and
// ends; pp_output_formatted_text (and printer_put_formatted) then writes the
// chunks through a printer, which puts in the escape sequences its colour and
// hyperlink settings call for, escapes the control bytes of the arguments,
// and where prefix and wrapping apply. Every malformed format is a fatal
// assertion.
#pragma once

#include <cstddef>

#include "diagnostics/message_request.h"
#include "diagnostics/text_printer.h"

namespace orv {

constexpr int FORMAT_MAX_ARGUMENTS = 30;
constexpr int FORMAT_MAX_CHUNKS = 60;

// The kinds of mark in a formatted text. An argument's text lies between an
// argument start and an argument end: text output writes the control bytes
// in it escaped (escape_terminal_controls), so that a source or a file name
// cannot send them to a terminal through a message.
enum {
    MARK_COLOR_START = 0,
    MARK_COLOR_END = 1,
    MARK_URL_BEGIN = 2,
    MARK_URL_END = 3,
    MARK_ARGUMENT_START = 4,
    MARK_ARGUMENT_END = 5
};

// Where a colour or hyperlink begins or ends in a formatted text.
struct format_mark {
    unsigned part;     // the piece it stands in
    size_t offset;     // its byte offset in the piece
    int kind;          // a MARK_ kind
    const char *name;  // the colour's name or the URL; null for an end
};

// One work record per pp_format call, on the printer's chunk_store.
struct format_chunks {
    format_chunks *previous;
    const char *texts[FORMAT_MAX_CHUNKS];  // chunks and argument slots, null-terminated
    format_mark *marks;                    // malloc'd, in the order they were made
    unsigned mark_count;
    unsigned part;  // the piece being formatted
};

// A formatted text: its plain pieces, null-ended, and the marks in them.
struct formatted_text {
    const char *const *parts;
    const format_mark *marks;
    unsigned mark_count;
};

// The locale's part in formatting: set by init_message_translation, put back
// at its start as a whole by message_locale_reset.
struct message_locale {
    // Written by "%<" and before "%q" arguments, and by "%>", "%'" and after
    // "%q" arguments; "'" until init_message_translation runs.
    const char *opening_quote;
    const char *closing_quote;
    bool utf8;  // whether the character set is UTF-8 (nothing sets it)
    void *(*id_alloc)(size_t size);
    void (*id_free)(void *block);
};

extern message_locale formatter_locale;

// The locale's part at its start: plain quotes and no UTF-8.
void message_locale_reset();

void pp_format(text_printer *printer, message_request *message);
// Writes the text of the last pp_format through the printer, where prefix
// and wrapping apply, and discards it.
void pp_output_formatted_text(text_printer *printer);
// The last pp_format's text, until it is discarded.
formatted_text pp_formatted_text(const text_printer *printer);
// Writes TEXT through the printer, one piece after the other, each with the
// escape sequences of its marks as the printer's settings call for them and
// the control bytes of its arguments escaped.
void printer_put_formatted(text_printer *printer, const formatted_text &text);
// TEXT in one piece, with its marks, as one malloc'd block that outlives the
// printer's work record; freed with std::free.
formatted_text *copy_formatted_text(const formatted_text &text);
// Discards the text of the last pp_format.
void pp_discard_formatted_text(text_printer *printer);
// While PRINTER formats an argument (a report made from inside the
// formatter), the text that argument has so far, taken out of it; malloc'd.
// Null when PRINTER is not formatting.
char *pp_take_partial_argument(text_printer *printer);
// PARTS joined into one malloc'd text, without colours.
char *join_formatted_parts(const char *const *parts);
void printer_format_plain(text_printer *printer, message_request *message);
// The format is used as given (not translated).
void printer_printf(text_printer *printer, const char *format, ...);
void printer_put_verbatim(text_printer *printer, const char *format, ...);

void pp_begin_url(text_printer *printer, const char *url);
void printer_end_url(text_printer *printer);
const char *get_end_url_string(const text_printer *printer);
void printer_open_quote(text_printer *printer);
void printer_close_quote(text_printer *printer);

// The translation of a message; the empty text stays empty (its catalogue
// entry is the catalogue's header).
const char *translate_message(const char *text);

// Locale, the "orv" message domain and the two quote characters.
void init_message_translation();

// The identifier itself when it can be shown as it is; otherwise a new text
// (from formatter_locale.id_alloc) with octal or \U escapes.
const char *locale_safe_identifier(const char *identifier);
size_t message_display_width(const char *text);
char *spaces_as_wide_as(const char *text);

}  // namespace orv
