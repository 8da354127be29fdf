/*
 * Formats diagnostic messages in two phases and writes them out with colours and hyperlinks.
 * pp_format pushes a format_chunks record onto the printer buffer. split_format then copies the
 * literal text into chunk_store and reserves one slot for each argument directive. format_argument
 * renders the arguments into the same obstack in argument-number order and records argument,
 * colour and hyperlink marks by piece and offset. pp_output_formatted_text turns the pieces and
 * marks into text through printer_put_formatted and pops the record, so every pp_format needs a
 * matching discard. Quotes and identifier escapes follow formatter_locale, which
 * init_message_translation fills from the message catalogue.
 */
#include "diagnostics/format.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "diagnostics/color.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/message_catalogue.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Before translation is set up, both quotes are a plain apostrophe, the locale is treated as not
// UTF-8, and identifier escapes are allocated with malloc.
static const message_locale initial_locale = {"'", "'", false, malloc_or_exit, std::free};

message_locale formatter_locale = initial_locale;

void message_locale_reset()
{
    // Undoes init_message_translation by restoring the untranslated quotes and the allocator.
    formatter_locale = initial_locale;
}

const char *translate_message(const char *text)
{
    // An empty text is returned unchanged rather than looked up, since gettext of an empty string
    // gives the catalogue header.
    return *text == '\0' ? text : gettext(text);
}

static void grow_string(obstack *ob, const char *text)
{
    obstack_grow(ob, text, std::strlen(text));
}

// Marks a colour or hyperlink at the end of piece PART of the text being
// formatted.
static void add_mark(printer_buffer *buffer, unsigned part, int kind, const char *name)
{
    format_chunks *record = buffer->chunks;
    // The marks array grows by one entry per mark. Each mark records the size of the chunk_store
    // object being grown, which is the bytes of the current piece written so far.
    record->marks = static_cast<format_mark *>(
        realloc_or_exit(record->marks, (record->mark_count + 1) * sizeof(format_mark)));
    record->marks[record->mark_count++] =
        format_mark{part, obstack_object_size(&buffer->chunk_store), kind, name};
}

// Whether PRINTER is formatting an argument: colours and hyperlinks are then
// marked, not written.
static bool formatting(const text_printer *printer)
{
    // Only while pp_format renders arguments is the buffer's current obstack chunk_store; at all
    // other times it is formatted_text.
    return printer->buffer->current == &printer->buffer->chunk_store;
}

static void mark_here(text_printer *printer, int kind, const char *name)
{
    // Attaches to the piece whose slot format_argument is filling; pp_format and format_argument
    // store that index in chunks->part.
    add_mark(printer->buffer, printer->buffer->chunks->part, kind, name);
}

