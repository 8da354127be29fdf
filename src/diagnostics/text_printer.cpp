/*
 * Builds diagnostic text on an obstack (the one `buffer->current` points at) while counting the
 * bytes since the last newline, then writes it to the buffer's stream in one piece. Line starts
 * emit the prefix by the prefix rule. When `wrap_limit` is positive, strings break at word
 * boundaries once `printer_remaining_columns` runs out, using the `max_length` that
 * `recompute_max_length` derives. `printer_text` NUL-ends the text for the drain functions, which
 * write it plainly, as DOT labels or as HTML labels, then clear it. Escaping helpers and a UTF-8
 * decoder keep control and invalid bytes out of the output as "\xNN".
 */
#include "diagnostics/text_printer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/assertion.h"
#include "support/block_pool.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// Output goes to `formatted_text` and to stderr from the start, and `flush_after_output` makes
// `printer_flush` write at once.
printer_buffer::printer_buffer()
    : current(&formatted_text), chunks(nullptr), stream(stderr), line_length(0), digit_buffer(),
      flush_after_output(true)
{
    // Both obstacks draw their memory through the pool functions and are released in
    // `~text_printer`, never here.
    obstack_setup(&formatted_text, 0, 0, pool_chunk_alloc, pool_chunk_free);
    obstack_setup(&chunk_store, 0, 0, pool_chunk_alloc, pool_chunk_free);
}

// The buffer is placement-constructed in a calloc'd block, so its teardown in `~text_printer` runs
// the destructor explicitly and then calls `std::free`, not `delete`.
static printer_buffer *new_printer_buffer()
{
    void *block = calloc_or_exit(1, sizeof(printer_buffer));
    return new (block) printer_buffer();
}

// max_length is wrap_limit, widened by 32 when every line carries a prefix
// that leaves fewer than 32 columns.
static void recompute_max_length(text_printer *printer)
{
    // Example: with `wrap_limit` 40 and an every-line prefix of 12 bytes, 40 - 12 = 28 < 32, so
    // `max_length` becomes 72. With any other rule, or with wrapping off, it stays at
    // `wrap_limit`.
    printer->max_length = printer->wrap_limit;
    if (printer->wrap_limit > 0 && printer->rule == PREFIX_RULE_EVERY_LINE) {
        int prefix_length =
            printer->prefix != nullptr ? static_cast<int>(std::strlen(printer->prefix)) : 0;
        if (printer->wrap_limit - prefix_length < 32)
            printer->max_length = printer->wrap_limit + 32;
    }
}

// No prefix is set yet, so `max_length` can equal `maximum_length` without calling
// `recompute_max_length`.
text_printer::text_printer(int maximum_length)
    : buffer(new_printer_buffer()), prefix(nullptr), pending_space(0), max_length(maximum_length),
      indent(0), rule(PREFIX_RULE_ONCE), wrap_limit(maximum_length), format_decoder(nullptr),
      postprocessor(nullptr), emitted_prefix(false), need_newline(false),
      translate_identifiers(true), show_color(false), url_format(0)
{
}

// The copy gets a fresh, empty buffer and no prefix. Its `wrap_limit` is taken from the other
// printer's `max_length`, and `max_length` is then recomputed from it. The postprocessor is cloned
// so that each printer deletes only its own.
text_printer::text_printer(const text_printer &other)
    : buffer(new_printer_buffer()), prefix(nullptr), pending_space(other.pending_space),
      max_length(0), indent(0), rule(other.rule), wrap_limit(other.max_length),
      format_decoder(other.format_decoder),
      postprocessor(other.postprocessor != nullptr ? other.postprocessor->clone() : nullptr),
      emitted_prefix(false), need_newline(other.need_newline),
      translate_identifiers(other.translate_identifiers), show_color(other.show_color),
      url_format(other.url_format)
{
    recompute_max_length(this);
}

// The obstacks must be freed before the buffer that holds them is destroyed and released. The
// prefix is owned, malloc'd memory.
text_printer::~text_printer()
{
    delete postprocessor;
    obstack_free(&buffer->chunk_store, nullptr);
    obstack_free(&buffer->formatted_text, nullptr);
    buffer->~printer_buffer();
    std::free(buffer);
    std::free(prefix);
}

// Virtual, so that a derived printer can return a copy of its own type.
text_printer *text_printer::duplicate() const
{
    return new text_printer(*this);
}

// Takes ownership of `prefix`. `max_length` is recomputed because the prefix length can widen it.
// Clearing `emitted_prefix` and `indent` makes the next line start print the new prefix.
void printer_set_prefix(text_printer *printer, char *prefix)
{
    std::free(printer->prefix);
    printer->prefix = prefix;
    recompute_max_length(printer);
    printer->emitted_prefix = false;
    printer->indent = 0;
}

