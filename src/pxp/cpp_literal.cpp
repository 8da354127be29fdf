// String and character literals: prefixes, raw strings, escapes, character
// constant values and per-byte source ranges.

#include "pxp/cpp_literal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_ucn.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// The low WIDTH bits set, e.g. 0xFF for 8; a width of 32 or more gives all ones, because shifting
// the 32-bit value by 32 would be undefined.
static cpp_char_value width_mask(int width)
{
    return width >= 32 ? ~cpp_char_value(0) : (cpp_char_value(1) << width) - 1;
}

// The new size is the current allocation plus MORE, not the used length plus MORE.
static void grow_buffer(conversion_buffer *buffer, size_t more)
{
    resize_conversion_buffer(buffer, buffer->allocated + more);
}

// A converter as wide as a char takes the value as one byte; a wider one splits it into width /
// char_precision units. For example, with width 32 and 8-bit chars, 0x12345678 is stored as 78 56
// 34 12 little-endian or 12 34 56 78 big-endian.
void store_escape_value(cpp_session *reader, cpp_char_value value, conversion_buffer *buffer,
                        const charset_converter &converter)
{
    const cpp_settings &s = reader->settings;
    unsigned width = unsigned(converter.width);
    unsigned char_width = s.char_precision;
    if (width == char_width) {
        if (buffer->length == buffer->allocated)
            grow_buffer(buffer, 256);
        buffer->text[buffer->length++] = static_cast<unsigned char>(value);
        return;
    }
    // The units of the value, least significant first, stored in the
    // target's byte order.
    size_t units = width / char_width;
    // One growth of 256 bytes is enough for any unit count up to 256.
    if (buffer->length + units > buffer->allocated)
        grow_buffer(buffer, 256);
    // REST is 64 bits wide, so shifting it right by a whole char width is always defined.
    uint64_t rest = value;
    for (size_t i = 0; i < units; i++) {
        unsigned char unit = static_cast<unsigned char>(rest & width_mask(int(char_width)));
        rest >>= char_width;
        buffer->text[buffer->length + (s.big_endian ? units - i - 1 : i)] = unit;
    }
    buffer->length += units;
}

// The state of one interpretation: the output, the converter, and with
// ranges the walker of the current string and the span list.
struct literal_state {
    cpp_session *reader;
    conversion_buffer buffer;
    charset_converter converter;
    // Points at the walker of the string being read and is switched for each string; null when no
    // ranges are gathered.
    string_location_walker *walker;
    // Null unless ranges are being gathered; every helper checks it before recording.
    substring_span_list *ranges;
};

// Records the same SPAN COUNT times, once per output byte made from one source construct. For
// example, a UCN that encodes to three UTF-8 bytes gives three copies of its escape's span.
static void add_spans(literal_state *st, location_span span, size_t count)
{
    if (st->ranges != nullptr)
        for (size_t i = 0; i < count; i++)
            span_list_add(st->ranges, span);
}

// One span per byte, each from the walker.
static void add_byte_spans(literal_state *st, size_t count)
{
    // Used for runs copied unchanged, where each source byte gives exactly one output byte and so
    // takes the walker's next span.
    if (st->ranges != nullptr)
        for (size_t i = 0; i < count; i++)
            span_list_add(st->ranges, string_walker_next(st->walker));
}

// Moves past prefix letters, quotes and raw-string delimiters, which produce no output byte.
static void skip_walker(literal_state *st, size_t count)
{
    if (st->walker != nullptr)
        for (size_t i = 0; i < count; i++)
            string_walker_next(st->walker);
}

