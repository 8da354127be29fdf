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

// Written by "%<" and before "%q" arguments, and by "%>", "%'" and after
// "%q" arguments; "'" until init_message_translation runs.
extern const char *opening_quote;
extern const char *closing_quote;
// Whether the locale's character set is UTF-8 (nothing sets it).
extern bool locale_utf8;
extern void *(*locale_id_alloc_fn)(size_t size);
extern void (*locale_id_free_fn)(void *block);

void pp_format(text_printer *printer, message_request *message);
void pp_output_formatted_text(text_printer *printer);
void printer_format_plain(text_printer *printer, message_request *message);
// The format is used as given (not translated).
void printer_printf(text_printer *printer, const char *format, ...);
void printer_put_verbatim(text_printer *printer, const char *format, ...);

void pp_begin_url(text_printer *printer, const char *url);
void printer_end_url(text_printer *printer);
const char *get_end_url_string(const text_printer *printer);
void printer_open_quote(text_printer *printer);
void printer_close_quote(text_printer *printer);

// Locale, the "orv" message domain and the two quote characters.
void init_message_translation();

// The identifier itself when it can be shown as it is; otherwise a new text
// (from locale_id_alloc_fn) with octal or \U escapes.
const char *locale_safe_identifier(const char *identifier);
size_t message_display_width(const char *text);
char *spaces_as_wide_as(const char *text);

}  // namespace orv