// Phase 1: literal chunks and argument slots; SLOTS[N] receives the slot of
// argument number N + 1.
static void split_format(text_printer *printer, message_request *message, format_chunks *record,
                         const char **slots[FORMAT_MAX_ARGUMENTS])
{
    printer_buffer *buffer = printer->buffer;
    obstack *store = &buffer->chunk_store;
    int chunk = 0;
    int next_argument = 0;
    bool any_numbered = false;
    bool any_unnumbered = false;

    // Literal bytes accumulate in the current chunk_store object. The simple directives (%%, %<,
    // %>, %', %R, %m, %}) are expanded or marked in place without ending the chunk.
    for (const char *p = message->format; *p != '\0';) {
        if (*p != '%') {
            obstack_1grow(store, *p++);
            continue;
        }
        p++;
        switch (*p) {
        case '\0':
            ORV_ASSERT_IN(false, "pp_format");
        case '%':
            obstack_1grow(store, '%');
            p++;
            continue;
        case '<':
            // The colour starts after the opening quote, and %> ends it before the closing quote,
            // so the quote characters themselves stay uncoloured.
            grow_string(store, formatter_locale.opening_quote);
            add_mark(buffer, chunk, MARK_COLOR_START, "quote");
            p++;
            continue;
        case '>':
            add_mark(buffer, chunk, MARK_COLOR_END, nullptr);
            grow_string(store, formatter_locale.closing_quote);
            p++;
            continue;
        case '\'':
            // %' writes a closing quote without ending any colour.
            grow_string(store, formatter_locale.closing_quote);
            p++;
            continue;
        case 'R':
            add_mark(buffer, chunk, MARK_COLOR_END, nullptr);
            p++;
            continue;
        case 'm':
            // %m uses the errno stored in the request when it was built, not the current value.
            grow_string(store, errno_text(message->saved_errno));
            p++;
            continue;
        case '}':
            add_mark(buffer, chunk, MARK_URL_END, nullptr);
            p++;
            continue;
        default:
            break;
        }

        // An argument directive: end the literal chunk, then the slot. Two
        // entries must stay free for the last literal and the terminator.
        ORV_ASSERT_IN(chunk + 4 <= FORMAT_MAX_CHUNKS, "pp_format");
        // The literal chunk is ended with a NUL, and the next texts entry is reserved as the
        // argument's slot. For "a %s b", texts becomes {"a ", "s", " b", null}, and phase 2 later
        // replaces "s" with the argument's text.
        obstack_1grow(store, '\0');
        record->texts[chunk++] = static_cast<const char *>(obstack_finish(store));
        const char **slot = &record->texts[chunk++];

        int number;
        // Numbered (%2$s) and unnumbered directives cannot be mixed. A number must lie from 1 to
        // FORMAT_MAX_ARGUMENTS, and each argument number may fill only one slot.
        if (char_is_digit(static_cast<unsigned char>(*p))) {
            char *end;
            unsigned long value = std::strtoul(p, &end, 10);
            p = end;
            ORV_ASSERT_IN(*p == '$', "pp_format");
            p++;
            ORV_ASSERT_IN(!any_unnumbered, "pp_format");
            any_numbered = true;
            ORV_ASSERT_IN(value >= 1 && value <= FORMAT_MAX_ARGUMENTS, "pp_format");
            number = static_cast<int>(value) - 1;
        } else {
            ORV_ASSERT_IN(!any_numbered, "pp_format");
            any_unnumbered = true;
            number = next_argument++;
            ORV_ASSERT_IN(number < FORMAT_MAX_ARGUMENTS, "pp_format");
        }
        ORV_ASSERT_IN(slots[number] == nullptr, "pp_format");
        slots[number] = slot;

        // The modifier letters q, w, l, + and # are copied into the slot for format_argument to
        // parse; the conversion letter follows them.
        while (*p != '\0' && std::strchr("qwl+#", *p) != nullptr)
            obstack_1grow(store, *p++);
        ORV_ASSERT_IN(*p != '\0', "pp_format");
        char conversion = *p++;
        obstack_1grow(store, conversion);
        // For %.Ns the digits stay in the directive. With '*', the precision's argument number is
        // also pointed at this slot. pp_format's loop then sees one directive, and format_argument
        // reads the int precision before the string.
        if (conversion == '.') {
            if (char_is_digit(static_cast<unsigned char>(*p))) {
                while (char_is_digit(static_cast<unsigned char>(*p)))
                    obstack_1grow(store, *p++);
            } else {
                ORV_ASSERT_IN(*p == '*', "pp_format");
                obstack_1grow(store, *p++);
                int precision_number;
                if (char_is_digit(static_cast<unsigned char>(*p))) {
                    ORV_ASSERT_IN(any_numbered, "pp_format");
                    char *end;
                    unsigned long value = std::strtoul(p, &end, 10);
                    p = end;
                    ORV_ASSERT_IN(*p == '$', "pp_format");
                    p++;
                    ORV_ASSERT_IN(static_cast<long>(value) - 1 == number - 1, "pp_format");
                    precision_number = number - 1;
                } else {
                    ORV_ASSERT_IN(!any_numbered, "pp_format");
                    precision_number = next_argument++;
                    ORV_ASSERT_IN(precision_number < FORMAT_MAX_ARGUMENTS, "pp_format");
                }
                ORV_ASSERT_IN(precision_number >= 0 && slots[precision_number] == nullptr,
                              "pp_format");
                slots[precision_number] = slot;
            }
            ORV_ASSERT_IN(*p == 's', "pp_format");
            obstack_1grow(store, *p++);
        }
        // The finished slot holds only the directive text, e.g. "qs" for %qs.
        obstack_1grow(store, '\0');
        *slot = static_cast<const char *>(obstack_finish(store));
    }
    // The last literal, possibly empty, is followed by a null entry that ends the piece list.
    obstack_1grow(store, '\0');
    record->texts[chunk++] = static_cast<const char *>(obstack_finish(store));
    record->texts[chunk] = nullptr;
}

