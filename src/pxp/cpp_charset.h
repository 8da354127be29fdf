// Character-set conversion. The reader works in UTF-8; literals are turned
// into the execution character sets through five converters per reader
// (narrow, UTF-8, UTF-16, UTF-32, wide), input files into UTF-8. Pairs of
// UTF-8 with UTF-16 or UTF-32 have their own converters, equal names copy,
// everything else goes through the C library's iconv.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/held_blocks.h"

namespace orv {

struct cpp_session;

// A growing output buffer (malloc'd text, owned by whoever set it up, and
// held by HELD when that is given).
struct conversion_buffer {
    unsigned char *text;
    size_t allocated;
    size_t length;  // bytes written, at most allocated
    held_blocks *held;
};

// Makes OUT's text ALLOCATED bytes long, keeping what it holds.
void resize_conversion_buffer(conversion_buffer *out, size_t allocated);

// Appends the converted input; false with errno EILSEQ (invalid input),
// EINVAL (input ends inside a character) or an iconv error. Partial output
// stays in the buffer.
using convert_fn = bool (*)(intptr_t descriptor, const unsigned char *input, size_t length,
                            conversion_buffer *output);

struct charset_converter {
    convert_fn convert;
    // The iconv descriptor, 0 (little-endian) or 1 (big-endian) for the
    // built-in converters, -1 for copying.
    intptr_t descriptor;
    int width;  // bits of one code unit of the target set; -1 until set up
};

enum : int {
    CPP_CONVERTER_NARROW,
    CPP_CONVERTER_UTF8,
    CPP_CONVERTER_CHAR16,
    CPP_CONVERTER_CHAR32,
    CPP_CONVERTER_WIDE,
    CPP_CONVERTER_COUNT
};

bool convert_by_copy(intptr_t, const unsigned char *input, size_t length, conversion_buffer *out);
bool convert_via_iconv(intptr_t descriptor, const unsigned char *input, size_t length,
                       conversion_buffer *out);
bool utf8_text_to_utf16(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out);
bool utf8_text_to_utf32(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out);
bool utf16_text_to_utf8(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out);
bool utf32_text_to_utf8(intptr_t big_endian, const unsigned char *input, size_t length,
                        conversion_buffer *out);

// One UTF-8 character at *input (fewer than LEFT bytes); advances past it.
// 0, or EILSEQ / EINVAL with *input unmoved.
int utf8_decode_char(const unsigned char **input, size_t *left, uint32_t *code_point);
// Writes CODE_POINT as 1 to 6 bytes at *output (ROOM bytes free) and
// advances; 0, or E2BIG when it does not fit (or is above 0x7FFFFFFF).
int utf8_encode_char(uint32_t code_point, unsigned char **output, size_t *room);

// Names compare without regard to case. A pair nothing supports reports an
// error and copies.
charset_converter cpp_open_converter(cpp_session *reader, const char *to, const char *from);
void cpp_release_charsets(cpp_session *reader);
charset_converter cpp_converter_for_kind(cpp_session *reader, token_kind kind);
// The basic source character C in the narrow execution set, or 0 after an
// internal error.
unsigned cpp_host_char_to_target(cpp_session *reader, unsigned c);
// Converts the file text in INPUT (malloc'd, ALLOCATED bytes, LENGTH used;
// taken over) into UTF-8 followed by a terminator and 16 zero bytes. Returns
// the first byte to lex (a byte-order mark skipped); *BUFFER_START is the
// block to free and *OUT_LENGTH the length from the returned byte.
const unsigned char *cpp_convert_file_to_utf8(cpp_session *reader, const char *input_charset,
                                              unsigned char *input, size_t allocated, size_t length,
                                              unsigned char **buffer_start, size_t *out_length);
const char *cpp_default_input_charset();

}  // namespace orv