// Any number of hex digits is taken. OVERFLOW collects the top nibble before each shift, so a
// value that needs more than 32 bits is still caught. For example, in \x123456789 the ninth digit
// finds 0x12345678 with its top nibble set.
static const unsigned char *convert_hex(literal_state *st, const unsigned char *from,
                                        const unsigned char *limit, location_span *span)
{
    cpp_session *reader = st->reader;
    if (reader->settings.warn_traditional)
        cpp_report_warning(reader, CPP_W_TRADITIONAL,
                           "the meaning of '\\x' is different in traditional C");
    // FROM points at the 'x' on entry.
    from++;  // the 'x'
    cpp_char_value value = 0, overflow = 0;
    bool digits = false;
    for (; from < limit && char_is_hex_digit(*from); from++) {
        overflow |= value & 0xF0000000;
        value = (value << 4) | hex_digit_value_table[*from];
        digits = true;
        // Each digit stretches the escape's span, so it runs from the backslash to the last digit.
        if (st->walker != nullptr)
            span->finish = string_walker_next(st->walker).finish;
    }
    // With no digits nothing is stored and no span is recorded; scanning resumes at the byte after
    // the 'x'.
    if (!digits) {
        cpp_report(reader, CPP_DL_ERROR, "\\x used with no following hex digits");
        return from;
    }
    cpp_char_value mask = width_mask(st->converter.width);
    // An out-of-range value is masked to the converter's width: with an 8-bit converter, \x100 is
    // reported and stored as 0.
    if (overflow != 0 || (value & ~mask) != 0) {
        cpp_report(reader, CPP_DL_PEDWARN, "hex escape sequence out of range");
        value &= mask;
    }
    store_escape_value(reader, value, &st->buffer, st->converter);
    add_spans(st, *span, 1);
    return from;
}

// At most three octal digits are read, e.g. \101 gives 65.
static const unsigned char *convert_oct(literal_state *st, const unsigned char *from,
                                        const unsigned char *limit, location_span *span)
{
    cpp_char_value value = 0;
    for (int count = 0; count < 3 && from < limit && *from >= '0' && *from <= '7'; count++) {
        value = (value << 3) + (*from++ - '0');
        // The first digit is the escape's letter, whose span convert_escape already took, so only
        // the second and third digits advance the walker.
        if (st->walker != nullptr && count != 0)
            span->finish = string_walker_next(st->walker).finish;
    }
    // With an 8-bit converter, \777 (511) is reported and stored as 0xFF.
    cpp_char_value mask = width_mask(st->converter.width);
    if ((value & ~mask) != 0) {
        cpp_report(st->reader, CPP_DL_PEDWARN, "octal escape sequence out of range");
        value &= mask;
    }
    store_escape_value(st->reader, value, &st->buffer, st->converter);
    add_spans(st, *span, 1);
    return from;
}

// _cpp_valid_ucn checks the hex digits, advances FROM past them and extends SPAN. The code point
// is encoded to UTF-8 and then sent through the execution converter.
static const unsigned char *convert_ucn(literal_state *st, const unsigned char *from,
                                        const unsigned char *limit, location_span *span)
{
    cpp_session *reader = st->reader;
    from++;  // the 'u' or 'U'
    normalization_state state = {};
    uint32_t value;
    _cpp_valid_ucn(reader, &from, limit, UCN_IN_LITERAL, &state, &value, span, st->walker);
    unsigned char utf8[6];
    unsigned char *end = utf8;
    size_t room = sizeof utf8;
    // A failed UTF-8 encoding sets errno to E2BIG so that the errno report has a cause to give.
    if (utf8_encode_char(value, &end, &room) != 0) {
        errno = E2BIG;
        cpp_report_errno(reader, CPP_DL_ERROR, "converting UCN to source character set");
    } else if (!st->converter.convert(st->converter.descriptor, utf8, size_t(end - utf8),
                                      &st->buffer)) {
        cpp_report_errno(reader, CPP_DL_ERROR, "converting UCN to execution character set");
    } else {
        // One span per UTF-8 byte matches the output because ranges are only gathered with the
        // copying converter, which keeps byte counts unchanged.
        add_spans(st, *span, size_t(end - utf8));
    }
    return from;
}