static void put_number(text_printer *printer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void put_number(text_printer *printer, const char *format, ...)
{
    // The number is rendered into the buffer's fixed digit_buffer and then written like any
    // string.
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(printer->buffer->digit_buffer, sizeof printer->buffer->digit_buffer, format,
                   arguments);
    va_end(arguments);
    printer_put_string(printer, printer->buffer->digit_buffer);
}

// Integer conversions d, i, u, o, x by length: plain, l, ll or w.
static void put_integer(text_printer *printer, va_list *args, char conversion, int long_count,
                        bool wide)
{
    if (conversion == 'd' || conversion == 'i') {
        // Signed values are read at the width the caller passed: long long for w or ll, long for
        // l, int otherwise.
        if (wide || long_count == 2)
            put_number(printer, "%lld", va_arg(*args, long long));
        else if (long_count == 1)
            put_number(printer, "%ld", va_arg(*args, long));
        else
            put_number(printer, "%d", va_arg(*args, int));
        return;
    }
    unsigned long long value;
    // Unsigned values are read at their passed width and widened to unsigned long long, so one
    // printf format per conversion serves every length.
    if (wide || long_count == 2)
        value = va_arg(*args, unsigned long long);
    else if (long_count == 1)
        value = va_arg(*args, unsigned long);
    else
        value = va_arg(*args, unsigned int);
    switch (conversion) {
    case 'u':
        put_number(printer, "%llu", value);
        break;
    case 'o':
        put_number(printer, "%llo", value);
        break;
    default:
        // Only a w-sized hex value gets the 0x prefix, through %#llx.
        put_number(printer, wide ? "%#llx" : "%llx", value);
        break;
    }
}

// Phase 2 for one slot, which holds the directive text.
static void format_argument(text_printer *printer, message_request *message,
                            const char **slots[FORMAT_MAX_ARGUMENTS], int *number)
{
    const char **slot = slots[*number];
    const char *p = *slot;
    va_list *args = message->args;
    // The slot's index in texts becomes the current part, so every mark made while rendering
    // attaches to this piece.
    printer->buffer->chunks->part = static_cast<unsigned>(slot - printer->buffer->chunks->texts);
    bool quote = false, wide = false, plus = false, hash = false;
    int long_count = 0;
    // Modifiers may come in any order. Each may appear at most once, except l, which may appear
    // twice.
    for (;; p++) {
        if (*p == 'q') {
            ORV_ASSERT_IN(!quote, "pp_format");
            quote = true;
        } else if (*p == 'l') {
            ORV_ASSERT_IN(long_count < 2, "pp_format");
            long_count++;
        } else if (*p == 'w') {
            ORV_ASSERT_IN(!wide, "pp_format");
            wide = true;
        } else if (*p == '+') {
            ORV_ASSERT_IN(!plus, "pp_format");
            plus = true;
        } else if (*p == '#') {
            ORV_ASSERT_IN(!hash, "pp_format");
            hash = true;
        } else {
            break;
        }
    }
    // w cannot be combined with l.
    ORV_ASSERT_IN(!wide || long_count == 0, "pp_format");

    // Between the argument start and end marks, printer_put_formatted passes the text through
    // escape_terminal_controls.
    mark_here(printer, MARK_ARGUMENT_START, nullptr);
    if (quote)
        printer_open_quote(printer);

    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
        put_integer(printer, args, *p, long_count, wide);
        break;
    case 'c': {
        int c = va_arg(*args, int);
        // Under %qc, a non-printable character is written escaped; without q it is written as it
        // is.
        if (!quote || char_is_printable(static_cast<unsigned char>(c))) {
            printer_put_char(printer, c);
        } else {
            char text[2] = {static_cast<char>(c), '\0'};
            printer_put_escaped(printer, text, 1);
        }
        break;
    }
    case 's': {
        const char *text = va_arg(*args, const char *);
        if (quote)
            printer_put_escaped(printer, text, -1);
        else
            printer_put_string(printer, text);
        break;
    }
    case '.': {
        // The precision comes from the directive or, with '*', from an int argument; a negative
        // precision prints the whole string. For example, %.3s of "abcdef" writes "abc".
        int precision;
        p++;
        if (*p == '*') {
            // Advancing the number past the precision's slot keeps pp_format's loop from rendering
            // the same slot twice.
            ORV_ASSERT_IN(slots[*number + 1] == slot, "pp_format");
            ++*number;
            precision = va_arg(*args, int);
        } else {
            precision = static_cast<int>(std::strtol(p, nullptr, 10));
        }
        const char *text = va_arg(*args, const char *);
        size_t length =
            precision < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(precision));
        printer_append_range(printer, text, text + length);
        break;
    }
    case 'p':
        put_number(printer, "%p", va_arg(*args, void *));
        break;
    case 'f':
        put_number(printer, "%f", va_arg(*args, double));
        break;
    case 'r':
        // %r starts the named colour; a later %R in the format ends it.
        mark_here(printer, MARK_COLOR_START, va_arg(*args, const char *));
        break;
    case 'Z': {
        // %Z prints COUNT ints from an array, separated by commas: {1, 2, 3} gives "1, 2, 3".
        const int *values = va_arg(*args, const int *);
        unsigned count = va_arg(*args, unsigned);
        for (unsigned i = 0; i < count; i++) {
            put_number(printer, "%i", values[i]);
            if (i + 1 < count)
                printer_put_string(printer, ", ");
        }
        break;
    }
    case '@': {
        const int *event = va_arg(*args, const int *);
        // %@ takes a pointer to a zero-based event index and prints it one-based in the path
        // colour, so 0 appears as "(1)".
        ORV_ASSERT_IN(*event != -1, "one_based");
        mark_here(printer, MARK_COLOR_START, "path");
        put_number(printer, "(%i)", *event + 1);
        mark_here(printer, MARK_COLOR_END, nullptr);
        break;
    }
    case '{':
        // %{ begins a hyperlink; the %} in the format ends it.
        pp_begin_url(printer, va_arg(*args, const char *));
        break;
    default: {
        // Any other conversion goes to the printer's format_decoder, which may also change QUOTE.
        // If there is no decoder, or it does not handle the conversion, the assertion fails.
        bool known = printer->format_decoder != nullptr &&
                     printer->format_decoder(printer, message, p, long_count, wide, plus, hash,
                                             &quote, slot);
        ORV_ASSERT_IN(known, "pp_format");
        break;
    }
    }

    if (quote)
        printer_close_quote(printer);
    mark_here(printer, MARK_ARGUMENT_END, nullptr);
    // The rendered argument replaces the directive text in the slot.
    obstack_1grow(&printer->buffer->chunk_store, '\0');
    *slot = static_cast<const char *>(obstack_finish(&printer->buffer->chunk_store));
}