// Hands the prefix back to the caller, who must free it. `max_length` keeps its current value.
char *printer_take_prefix(text_printer *printer)
{
    char *prefix = printer->prefix;
    printer->prefix = nullptr;
    return prefix;
}

void printer_drop_prefix(text_printer *printer)
{
    std::free(printer->prefix);
    printer->prefix = nullptr;
}

// Appends bytes, keeping line_length: a newline restarts it.
static void append_bytes(text_printer *printer, const char *start, size_t length)
{
    printer_buffer *buffer = printer->buffer;
    obstack_grow(buffer->current, start, length);
    for (size_t i = 0; i < length; i++) {
        if (start[i] == '\n')
            buffer->line_length = 0;
        else
            buffer->line_length++;
    }
}

// With PREFIX_RULE_ONCE, the first call prints the prefix and adds 3 to `indent`, and later line
// starts print only that indentation. PREFIX_RULE_EVERY_LINE falls to the default case and prints
// the prefix every time.
void printer_put_prefix(text_printer *printer)
{
    if (printer->prefix == nullptr)
        return;
    switch (printer->rule) {
    case PREFIX_RULE_NEVER:
        return;
    case PREFIX_RULE_ONCE:
        if (printer->emitted_prefix) {
            printer_put_indent(printer);
            return;
        }
        printer->indent += 3;
        break;
    default:
        break;
    }
    append_bytes(printer, printer->prefix, std::strlen(printer->prefix));
    printer->emitted_prefix = true;
}

static bool wrapping(const text_printer *printer)
{
    return printer->wrap_limit > 0;
}

// The wrap check skips UTF-8 continuation bytes (10xxxxxx), so a multibyte character is never
// split across lines. A whitespace byte that triggers the break is dropped rather than starting
// the new line. The break itself emits no prefix.
void printer_put_char(text_printer *printer, int c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    if (wrapping(printer) && (byte & 0xC0) != 0x80 && printer_remaining_columns(printer) <= 0) {
        printer_newline(printer);
        if (char_is_whitespace(byte))
            return;
    }
    obstack_1grow(printer->buffer->current, static_cast<char>(byte));
    printer->buffer->line_length++;
}

// Only at a line start is the prefix emitted and, when wrapping, the leading spaces skipped, so a
// wrapped line does not begin with blanks.
void printer_append_range(text_printer *printer, const char *start, const char *end)
{
    if (printer->buffer->line_length == 0) {
        printer_put_prefix(printer);
        if (wrapping(printer))
            while (start != end && *start == ' ')
                start++;
    }
    append_bytes(printer, start, static_cast<size_t>(end - start));
}

// Each pass takes one word ending at a space, tab or newline. If the word is at least as long as
// the remaining columns, the line breaks first: with 5 columns left, "hello" (5) moves to a new
// line. A word longer than a whole line still goes out unsplit. Each single space or tab becomes
// one ' ', and a newline calls `printer_newline`.
void printer_wrap_range(text_printer *printer, const char *start, const char *end)
{
    while (start != end) {
        const char *p = start;
        while (p != end && *p != ' ' && *p != '\t' && *p != '\n')
            p++;
        if (wrapping(printer) && p - start >= printer_remaining_columns(printer))
            printer_newline(printer);
        printer_append_range(printer, start, p);
        start = p;
        if (start != end && (*start == ' ' || *start == '\t')) {
            printer_put_char(printer, ' ');
            start++;
        }
        if (start != end && *start == '\n') {
            printer_newline(printer);
            start++;
        }
    }
}

static void put_range(text_printer *printer, const char *start, const char *end)
{
    if (wrapping(printer))
        printer_wrap_range(printer, start, end);
    else
        printer_append_range(printer, start, end);
}

void printer_put_string(text_printer *printer, const char *text)
{
    put_range(printer, text, text + std::strlen(text));
}

// Writes BYTE as "\xNN" at OUT, which has room for 5 bytes; returns 4.
static int write_escaped_byte(char *out, unsigned char byte)
{
    return std::snprintf(out, 5, "\\x%02x", byte);
}

// A byte below 32 but tab, or 127.
static bool is_terminal_control_byte(unsigned char byte)
{
    // Newline and carriage return count as control bytes here, so they are escaped too.
    return (byte < 32 && byte != '\t') || byte == 127;
}

// Each control byte grows from 1 to 4 bytes, hence 3 extra bytes per control. The final +1 holds
// the NUL, including the one snprintf writes after the last escape. Example: "a\x01" gives 2 + 3 +
// 1 = 6 bytes.
char *escape_terminal_controls(const char *text, size_t length)
{
    size_t controls = 0;
    for (size_t i = 0; i < length; i++)
        controls += is_terminal_control_byte(static_cast<unsigned char>(text[i]));
    char *escaped = static_cast<char *>(malloc_or_exit(length + 3 * controls + 1));
    char *out = escaped;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (is_terminal_control_byte(byte))
            out += write_escaped_byte(out, byte);
        else
            *out++ = static_cast<char>(byte);
    }
    *out = '\0';
    return escaped;
}