// The escape whose letter is at FROM (the backslash before it already read).
static const unsigned char *convert_escape(literal_state *st, const unsigned char *from,
                                           const unsigned char *limit)
{
    cpp_session *reader = st->reader;
    const cpp_settings &s = reader->settings;
    // Covers the backslash and the letter; numeric escapes stretch it to their last digit.
    location_span span = {};
    if (st->walker != nullptr) {
        span = string_walker_next(st->walker);                // the backslash
        span.finish = string_walker_next(st->walker).finish;  // the letter
    }
    // C starts as the letter. Simple escapes replace it with their code, and the result goes
    // through the converter as one source byte.
    unsigned char c = *from;
    switch (c) {
    case 'u':
    case 'U':
        return convert_ucn(st, from, limit, &span);
    case 'x':
        return convert_hex(st, from, limit, &span);
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
        return convert_oct(st, from, limit, &span);
    // These four escapes stand for themselves.
    case '\\':
    case '\'':
    case '"':
    case '?':
        break;
    // \( \{ \[ and \% are taken as themselves unless pedantic, in which case they are reported as
    // unknown.
    case '(':
    case '{':
    case '[':
    case '%':
        if (s.pedantic)
            goto unknown;
        break;
    case 'a':
        if (s.warn_traditional)
            cpp_report_warning(reader, CPP_W_TRADITIONAL,
                               "the meaning of '\\a' is different in traditional C");
        c = 7;
        break;
    // These are the ASCII control codes: backspace 8, form feed 12, newline 10, carriage return
    // 13, tab 9 and vertical tab 11.
    case 'b':
        c = 8;
        break;
    case 'f':
        c = 12;
        break;
    case 'n':
        c = 10;
        break;
    case 'r':
        c = 13;
        break;
    case 't':
        c = 9;
        break;
    case 'v':
        c = 11;
        break;
    // \e and \E give ESC (27), reported only when pedantic.
    case 'e':
    case 'E':
        if (s.pedantic)
            cpp_report(reader, CPP_DL_PEDWARN, "non-ISO-standard escape sequence, '\\%c'", int(c));
        c = 27;
        break;
    default:
    unknown:
        // A printable letter is shown as itself; any other byte as three octal digits, e.g. byte 1
        // as \001. Either way the byte itself is kept as the value.
        if (char_is_printable(c) && c != ' ') {
            cpp_report(reader, CPP_DL_PEDWARN, "unknown escape sequence: '\\%c'", int(c));
        } else {
            char octal[8];
            snprintf(octal, sizeof octal, "%03o", unsigned(c));
            cpp_report(reader, CPP_DL_PEDWARN, "unknown escape sequence: '\\%s'", octal);
        }
        break;
    }
    // On success the whole escape gets one span. The result skips the letter whatever happens;
    // numeric escapes return their own position instead.
    if (!st->converter.convert(st->converter.descriptor, &c, 1, &st->buffer))
        cpp_report_errno(reader, CPP_DL_ERROR,
                         "converting escape sequence to execution character set");
    else
        add_spans(st, span, 1);
    return from + 1;
}

// Converts the run [FROM, TO) unchanged; false after reporting a failure.
static bool convert_run(literal_state *st, const unsigned char *from, const unsigned char *to)
{
    // An empty run records nothing and moves no walker.
    if (from == to)
        return true;
    // Spans are recorded before conversion; a failure abandons the whole interpretation anyway.
    add_byte_spans(st, size_t(to - from));
    if (st->converter.convert(st->converter.descriptor, from, size_t(to - from), &st->buffer))
        return true;
    cpp_report_errno(st->reader, CPP_DL_ERROR, "converting to execution character set");
    return false;
}