void pp_format(text_printer *printer, message_request *message)
{
    printer_buffer *buffer = printer->buffer;
    // The record lives in chunk_store, so freeing it in pp_discard_formatted_text also frees every
    // piece allocated after it.
    format_chunks *record =
        static_cast<format_chunks *>(obstack_alloc(&buffer->chunk_store, sizeof(format_chunks)));
    // Records are chained through previous, so a pp_format nested inside another leaves the outer
    // record in place.
    record->previous = buffer->chunks;
    record->marks = nullptr;
    record->mark_count = 0;
    record->part = 0;
    buffer->chunks = record;

    const char **slots[FORMAT_MAX_ARGUMENTS] = {};
    split_format(printer, message, record, slots);

    // Arguments are rendered into chunk_store with line prefixes and wrapping turned off. The
    // previous rule, wrap limit and line length are restored afterwards.
    buffer->current = &buffer->chunk_store;
    int saved_rule = printer->rule;
    int saved_wrap_limit = printer->wrap_limit;
    int saved_line_length = buffer->line_length;
    printer->rule = PREFIX_RULE_NEVER;
    printer->wrap_limit = 0;

    // Slots are visited in argument-number order, which is the order of the va_list; the loop
    // stops at the first unused number.
    for (int number = 0; number < FORMAT_MAX_ARGUMENTS && slots[number] != nullptr; number++)
        format_argument(printer, message, slots, &number);

    if (printer->postprocessor != nullptr)
        printer->postprocessor->handle(printer);

    buffer->current = &buffer->formatted_text;
    buffer->line_length = saved_line_length;
    printer->rule = saved_rule;
    printer->wrap_limit = saved_wrap_limit;
    // The prefix flag and indent are reset rather than restored.
    printer->emitted_prefix = false;
    printer->indent = 0;
}

