// The message formatter and message translation. pp_format turns a
// message_request into text in two phases: the first splits the format into
// literal chunks and argument slots and handles the directives without an
// argument ("%%", "%<", "%>", "%'", "%R", "%m", "%}"); the second formats
// each argument, in argument-number order, into its slot. pp_output_formatted_text
// then writes the chunks through the printer, where prefix and wrapping apply.
// Every malformed format is a fatal assertion.
#pragma once

#include <cstddef>

#include "diagnostics/message_request.h"
#include "diagnostics/text_printer.h"

namespace orv {

constexpr int FORMAT_MAX_ARGUMENTS = 30;
constexpr int FORMAT_MAX_CHUNKS = 60;

// One work record per pp_format call, on the printer's chunk_store.
struct format_chunks {
    format_chunks *previous;
    const char *texts[FORMAT_MAX_CHUNKS];  // chunks and argument slots, null-terminated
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
// The pieces of the last pp_format's text, null-ended, until it is
// discarded.
const char *const *pp_formatted_parts(const text_printer *printer);
// Writes PARTS through the printer, one piece after the other.
void printer_put_formatted_parts(text_printer *printer, const char *const *parts);
// Discards the text of the last pp_format.
void pp_discard_formatted_text(text_printer *printer);
// PARTS joined into one malloc'd text.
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