// The core of every interpretation: OUT null means ranges only.
static bool cpp_interpret_string_1(cpp_session *reader, const cpp_string *from, size_t count,
                                   cpp_string *out, token_kind kind,
                                   string_location_walker *walkers, substring_span_list *ranges)
{
    // Walkers and ranges must both be given or both be null.
    if ((walkers == nullptr) != (ranges == nullptr))
        report_failed_assertion(__FILE__, __LINE__, "cpp_interpret_string_1");
    // The converter depends on the literal's kind: narrow, wide, char16, char32 or UTF-8.
    literal_state st = {reader, {}, cpp_converter_for_kind(reader, kind), nullptr, ranges};
    // The reader holds the text while escapes and conversions report.
    st.buffer.held = &reader->held;
    // The first allocation is at least 256 bytes, or the first string's length if that is larger.
    resize_conversion_buffer(&st.buffer, from[0].length > 256 ? from[0].length : 256);

    // Adjacent literals are appended to one buffer in order, each using its own walker. Each
    // string's prefix (u, u8, L or U) is skipped; '8' only counts after 'u'.
    for (size_t i = 0; i < count; i++) {
        st.walker = walkers != nullptr ? &walkers[i] : nullptr;
        const unsigned char *p = from[i].text;
        const unsigned char *end = from[i].text + from[i].length;
        if (*p == 'u') {
            p++;
            if (*p == '8')
                p++;
        } else if (*p == 'L' || *p == 'U') {
            p++;
        }
        skip_walker(&st, size_t(p - from[i].text));

        // For R"xy(abc)xy", the delimiter is "xy" (length 2), the walker skips the five bytes
        // R"xy(, and END moves back over )xy" (delimiter plus 2) so that only abc is converted.
        if (*p == 'R') {
            // Raw strings with ranges require the copying converter.
            if (ranges != nullptr && st.converter.convert != convert_by_copy)
                report_failed_assertion(__FILE__, __LINE__, "cpp_interpret_string_1");
            const unsigned char *delimiter = p + 2;  // after R and the quote
            const unsigned char *open = delimiter;
            while (open < end && *open != '(')
                open++;
            size_t delimiter_length = size_t(open - delimiter);
            skip_walker(&st, size_t(open + 1 - p));
            // Without a '(' the body is empty.
            const unsigned char *body = open < end ? open + 1 : end;
            // A string too short to hold its closing part keeps END where it is.
            if (end - body >= ptrdiff_t(delimiter_length + 2))
                end -= delimiter_length + 2;
            if (!convert_run(&st, body, end)) {
                drop_held_block(reader->held, st.buffer.text);
                return false;
            }
            // This leaves the walker at the closing quote, as the quoted path below also does.
            skip_walker(&st, delimiter_length + 1);  // to the closing quote
            continue;
        }
        if (*p != '"' && *p != '\'') {
            // Only a stringified macro argument gets here, and only when
            // ranges are gathered.
            if (ranges == nullptr)
                report_failed_assertion(__FILE__, __LINE__, "cpp_interpret_string_1");
            cpp_report(reader, CPP_DL_ERROR, "missing open quote");
            drop_held_block(reader->held, st.buffer.text);
            return false;
        }
        // The opening quote is skipped in both the text and the walker; moving END back leaves the
        // closing quote out.
        p++;
        skip_walker(&st, 1);
        end--;  // the closing quote
        // The loop takes the longest run of bytes up to a backslash and converts it as one block,
        // then handles one escape, and repeats.
        while (p < end) {
            const unsigned char *run = p;
            while (p < end && *p != '\\')
                p++;
            if (!convert_run(&st, run, p)) {
                drop_held_block(reader->held, st.buffer.text);
                return false;
            }
            if (p < end)
                p = convert_escape(&st, p + 1, end);
        }
    }
    // The terminator is a zero code unit of the converter's width, so OUT's length counts it.
    store_escape_value(reader, 0, &st.buffer, st.converter);
    if (ranges != nullptr)
        span_list_add(ranges, string_walker_next(st.walker));
    // A call that only gathers ranges throws the converted text away.
    if (out == nullptr) {
        drop_held_block(reader->held, st.buffer.text);
        return true;
    }
    // The block is released from the reader's hold and shrunk to the exact length; the caller owns
    // it.
    out->text = static_cast<unsigned char *>(
        realloc_or_exit(unhold_block(reader->held, st.buffer.text), st.buffer.length));
    out->length = st.buffer.length;
    return true;
}