// Any negative `length`, not just -1, takes the strlen path.
void printer_put_escaped(text_printer *printer, const char *text, int length)
{
    size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const char *end = text + size;
    const char *run = text;
    const char *p = text;
    while (p != end) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (char_is_printable(byte)) {
            p++;
            continue;
        }
        uint32_t code_point;
        int n = decode_utf8_char(reinterpret_cast<const unsigned char *>(p),
                                 static_cast<size_t>(end - p), &code_point);
        // Bytes below 0x80 decode with n == 1, so a non-printable ASCII byte fails this test and
        // is escaped, as is an invalid sequence (n == 0).
        if (n > 1) {
            p += n;
            continue;
        }
        // The pending run of plain bytes must go out before the escape so that the output keeps
        // the source order. The escape text is built in the shared `digit_buffer`.
        if (run != p)
            put_range(printer, run, p);
        write_escaped_byte(printer->buffer->digit_buffer, byte);
        printer_put_string(printer, printer->buffer->digit_buffer);
        p++;
        run = p;
    }
    if (run != p)
        put_range(printer, run, p);
}

// No prefix is written here. The next `printer_append_range` sees `line_length` 0 and emits it.
void printer_newline(text_printer *printer)
{
    obstack_1grow(printer->buffer->current, '\n');
    printer->need_newline = false;
    printer->buffer->line_length = 0;
}

void printer_newline_flush(text_printer *printer)
{
    printer_newline(printer);
    printer_flush(printer);
    printer->need_newline = false;
}

// `indent` changes before the newline, so the new line already uses the new depth. A negative `n`
// dedents.
void printer_newline_indent(text_printer *printer, int n)
{
    printer->indent += n;
    printer_newline(printer);
    printer_put_indent(printer);
    printer->need_newline = false;
}

void printer_put_indent(text_printer *printer)
{
    for (int i = 0; i < printer->indent; i++)
        printer_put_char(printer, ' ');
}

// One space is emitted however large `pending_space` is.
void printer_maybe_space(text_printer *printer)
{
    if (printer->pending_space != 0) {
        printer_put_char(printer, ' ');
        printer->pending_space = 0;
    }
}

void printer_put_separator(text_printer *printer, int c)
{
    printer_put_char(printer, c);
    printer_put_char(printer, ' ');
}

// The 128-byte `digit_buffer` is far more than the 20 characters a `long long` needs.
static void put_poly(text_printer *printer, long long value)
{
    std::snprintf(printer->buffer->digit_buffer, sizeof printer->buffer->digit_buffer, "%lld",
                  value);
    printer_put_string(printer, printer->buffer->digit_buffer);
}

// An unsigned value prints as unsigned: 2^63 and above never turn negative.
static void put_unsigned_poly(text_printer *printer, unsigned long long value)
{
    std::snprintf(printer->buffer->digit_buffer, sizeof printer->buffer->digit_buffer, "%llu",
                  value);
    printer_put_string(printer, printer->buffer->digit_buffer);
}

// A 16-bit value always fits the signed path, so it prints the same as unsigned.
void printer_put_poly_value(text_printer *printer, uint16_t value)
{
    put_poly(printer, value);
}

void printer_put_poly_value(text_printer *printer, int64_t value)
{
    put_poly(printer, value);
}

void printer_put_poly_value(text_printer *printer, uint64_t value)
{
    put_unsigned_poly(printer, value);
}

// The NUL is grown into the current object, so repeated calls add one NUL each until the text is
// cleared. The drain functions clear it right after.
const char *printer_text(text_printer *printer)
{
    obstack_1grow(printer->buffer->current, '\0');
    return static_cast<const char *>(obstack_base(printer->buffer->current));
}

// This is the last byte written, which is the NUL if `printer_text` was called last. It is null
// when nothing has been written.
const char *printer_last_position(text_printer *printer)
{
    obstack *ob = printer->buffer->current;
    if (obstack_object_size(ob) == 0)
        return nullptr;
    return ob->next_free - 1;
}

// The result goes negative when a line already exceeds `max_length`. `printer_put_char` treats any
// value of 0 or below as a full line.
int printer_remaining_columns(const text_printer *printer)
{
    return printer->max_length - printer->buffer->line_length;
}

// Only the current object's end is moved back. The obstack keeps its memory for the next text.
void printer_clear_text(text_printer *printer)
{
    obstack *ob = printer->buffer->current;
    ob->next_free = ob->object_base;
    printer->buffer->line_length = 0;
}