void pp_output_formatted_text(text_printer *printer)
{
    printer_buffer *buffer = printer->buffer;
    // Can be used only after pp_format has finished and output has moved back to formatted_text.
    ORV_ASSERT_IN(buffer->current == &buffer->formatted_text, "pp_output_formatted_text");
    printer_put_formatted(printer, pp_formatted_text(printer));
    pp_discard_formatted_text(printer);
}

formatted_text pp_formatted_text(const text_printer *printer)
{
    const format_chunks *record = printer->buffer->chunks;
    // The parts and marks point into the current record and stay valid only until
    // pp_discard_formatted_text.
    return formatted_text{record->texts, record->marks, record->mark_count};
}

// A text grown by appending, malloc'd and NUL-ended.
struct grown_text {
    char *data;
    size_t length;
    size_t size;
};

static void append_bytes(grown_text *out, const char *bytes, size_t count)
{
    // The capacity grows to twice what is needed, NUL included. Appending 10 bytes to an empty
    // text needs 11 bytes, so 22 are allocated.
    if (out->length + count + 1 > out->size) {
        out->size = 2 * (out->length + count + 1);
        out->data = static_cast<char *>(realloc_or_exit(out->data, out->size));
    }
    std::memcpy(out->data + out->length, bytes, count);
    out->length += count;
    out->data[out->length] = '\0';
}

static void append_text(grown_text *out, const char *text)
{
    append_bytes(out, text, std::strlen(text));
}

// What ends the start of a hyperlink ("\33]8;;" URL END) under PRINTER's
// setting, or null when links are not written.
static const char *url_start_end(const text_printer *printer)
{
    switch (printer->url_format) {
    case URL_FORMAT_NONE:
        return nullptr;
    case URL_FORMAT_ST:
        return "\33\\";
    case URL_FORMAT_BEL:
        return "\a";
    default:
        ORV_ASSERT_IN(false, "pp_begin_url");
    }
}

// The start of a hyperlink to URL under PRINTER's setting, appended to OUT.
static void append_url_start(grown_text *out, const text_printer *printer, const char *url)
{
    if (const char *end = url_start_end(printer)) {
        append_text(out, "\33]8;;");
        append_text(out, url);
        append_text(out, end);
    }
}

// The escape sequence of a colour or hyperlink MARK under PRINTER's settings,
// appended to OUT.
static void append_mark(grown_text *out, const text_printer *printer, const format_mark &mark)
{
    switch (mark.kind) {
    case MARK_COLOR_START:
        append_text(out,
                    color_start_sequence(printer->show_color, mark.name, std::strlen(mark.name)));
        return;
    case MARK_COLOR_END:
        append_text(out, color_end_sequence(printer->show_color));
        return;
    case MARK_URL_BEGIN:
        append_url_start(out, printer, mark.name);
        return;
    default:
        append_text(out, get_end_url_string(printer));
        return;
    }
}