bool cpp_decode_string(cpp_session *reader, const cpp_string *from, size_t count, cpp_string *out,
                       token_kind kind)
{
    // Gathers no ranges.
    return cpp_interpret_string_1(reader, from, count, out, kind, nullptr, nullptr);
}

bool cpp_decode_string_untranslated(cpp_session *reader, const cpp_string *from, size_t count,
                                    cpp_string *out)
{
    // The narrow converter is replaced by a byte copy of char width for this call only. It is
    // restored after either outcome, since nothing returns in between.
    charset_converter &narrow = reader->converters[CPP_CONVERTER_NARROW];
    charset_converter saved = narrow;
    narrow = {convert_by_copy, -1, int(reader->settings.char_precision)};
    bool ok = cpp_interpret_string_1(reader, from, count, out, TOKEN_STRING, nullptr, nullptr);
    narrow = saved;
    return ok;
}

// Installed as the diagnostic hook while ranges are gathered; it emits nothing and returns true
// for every diagnostic.
static bool cpp_quiet_diagnostic_hook(cpp_session *, int, int, annotated_location *, const char *,
                                      va_list *)
{
    return true;
}

// Returns null on success, else a message. Spans match source bytes only when no conversion
// changes the byte count, so any other converter is refused up front.
const char *cpp_gather_string_ranges(cpp_session *reader, const cpp_string *from,
                                     string_location_walker *walkers, size_t count,
                                     substring_span_list *ranges, token_kind kind)
{
    if (cpp_converter_for_kind(reader, kind).convert != convert_by_copy)
        return "execution character set != source character set";
    auto saved = reader->hooks.diagnostic;
    reader->hooks.diagnostic = cpp_quiet_diagnostic_hook;
    bool ok = cpp_interpret_string_1(reader, from, count, nullptr, kind, walkers, ranges);
    // The caller's hook is restored whether or not interpretation failed.
    reader->hooks.diagnostic = saved;
    return ok ? nullptr : "cpp_interpret_string_1 failed";
}

// VALUE truncated to BITS, then sign-extended when signed and its top bit
// is set, else masked.
static cpp_char_value truncate_char_value(uint64_t value, unsigned bits, bool is_unsigned)
{
    // With 8 bits, 0xFF becomes 0xFFFFFFFF when signed and stays 0xFF when unsigned; 32 bits or
    // more are returned unchanged.
    cpp_char_value result = cpp_char_value(value);
    if (bits >= 32)
        return result;
    cpp_char_value mask = width_mask(int(bits));
    if (!is_unsigned && (result & (cpp_char_value(1) << (bits - 1))) != 0)
        return result | ~mask;
    return result & mask;
}

static cpp_char_value narrow_char_value(cpp_session *reader, const cpp_string &str, token_kind kind,
                                        unsigned *chars_seen, bool *is_unsigned)
{
    const cpp_settings &s = reader->settings;
    unsigned width = s.char_precision;
    // A u8 constant holds one char; others hold as many as fit in an int, e.g. 32 / 8 = 4.
    unsigned max_chars = kind == TOKEN_UTF8CHAR ? 1 : s.int_precision / width;
    cpp_char_value mask = width_mask(int(width));
    uint64_t result = 0;
    size_t count = str.length - 1;  // the terminator is not part of the value
    // The first char ends up most significant: bytes 0x61 and 0x62 give 0x6162.
    for (size_t i = 0; i < count; i++)
        result = (result << width) | (str.text[i] & mask);

    // The clamp only changes the reported count and the signedness. The value already holds every
    // char, and truncation keeps the last ones, e.g. the last four of five with a 32-bit int.
    if (count > max_chars) {
        count = max_chars;
        cpp_report(reader, kind == TOKEN_UTF8CHAR ? CPP_DL_ERROR : CPP_DL_WARNING,
                   "character constant too long for its type");
    } else if (count > 1 && s.warn_multichar) {
        cpp_report_warning(reader, CPP_W_MULTICHAR, "multi-character character constant");
    }
    // A multi-char constant is a signed int; a single u8 char is unsigned in C; any other single
    // char follows the char signedness setting.
    bool unsigned_result = count > 1                               ? false
                           : kind == TOKEN_UTF8CHAR && !s.cxx_mode ? true
                                                                   : s.unsigned_char;
    *chars_seen = unsigned(count);
    *is_unsigned = unsigned_result;
    return truncate_char_value(result, count > 1 ? s.int_precision : width, unsigned_result);
}

