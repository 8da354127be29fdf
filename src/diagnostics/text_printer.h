// The text printer: the output device of the diagnostics. Text is built on
// an obstack, with an optional prefix emitted at line starts by a prefix rule,
// optional wrapping at a line cutoff and an indentation, and is flushed to a
// stream (the standard error stream) in one piece.
#pragma once

#include <cstdint>
#include <cstdio>

#include "support/obstack.h"

namespace orv {

struct format_chunks;
struct message_request;
class text_printer;

struct printer_buffer {
    obstack formatted_text;  // the text being built for output
    obstack chunk_store;     // work records and argument texts of the formatter
    obstack *current;        // where output goes
    format_chunks *chunks;   // the innermost formatter work record
    std::FILE *stream;
    int line_length;  // bytes since the last newline
    char digit_buffer[128];
    bool flush_after_output;

    printer_buffer();
};

// Prefix rules.
enum { PREFIX_RULE_ONCE = 0, PREFIX_RULE_NEVER = 1, PREFIX_RULE_EVERY_LINE = 2 };

// Called at the end of every format.
class format_postprocessor {
public:
    virtual ~format_postprocessor() = default;
    virtual format_postprocessor *clone() const = 0;
    virtual void handle(text_printer *printer) = 0;
};

// Formats a conversion the formatter does not know; false when it cannot.
using format_decoder_fn = bool (*)(text_printer *printer, message_request *message,
                                   const char *conversion, int long_count, bool wide, bool plus,
                                   bool hash, bool *quote, const char **slot);

class text_printer {
public:
    explicit text_printer(int maximum_length);
    text_printer(const text_printer &other);
    text_printer &operator=(const text_printer &) = delete;
    virtual ~text_printer();
    virtual text_printer *duplicate() const;

    printer_buffer *buffer;
    char *prefix;
    int pending_space;
    int max_length;
    int indent;
    int rule;
    int wrap_limit;
    format_decoder_fn format_decoder;
    format_postprocessor *postprocessor;
    bool emitted_prefix;
    bool need_newline;
    bool translate_identifiers;
    bool show_color;
    int url_format;
};

void printer_set_prefix(text_printer *printer, char *prefix);
char *printer_take_prefix(text_printer *printer);
void printer_drop_prefix(text_printer *printer);
void printer_put_prefix(text_printer *printer);

void printer_put_char(text_printer *printer, int c);
void printer_append_range(text_printer *printer, const char *start, const char *end);
void printer_wrap_range(text_printer *printer, const char *start, const char *end);
void printer_put_string(text_printer *printer, const char *text);
// LENGTH -1 means up to the NUL. Every byte that is neither printable nor
// part of a valid UTF-8 sequence is written as "\xNN".
void printer_put_escaped(text_printer *printer, const char *text, int length);
// The LENGTH bytes of TEXT with each control byte (below 32 but tab, and
// 127) written as "\xNN", the form of printer_put_escaped: what text output
// writes of a message's argument or a file name, which may come from a
// source and must not drive a terminal. malloc'd and NUL-ended.
char *escape_terminal_controls(const char *text, size_t length);
void printer_newline(text_printer *printer);
void printer_newline_flush(text_printer *printer);
void printer_newline_indent(text_printer *printer, int n);
void printer_put_indent(text_printer *printer);
void printer_maybe_space(text_printer *printer);
void printer_put_separator(text_printer *printer, int c);
void printer_put_poly_value(text_printer *printer, uint16_t value);
void printer_put_poly_value(text_printer *printer, int64_t value);
void printer_put_poly_value(text_printer *printer, uint64_t value);

// Appends a NUL to the current text and returns its start.
const char *printer_text(text_printer *printer);
const char *printer_last_position(text_printer *printer);
int printer_remaining_columns(const text_printer *printer);
void printer_clear_text(text_printer *printer);
void printer_drain_to_stream(text_printer *printer);
void printer_flush(text_printer *printer);
void printer_flush_always(text_printer *printer);
void printer_set_line_limit(text_printer *printer, int length);
void pp_write_text_as_dot_label_to_stream(text_printer *printer, bool record_mode);
void printer_drain_as_html_label(text_printer *printer);

// The number of decimal digits of VALUE (at least 0), for widths of line
// numbers and margins.
int num_digits(int value);

// Length of the UTF-8 sequence at BYTES, 0 (code point 0xFFFFFFFF) when invalid.
int decode_utf8_char(const unsigned char *bytes, size_t count, uint32_t *code_point);

}  // namespace orv