// COUNT bytes of formatted text appended to OUT, escaped in an argument.
static void append_formatted_bytes(grown_text *out, const char *bytes, size_t count,
                                   bool in_argument)
{
    // Only text inside an argument is passed through escape_terminal_controls; literal text and
    // mark sequences are copied as they are.
    if (!in_argument) {
        append_bytes(out, bytes, count);
        return;
    }
    char *escaped = escape_terminal_controls(bytes, count);
    append_text(out, escaped);
    std::free(escaped);
}

void printer_put_formatted(text_printer *printer, const formatted_text &text)
{
    bool in_argument = false;
    for (unsigned i = 0; text.parts[i] != nullptr; i++) {
        const char *part = text.parts[i];
        grown_text out{nullptr, 0, 0};
        size_t done = 0;
        bool marked = false;
        // Piece I's marks split it at their offsets. Argument marks only switch escaping on or
        // off, while colour and hyperlink marks become escape sequences. Marks of one piece are
        // stored in the order they were grown, which is offset order.
        for (unsigned m = 0; m < text.mark_count; m++) {
            const format_mark &mark = text.marks[m];
            if (mark.part != i)
                continue;
            marked = true;
            append_formatted_bytes(&out, part + done, mark.offset - done, in_argument);
            done = mark.offset;
            if (mark.kind == MARK_ARGUMENT_START || mark.kind == MARK_ARGUMENT_END)
                in_argument = mark.kind == MARK_ARGUMENT_START;
            else
                append_mark(&out, printer, mark);
        }
        // A piece with no marks, outside an argument, is written directly without building a copy.
        if (!marked && !in_argument) {
            printer_put_string(printer, part);
            continue;
        }
        // The rest of the piece after the last mark is added, then the assembled text is written
        // and freed.
        append_formatted_bytes(&out, part + done, std::strlen(part + done), in_argument);
        printer_put_string(printer, out.data);
        std::free(out.data);
    }
}

formatted_text *copy_formatted_text(const formatted_text &text)
{
    // Flattens all pieces into one string inside a single malloc'd block, so one free releases the
    // record, its marks, the text and the names together.
    size_t text_length = 0;
    size_t names_length = 0;
    for (unsigned i = 0; text.parts[i] != nullptr; i++)
        text_length += std::strlen(text.parts[i]);
    for (unsigned m = 0; m < text.mark_count; m++)
        if (text.marks[m].name != nullptr)
            names_length += std::strlen(text.marks[m].name) + 1;
    // One block: the record, its two piece pointers, the marks, the text and
    // the names.
    size_t head = sizeof(formatted_text) + 2 * sizeof(const char *);
    size_t marks_size = text.mark_count * sizeof(format_mark);
    char *block =
        static_cast<char *>(malloc_or_exit(head + marks_size + text_length + 1 + names_length));
    formatted_text *copy = reinterpret_cast<formatted_text *>(block);
    const char **parts = reinterpret_cast<const char **>(block + sizeof(formatted_text));
    format_mark *marks = reinterpret_cast<format_mark *>(block + head);
    char *joined = block + head + marks_size;
    char *names = joined + text_length + 1;

    // The marks go in the order of the pieces (arguments are formatted in
    // their number's order), each moved by the length of the pieces before
    // its own.
    char *end = joined;
    unsigned count = 0;
    for (unsigned i = 0; text.parts[i] != nullptr; i++) {
        for (unsigned m = 0; m < text.mark_count; m++) {
            if (text.marks[m].part != i)
                continue;
            format_mark &mark = marks[count++];
            mark = text.marks[m];
            mark.part = 0;
            // Offsets are rebased onto the joined text. A mark at offset 2 of piece 1, after a
            // 5-byte piece 0, becomes offset 7 of piece 0.
            mark.offset += static_cast<size_t>(end - joined);
            // Names are copied into the block, so the copy does not depend on the original's
            // strings.
            if (mark.name != nullptr) {
                size_t size = std::strlen(mark.name) + 1;
                std::memcpy(names, mark.name, size);
                mark.name = names;
                names += size;
            }
        }
        size_t size = std::strlen(text.parts[i]);
        std::memcpy(end, text.parts[i], size);
        end += size;
    }
    *end = '\0';
    parts[0] = joined;
    parts[1] = nullptr;
    *copy = formatted_text{parts, marks, count};
    return copy;
}