static cpp_char_value wide_char_value(cpp_session *reader, const cpp_string &str, token_kind kind,
                                      unsigned *chars_seen, bool *is_unsigned)
{
    const cpp_settings &s = reader->settings;
    unsigned width = unsigned(cpp_converter_for_kind(reader, kind).width);
    unsigned char_width = s.char_precision;
    // A 32-bit wide char with 8-bit chars takes 4 units.
    size_t units = width / char_width;
    // Text shorter than one whole character and its terminator (a wide
    // character set that could not be converted to, whose text is copied
    // as it is) has no last character to read.
    if (str.length < 2 * units) {
        *chars_seen = 0;
        *is_unsigned = false;
        return 0;
    }
    // Only the last character before the terminator counts.
    const unsigned char *last = str.text + str.length - 2 * units;
    uint64_t result = 0;
    for (size_t i = 0; i < units; i++) {
        // Units are read most significant first, whatever the target's byte order.
        unsigned char unit = s.big_endian ? last[i] : last[units - 1 - i];
        result = (result << char_width) | (unit & width_mask(int(char_width)));
    }
    // More than one character is an error for char16 and char32 constants in C++ and a warning
    // otherwise; the value is still the last character.
    if (str.length > 2 * units)
        cpp_report(reader,
                   s.cxx_mode && (kind == TOKEN_CHAR16 || kind == TOKEN_CHAR32) ? CPP_DL_ERROR
                                                                                : CPP_DL_WARNING,
                   "character constant too long for its type");
    // char16 and char32 constants are always unsigned; wide ones follow the wchar setting.
    bool unsigned_result = kind == TOKEN_CHAR16 || kind == TOKEN_CHAR32 || s.unsigned_wchar;
    *chars_seen = 1;
    *is_unsigned = unsigned_result;
    return truncate_char_value(result, width, unsigned_result);
}

cpp_char_value cpp_evaluate_char_literal(cpp_session *reader, const lexed_token *token,
                                         unsigned *chars_seen, bool *is_unsigned)
{
    token_kind kind = token->kind;
    bool narrow = kind == TOKEN_CHAR || kind == TOKEN_UTF8CHAR;
    cpp_string spelling = {token->value.literal.text, token->value.literal.length};
    // The quotes alone take 2 bytes; L, u or U adds 1 and u8 adds 2, so u8'' is 4 bytes long.
    size_t empty_length = 2 + (narrow ? 0 : 1) + (kind == TOKEN_UTF8CHAR ? 2 : 0);
    *chars_seen = 0;
    *is_unsigned = false;
    if (spelling.length == empty_length) {
        cpp_report(reader, CPP_DL_ERROR, "empty character constant");
        return 0;
    }
    cpp_string str;
    // A failed decode gives 0, with *CHARS_SEEN 0 and *IS_UNSIGNED false.
    if (!cpp_decode_string(reader, &spelling, 1, &str, kind))
        return 0;
    // Held while the value's warnings report.
    hold_block(reader->held, const_cast<unsigned char *>(str.text));
    cpp_char_value value = narrow ? narrow_char_value(reader, str, kind, chars_seen, is_unsigned)
                                  : wide_char_value(reader, str, kind, chars_seen, is_unsigned);
    drop_held_block(reader->held, const_cast<unsigned char *>(str.text));
    return value;
}

}  // namespace orv