// Writes without calling fflush. `printer_flush_always` adds that.
void printer_drain_to_stream(text_printer *printer)
{
    const char *text = printer_text(printer);
    std::fputs(text, printer->buffer->stream);
    printer_clear_text(printer);
}

// Resetting `emitted_prefix` and `indent` makes the next output start a fresh prefixed line.
void printer_flush_always(text_printer *printer)
{
    printer->emitted_prefix = false;
    printer->indent = 0;
    printer_drain_to_stream(printer);
    std::fflush(printer->buffer->stream);
}

// When `flush_after_output` is off, the text stays in the buffer for a later drain, and only the
// prefix state and indentation reset.
void printer_flush(text_printer *printer)
{
    if (printer->buffer->flush_after_output) {
        printer_flush_always(printer);
        return;
    }
    printer->emitted_prefix = false;
    printer->indent = 0;
}

// A limit of 0 or below turns wrapping off, and `max_length` then equals it.
void printer_set_line_limit(text_printer *printer, int length)
{
    printer->wrap_limit = length;
    recompute_max_length(printer);
}

void pp_write_text_as_dot_label_to_stream(text_printer *printer, bool record_mode)
{
    const char *text = printer_text(printer);
    std::FILE *stream = printer->buffer->stream;
    for (const char *p = text; *p != '\0'; p++) {
        bool escape = false;
        switch (*p) {
        // A newline becomes "\l", then the shared escape adds a backslash before the newline byte
        // itself, giving "\l" followed by a backslash-newline.
        case '\n':
            std::fputs("\\l", stream);
            escape = true;
            break;
        case '"':
            escape = true;
            break;
        case '\\':
            // A backslash is emitted doubled, and the assertion requires a following byte, so the
            // text must not end in one.
            ORV_ASSERT_IN(p[1] != '\0', "pp_write_text_as_dot_label_to_stream");
            escape = true;
            break;
        case '|':
        case '{':
        case '}':
        case '<':
        case '>':
        case ' ':
            // These characters are escaped only in record mode; otherwise they pass through
            // unchanged.
            escape = record_mode;
            break;
        default:
            break;
        }
        if (escape)
            std::fputc('\\', stream);
        std::fputc(*p, stream);
    }
    printer_clear_text(printer);
}

// The four characters become entities; every other byte, newlines included, passes through, and
// the text is cleared afterwards.
void printer_drain_as_html_label(text_printer *printer)
{
    const char *text = printer_text(printer);
    std::FILE *stream = printer->buffer->stream;
    for (const char *p = text; *p != '\0'; p++) {
        switch (*p) {
        case '"':
            std::fputs("&quot;", stream);
            break;
        case '&':
            std::fputs("&amp;", stream);
            break;
        case '<':
            std::fputs("&lt;", stream);
            break;
        case '>':
            std::fputs("&gt;", stream);
            break;
        default:
            std::fputc(*p, stream);
            break;
        }
    }
    printer_clear_text(printer);
}

int decode_utf8_char(const unsigned char *bytes, size_t count, uint32_t *code_point)
{
    ORV_ASSERT_IN(count != 0, "decode_utf8_char");
    unsigned c = bytes[0];
    if (c < 0x80) {
        *code_point = c;
        return 1;
    }
    size_t n = 0;
    // Counts the leading 1 bits of the lead byte; the `& 0xFF` ends the loop after 8 shifts for
    // 0xFF. Example: 0xC3 (110xxxxx) gives n = 2.
    for (unsigned t = c; t & 0x80; t = (t << 1) & 0xFF)
        n++;
    if (n >= 2 && n <= 6 && n <= count) {
        // Example: C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, returning 2. A lone
        // continuation byte (n = 1) or a sequence longer than `count` fails.
        uint32_t value = c & ((1u << (7 - n)) - 1);
        size_t i;
        for (i = 1; i < n; i++) {
            if ((bytes[i] & 0xC0) != 0x80)
                break;
            value = (value << 6) | (bytes[i] & 0x3F);
        }
        // Each test rejects a value short enough for a shorter form. Example: C0 80 decodes to 0
        // with n = 2, so the function returns 0.
        bool overlong = (value <= 0x7F && n > 1) || (value <= 0x7FF && n > 2) ||
                        (value <= 0xFFFF && n > 3) || (value <= 0x1FFFFF && n > 4) ||
                        (value <= 0x3FFFFFF && n > 5);
        if (i == n && !overlong && !(value >= 0xD800 && value <= 0xDFFF)) {
            *code_point = value;
            return static_cast<int>(n);
        }
    }
    *code_point = 0xFFFFFFFF;
    return 0;
}

// Example: 0 gives 1 and 999 gives 3.
int num_digits(int value)
{
    ORV_ASSERT_IN(value >= 0, "num_digits");
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        digits++;
    }
    return digits;
}

}  // namespace orv