void pp_discard_formatted_text(text_printer *printer)
{
    printer_buffer *buffer = printer->buffer;
    format_chunks *record = buffer->chunks;
    // Pops the record. The marks were allocated separately and need free; obstack_free releases
    // the record and everything grown after it in chunk_store.
    buffer->chunks = record->previous;
    std::free(record->marks);
    obstack_free(&buffer->chunk_store, record);
}

char *pp_take_partial_argument(text_printer *printer)
{
    // Outside pp_format there is no argument being built, so nothing is taken.
    if (!formatting(printer))
        return nullptr;
    char *text = strdup_or_exit(printer_text(printer));
    printer_clear_text(printer);
    return text;
}

char *join_formatted_parts(const char *const *parts)
{
    // Concatenates a null-ended array of pieces into one malloc'd string.
    size_t length = 0;
    for (int i = 0; parts[i] != nullptr; i++)
        length += std::strlen(parts[i]);
    char *text = static_cast<char *>(malloc_or_exit(length + 1));
    char *end = text;
    for (int i = 0; parts[i] != nullptr; i++) {
        size_t size = std::strlen(parts[i]);
        std::memcpy(end, parts[i], size);
        end += size;
    }
    *end = '\0';
    return text;
}

void printer_format_plain(text_printer *printer, message_request *message)
{
    int saved_rule = printer->rule;
    int saved_wrap_limit = printer->wrap_limit;
    // The rule and wrap limit are turned off for the output step as well, so the text is written
    // without line prefixes or wrapping; both are restored afterwards.
    printer->rule = PREFIX_RULE_NEVER;
    printer->wrap_limit = 0;
    pp_format(printer, message);
    pp_output_formatted_text(printer);
    printer->rule = saved_rule;
    printer->wrap_limit = saved_wrap_limit;
}

void printer_printf(text_printer *printer, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // errno is captured before any formatting runs, so %m reports the error that was current at
    // the call.
    message_request message = {format, &arguments, errno, nullptr, nullptr};
    pp_format(printer, &message);
    pp_output_formatted_text(printer);
    va_end(arguments);
}

void printer_put_verbatim(text_printer *printer, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    message_request message = {format, &arguments, errno, nullptr, nullptr};
    printer_format_plain(printer, &message);
    va_end(arguments);
}

void pp_begin_url(text_printer *printer, const char *url)
{
    // Inside pp_format the link becomes a mark that printer_put_formatted writes later; outside
    // pp_format it is written at once.
    if (formatting(printer)) {
        mark_here(printer, MARK_URL_BEGIN, url);
        return;
    }
    if (const char *end = url_start_end(printer)) {
        printer_put_string(printer, "\33]8;;");
        printer_put_string(printer, url);
        printer_put_string(printer, end);
    }
}

const char *get_end_url_string(const text_printer *printer)
{
    switch (printer->url_format) {
    case URL_FORMAT_NONE:
        return "";
    case URL_FORMAT_ST:
        return "\33]8;;\33\\";
    case URL_FORMAT_BEL:
        return "\33]8;;\a";
    default:
        ORV_ASSERT_IN(false, "get_end_url_string");
    }
}

void printer_end_url(text_printer *printer)
{
    // With URL_FORMAT_NONE nothing is written, which matches the empty end string.
    if (formatting(printer))
        mark_here(printer, MARK_URL_END, nullptr);
    else if (printer->url_format != URL_FORMAT_NONE)
        printer_put_string(printer, get_end_url_string(printer));
}

