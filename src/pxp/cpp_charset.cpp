// Character-set conversion: the UTF-8 coding of single characters, the
// built-in UTF converters, copying, iconv, the reader's five converters and
// whole-file conversion of the input into UTF-8.

#include "pxp/cpp_charset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <strings.h>

#include "platform/mapped_files.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

// Lead bytes by sequence length 1-6: the first value that needs a longer
// sequence, the mark, and the payload mask.
static const unsigned char utf8_limits[6] = {0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
// Index n-1 describes sequences of n bytes. The lead mark's bits sit outside the payload mask, and
// the limits say where a value needs one more byte.
static const unsigned char utf8_marks[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
static const unsigned char utf8_payload_masks[6] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// The largest value each sequence length must exceed (shorter forms are
// overlong).
static const uint32_t utf8_overlong_limits[6] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};

// Finds the length by testing which mark the lead's non-payload bits match. Lead 0xC3 gives 0xC3 &
// ~0x1F = 0xC0, so 2 bytes; with continuation 0xA9 the value is (0x03 << 6) | 0x29 = 0xE9. A
// continuation byte or 0xFE/0xFF as lead matches no mark and gives EILSEQ.
int utf8_decode_char(const unsigned char **input, size_t *left, uint32_t *code_point)
{
    const unsigned char *p = *input;
    unsigned char lead = *p;
    if (lead < 0x80) {
        *code_point = lead;
        *input = p + 1;
        *left -= 1;
        return 0;
    }
    size_t n = 2;
    while (n <= 6 && (lead & ~utf8_payload_masks[n - 1]) != utf8_marks[n - 1])
        n++;
    if (n > 6)
        return EILSEQ;
    // A sequence cut short by the end of input gives EINVAL, and nothing is consumed.
    if (*left < n)
        return EINVAL;
    uint32_t c = lead & utf8_payload_masks[n - 1];
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return EILSEQ;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 decodes to 0, which is not above 0x7F), values past 31
    // bits and UTF-16 surrogates. On any error *input and *left are left unchanged.
    if (c <= utf8_overlong_limits[n - 1] || c > 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return EILSEQ;
    *code_point = c;
    *input = p + n;
    *left -= n;
    return 0;
}

// Builds the bytes backwards from the end of a local array, and checks ROOM only once the length
// is known, so nothing is written on E2BIG.
int utf8_encode_char(uint32_t c, unsigned char **output, size_t *room)
{
    unsigned char bytes[6];
    unsigned char *p = bytes + 6;
    size_t n = 0;
    if (c > 0x7FFFFFFF)
        return E2BIG;
    if (c < 0x80) {
        *--p = static_cast<unsigned char>(c);
        n = 1;
    } else {
        // Emits 6-bit continuation bytes until what is left fits the lead's payload. For 0x20AC:
        // 0xAC leaves 0x82, then 0x82 leaves 0x2, and 0x2 & 0xF0 is 0, so the lead is 0x2 | 0xE0 =
        // 0xE2, giving E2 82 AC.
        do {
            *--p = static_cast<unsigned char>((c & 0x3F) | 0x80);
            c >>= 6;
            n++;
        } while (c >= 0x3F || (c & utf8_limits[n]) != 0);
        *--p = static_cast<unsigned char>(c | utf8_marks[n]);
        n++;
    }
    if (*room < n)
        return E2BIG;
    memcpy(*output, p, n);
    *output += n;
    *room -= n;
    return 0;
}

// One character of a built-in converter: reads from *input (LEFT bytes),
// writes to *output (ROOM bytes); 0 or an errno value, with nothing
// consumed or written on failure.
using convert_one_fn = int (*)(bool big_endian, const unsigned char **input, size_t *left,
                               unsigned char **output, size_t *room);

// Big-endian takes p[0] as the most significant byte. The little-endian bytes 0x34 0x12 give
// 0x1234.
static uint32_t read_unit(const unsigned char *p, size_t size, bool big_endian)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; i++)
        value |= uint32_t(p[big_endian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    return value;
}

// The inverse of read_unit: the lowest byte goes to p[size-1] when big-endian, and to p[0]
// otherwise.
static void write_unit(unsigned char *p, uint32_t value, size_t size, bool big_endian)
{
    for (size_t i = 0; i < size; i++)
        p[big_endian ? size - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

static int one_utf32_to_utf8(bool big_endian, const unsigned char **input, size_t *left,
                             unsigned char **output, size_t *room)
{
    if (*left < 4)
        return EINVAL;
    uint32_t c = read_unit(*input, 4, big_endian);
    // Surrogates and values from 0x7FFFFFFF up are rejected before encoding. The input advances
    // only when encoding succeeded.
    if (c >= 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return EILSEQ;
    int result = utf8_encode_char(c, output, room);
    if (result == 0) {
        *input += 4;
        *left -= 4;
    }
    return result;
}

static int one_utf16_to_utf8(bool big_endian, const unsigned char **input, size_t *left,
                             unsigned char **output, size_t *room)
{
    if (*left < 2)
        return EINVAL;
    uint32_t c = read_unit(*input, 2, big_endian);
    size_t used = 2;
    // A low surrogate with no high surrogate before it is invalid. A high surrogate needs a low
    // one in the next two bytes.
    if (c >= 0xDC00 && c <= 0xDFFF)
        return EILSEQ;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (*left < 4)
            return EINVAL;
        uint32_t low = read_unit(*input + 2, 2, big_endian);
        if (low < 0xDC00 || low > 0xDFFF)
            return EILSEQ;
        // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
        c = (c - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
        used = 4;
    }
    int result = utf8_encode_char(c, output, room);
    if (result == 0) {
        *input += used;
        *left -= used;
    }
    return result;
}

static int one_utf8_to_utf16(bool big_endian, const unsigned char **input, size_t *left,
                             unsigned char **output, size_t *room)
{
    // The decoder has already advanced the input, so the start is saved and restored when the
    // character cannot be written. This keeps the rule that nothing is consumed on failure.
    const unsigned char *start = *input;
    size_t start_left = *left;
    uint32_t c;
    int result = utf8_decode_char(input, left, &c);
    if (result != 0)
        return result;
    size_t size = c <= 0xFFFF ? 2 : 4;
    if (c > 0x10FFFF || *room < size) {
        *input = start;
        *left = start_left;
        return c > 0x10FFFF ? EILSEQ : E2BIG;
    }
    if (size == 2) {
        write_unit(*output, c, 2, big_endian);
    } else {
        // 0x1F600 splits into 0xF600 / 0x400 = 0x3D and 0xF600 % 0x400 = 0x200, giving D83D DE00.
        write_unit(*output, (c - 0x10000) / 0x400 + 0xD800, 2, big_endian);
        write_unit(*output + 2, (c - 0x10000) % 0x400 + 0xDC00, 2, big_endian);
    }
    *output += size;
    *room -= size;
    return 0;
}

static int one_utf8_to_utf32(bool big_endian, const unsigned char **input, size_t *left,
                             unsigned char **output, size_t *room)
{
    const unsigned char *start = *input;
    size_t start_left = *left;
    uint32_t c;
    int result = utf8_decode_char(input, left, &c);
    if (result != 0)
        return result;
    if (*room < 4) {
        *input = start;
        *left = start_left;
        return E2BIG;
    }
    write_unit(*output, c, 4, big_endian);
    *output += 4;
    *room -= 4;
    return 0;
}

void resize_conversion_buffer(conversion_buffer *out, size_t allocated)
{
    out->allocated = allocated;
    // Resizes in the held store when the buffer has one, and with realloc otherwise.
    out->text = static_cast<unsigned char *>(out->held != nullptr
                                                 ? held_resize(*out->held, out->text, allocated)
                                                 : realloc_or_exit(out->text, allocated));
}

static void grow_conversion_buffer(conversion_buffer *out, size_t more)
{
    resize_conversion_buffer(out, out->allocated + more);
}

// The loop shared by the built-in converters: character by character,
// growing the output by 256 bytes whenever a character does not fit.
static bool convert_each(convert_one_fn one, bool big_endian, const unsigned char *input,
                         size_t left, conversion_buffer *out)
{
    while (left != 0) {
        unsigned char *output = out->text + out->length;
        size_t room = out->allocated - out->length;
        int result = one(big_endian, &input, &left, &output, &room);
        // The length is taken from the output pointer before any growth, because growing may move
        // the text.
        out->length = size_t(output - out->text);
        if (result == E2BIG) {
            // A character that does not fit consumed nothing, so the same character is retried
            // after growing.
            grow_conversion_buffer(out, 256);
        } else if (result != 0) {
            // On other errors the converted prefix stays in OUT, and errno carries the reason.
            errno = result;
            return false;
        }
    }
    return true;
}

bool utf8_text_to_utf16(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out)
{
    return convert_each(one_utf8_to_utf16, big_endian != 0, input, length, out);
}

bool utf8_text_to_utf32(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out)
{
    return convert_each(one_utf8_to_utf32, big_endian != 0, input, length, out);
}

bool utf16_text_to_utf8(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out)
{
    return convert_each(one_utf16_to_utf8, big_endian != 0, input, length, out);
}

bool utf32_text_to_utf8(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out)
{
    return convert_each(one_utf32_to_utf8, big_endian != 0, input, length, out);
}

bool convert_by_copy(intptr_t, const unsigned char *input, size_t length, conversion_buffer *out)
{
    // Grows to 5/4 of the space needed: 100 bytes into an empty buffer allocate 125.
    if (out->length + length > out->allocated) {
        size_t n = out->length + length;
        resize_conversion_buffer(out, n + n / 4);
    }
    if (length != 0)
        memcpy(out->text + out->length, input, length);
    out->length += length;
    return true;
}

bool convert_via_iconv(intptr_t descriptor, const unsigned char *input, size_t length,
                       conversion_buffer *out)
{
    iconv_t cd = reinterpret_cast<iconv_t>(descriptor);
    // Resets the descriptor's shift state, since one descriptor is reused for every conversion.
    if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == size_t(-1))
        return false;
    char *in = reinterpret_cast<char *>(const_cast<unsigned char *>(input));
    size_t in_left = length;
    for (;;) {
        char *output = reinterpret_cast<char *>(out->text + out->length);
        size_t room = out->allocated - out->length;
        size_t result = iconv(cd, &in, &in_left, &output, &room);
        // iconv moves the output pointer and lowers the room, so the length follows from what room
        // is left.
        out->length = out->allocated - room;
        if (in_left == 0)
            break;
        // Only running out of output room is retried, after growing. An invalid or incomplete
        // sequence fails, with the prefix kept.
        if (result == size_t(-1) && errno != E2BIG)
            return false;
        grow_conversion_buffer(out, 256);
    }
    // Flush the shift state, growing the output once when it does not fit.
    for (int attempt = 0;; attempt++) {
        char *output = reinterpret_cast<char *>(out->text + out->length);
        size_t room = out->allocated - out->length;
        size_t result = iconv(cd, nullptr, nullptr, &output, &room);
        out->length = out->allocated - room;
        if (result != size_t(-1))
            return true;
        // A second failure, or any error other than E2BIG, ends the flush with false.
        if (errno != E2BIG || attempt == 1)
            return false;
        grow_conversion_buffer(out, 256);
    }
}

struct builtin_converter {
    // "FROM/TO" charset names. For these converters the descriptor is the big-endian flag.
    const char *pair;
    convert_fn convert;
    intptr_t descriptor;
};

static const builtin_converter builtin_converter_table[] = {
    {"UTF-8/UTF-32LE", utf8_text_to_utf32, 0}, {"UTF-8/UTF-32BE", utf8_text_to_utf32, 1},
    {"UTF-8/UTF-16LE", utf8_text_to_utf16, 0}, {"UTF-8/UTF-16BE", utf8_text_to_utf16, 1},
    {"UTF-32LE/UTF-8", utf32_text_to_utf8, 0}, {"UTF-32BE/UTF-8", utf32_text_to_utf8, 1},
    {"UTF-16LE/UTF-8", utf16_text_to_utf8, 0}, {"UTF-16BE/UTF-8", utf16_text_to_utf8, 1},
};

charset_converter cpp_open_converter(cpp_session *reader, const char *to, const char *from)
{
    // Names equal without regard to case need no conversion and are copied.
    if (strcasecmp(to, from) == 0)
        return {convert_by_copy, -1, -1};
    size_t from_length = strlen(from);
    // A row matches when FROM is exactly the part before '/' and TO the part after it: "utf-16le"
    // to "utf-8" picks UTF-16LE/UTF-8 with descriptor 0.
    for (const builtin_converter &row : builtin_converter_table)
        if (strncasecmp(row.pair, from, from_length) == 0 && row.pair[from_length] == '/' &&
            strcasecmp(row.pair + from_length + 1, to) == 0)
            return {row.convert, row.descriptor, -1};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (errno == EINVAL)
            cpp_report(reader, CPP_DL_ERROR, "conversion from %s to %s not supported by iconv",
                       from, to);
        else
            cpp_report_errno(reader, CPP_DL_ERROR, "iconv_open");
        // An unsupported pair falls back to copying after the error, so reading goes on.
        return {convert_by_copy, -1, -1};
    }
    return {convert_via_iconv, reinterpret_cast<intptr_t>(cd), -1};
}

void cpp_setup_charsets(cpp_session *reader)
{
    const cpp_settings &s = reader->settings;
    // Precision 32 or more picks UTF-32, 16 or more UTF-16, both in the target's byte order, and
    // anything smaller picks UTF-8.
    const char *default_wide = s.wchar_precision >= 32   ? (s.big_endian ? "UTF-32BE" : "UTF-32LE")
                               : s.wchar_precision >= 16 ? (s.big_endian ? "UTF-16BE" : "UTF-16LE")
                                                         : "UTF-8";
    const char *narrow = s.narrow_charset != nullptr ? s.narrow_charset : "UTF-8";
    const char *wide = s.wide_charset != nullptr ? s.wide_charset : default_wide;
    charset_converter *c = reader->converters;
    // All five converters take UTF-8, the internal form, to a target form. Each width is the bits
    // in one unit of its target.
    c[CPP_CONVERTER_NARROW] = cpp_open_converter(reader, narrow, "UTF-8");
    c[CPP_CONVERTER_NARROW].width = int(s.char_precision);
    // Equal names, so this converter always copies.
    c[CPP_CONVERTER_UTF8] = cpp_open_converter(reader, "UTF-8", "UTF-8");
    c[CPP_CONVERTER_UTF8].width = int(s.char_precision);
    c[CPP_CONVERTER_CHAR16] =
        cpp_open_converter(reader, s.big_endian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    c[CPP_CONVERTER_CHAR16].width = 16;
    c[CPP_CONVERTER_CHAR32] =
        cpp_open_converter(reader, s.big_endian ? "UTF-32BE" : "UTF-32LE", "UTF-8");
    c[CPP_CONVERTER_CHAR32].width = 32;
    c[CPP_CONVERTER_WIDE] = cpp_open_converter(reader, wide, "UTF-8");
    c[CPP_CONVERTER_WIDE].width = int(s.wchar_precision);
}

void cpp_release_charsets(cpp_session *reader)
{
    // Only iconv converters hold a descriptor to close.
    for (charset_converter &c : reader->converters)
        if (c.convert == convert_via_iconv)
            iconv_close(reinterpret_cast<iconv_t>(c.descriptor));
}

charset_converter cpp_converter_for_kind(cpp_session *reader, token_kind kind)
{
    // Plain literals and any other kind use the narrow converter.
    switch (kind) {
    case TOKEN_WCHAR:
    case TOKEN_WSTRING:
        return reader->converters[CPP_CONVERTER_WIDE];
    case TOKEN_CHAR16:
    case TOKEN_STRING16:
        return reader->converters[CPP_CONVERTER_CHAR16];
    case TOKEN_CHAR32:
    case TOKEN_STRING32:
        return reader->converters[CPP_CONVERTER_CHAR32];
    case TOKEN_UTF8CHAR:
    case TOKEN_UTF8STRING:
        return reader->converters[CPP_CONVERTER_UTF8];
    default:
        return reader->converters[CPP_CONVERTER_NARROW];
    }
}

unsigned cpp_host_char_to_target(cpp_session *reader, unsigned c)
{
    // Only characters up to 0x7E are accepted. Larger ones are reported as an internal error and
    // give 0.
    if (c > 0x7E) {
        cpp_report(reader, CPP_DL_ICE, "character 0x%lx is not in the basic source character set\n",
                   static_cast<unsigned long>(c));
        return 0;
    }
    unsigned char byte = static_cast<unsigned char>(c);
    // Starts with one byte of output; the converter grows it when the result needs more.
    conversion_buffer out = {static_cast<unsigned char *>(malloc_or_exit(1)), 1, 0, nullptr};
    const charset_converter &narrow = reader->converters[CPP_CONVERTER_NARROW];
    unsigned result = 0;
    if (!narrow.convert(narrow.descriptor, &byte, 1, &out))
        cpp_report_errno(reader, CPP_DL_ICE, "converting to execution character set");
    else if (out.length != 1)
        cpp_report(reader, CPP_DL_ICE, "character 0x%lx is not unibyte in execution character set",
                   static_cast<unsigned long>(c));
    else
        result = out.text[0];
    free(out.text);
    return result;
}

const unsigned char *cpp_convert_file_to_utf8(cpp_session *reader, const char *input_charset,
                                              unsigned char *input, size_t allocated, size_t length,
                                              unsigned char **buffer_start, size_t *out_length)
{
    charset_converter input_cset = cpp_open_converter(reader, "UTF-8", input_charset);
    conversion_buffer out;
    // A copy converter reuses the input itself as output, with no copy. This covers a UTF-8 input
    // and a charset iconv cannot open.
    if (input_cset.convert == convert_by_copy) {
        out = {input, allocated, length, nullptr};
    } else {
        // At least 64 KiB, or the input's length when that is larger.
        out.allocated = length > 0x10000 ? length : 0x10000;
        out.text = static_cast<unsigned char *>(malloc_or_exit(out.allocated));
        out.length = 0;
        out.held = nullptr;
        // On failure the text converted so far is still used.
        if (!input_cset.convert(input_cset.descriptor, input, length, &out))
            cpp_report(reader, CPP_DL_ERROR, "failure to convert %s to %s",
                       reader->settings.input_charset, "UTF-8");
        // The input is unmapped when it was mapped, and freed otherwise.
        if (!moxit_unmap_file(input))
            free(input);
        if (input_cset.convert == convert_via_iconv)
            iconv_close(reinterpret_cast<iconv_t>(input_cset.descriptor));
    }
    // Keeps between 16 and 4096 bytes of slack. With more the allocation is trimmed, with less it
    // is grown, to exactly 16 spare bytes.
    if (out.allocated - out.length > 4096 || out.allocated - out.length < 16) {
        out.allocated = out.length + 16;
        out.text = static_cast<unsigned char *>(realloc_or_exit(out.text, out.allocated));
    }
    memset(out.text + out.length, 0, 16);
    // The byte after the text ends the last line: '\r' when the text ends in '\r', so "a\r" ends
    // "a\r\r", and '\n' otherwise, including for empty text.
    out.text[out.length] = out.length != 0 && out.text[out.length - 1] == '\r' ? '\r' : '\n';
    *buffer_start = out.text;
    *out_length = out.length;
    // A UTF-8 byte order mark is skipped. *buffer_start keeps the allocation's start for freeing,
    // while the returned text and length exclude the three bytes.
    if (out.length >= 3 && out.text[0] == 0xEF && out.text[1] == 0xBB && out.text[2] == 0xBF) {
        *out_length -= 3;
        return out.text + 3;
    }
    return out.text;
}

const char *cpp_default_input_charset()
{
    return "UTF-8";
}

}  // namespace orv