void printer_open_quote(text_printer *printer)
{
    // The colour starts after the opening quote and ends before the closing quote, so the quote
    // characters stay uncoloured.
    printer_put_string(printer, formatter_locale.opening_quote);
    if (formatting(printer))
        mark_here(printer, MARK_COLOR_START, "quote");
    else
        printer_put_string(printer, color_start_sequence(printer->show_color, "quote", 5));
}

void printer_close_quote(text_printer *printer)
{
    if (formatting(printer))
        mark_here(printer, MARK_COLOR_END, nullptr);
    else
        printer_put_string(printer, color_end_sequence(printer->show_color));
    printer_put_string(printer, formatter_locale.closing_quote);
}

void init_message_translation()
{
    // Takes the locale from the environment, binds the message catalogue, then loads the
    // translated quote characters.
    std::setlocale(LC_ALL, "");
    bind_message_catalogue("orv");
    textdomain("orv");
    formatter_locale.opening_quote = gettext("`");
    formatter_locale.closing_quote = gettext("'");
    // If the catalogue leaves both ASCII defaults untranslated, the grave accent is replaced so
    // both quotes are apostrophes.
    if (std::strcmp(formatter_locale.opening_quote, "`") == 0 &&
        std::strcmp(formatter_locale.closing_quote, "'") == 0)
        formatter_locale.opening_quote = "'";
}

const char *locale_safe_identifier(const char *identifier)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(identifier);
    size_t length = std::strlen(identifier);
    bool all_single = true;
    bool escape_bytes = false;
    for (size_t i = 0; i < length;) {
        uint32_t code_point;
        int n = decode_utf8_char(bytes + i, length - i, &code_point);
        // An undecodable sequence, or a C0 or C1 control code point, makes the whole identifier
        // escaped byte by byte.
        if (n == 0 || code_point < 32 || (code_point >= 127 && code_point <= 159)) {
            escape_bytes = true;
            break;
        }
        if (n > 1)
            all_single = false;
        i += static_cast<size_t>(n);
    }

    if (escape_bytes) {
        // Memory comes from the allocator in formatter_locale. Each non-printable-ASCII byte
        // becomes a backslash and three octal digits, so a tab becomes \011; four bytes per input
        // byte is enough.
        char *result = static_cast<char *>(formatter_locale.id_alloc(4 * length + 1));
        char *out = result;
        for (size_t i = 0; i < length; i++) {
            if (bytes[i] >= 32 && bytes[i] <= 126)
                *out++ = static_cast<char>(bytes[i]);
            else
                out += std::sprintf(out, "\\%03o", bytes[i]);
        }
        *out = '\0';
        return result;
    }
    // A pure ASCII identifier, or any identifier in a UTF-8 locale, is returned as it is, without
    // allocating.
    if (all_single || formatter_locale.utf8)
        return identifier;

    // Otherwise each multibyte character becomes \U followed by eight hex digits, so U+00E9 is
    // written as \U000000e9. Ten output bytes per input byte is enough, and ASCII bytes are copied
    // as they are.
    char *result = static_cast<char *>(formatter_locale.id_alloc(10 * length + 1));
    char *out = result;
    for (size_t i = 0; i < length;) {
        uint32_t code_point;
        int n = decode_utf8_char(bytes + i, length - i, &code_point);
        if (n == 1)
            *out++ = static_cast<char>(bytes[i]);
        else
            out += std::sprintf(out, "\\U%08x", code_point);
        i += static_cast<size_t>(n);
    }
    *out = '\0';
    return result;
}

size_t message_display_width(const char *text)
{
    // The width is the byte count, so a multibyte character counts as several columns.
    return std::strlen(text);
}

char *spaces_as_wide_as(const char *text)
{
    // Uses the same byte-count width and returns it as a malloc'd string of spaces.
    size_t width = std::strlen(text);
    char *result = static_cast<char *>(malloc_or_exit(width + 1));
    std::memset(result, ' ', width);
    result[width] = '\0';
    return result;
}

}  // namespace orv
