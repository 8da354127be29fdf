// Preprocessing numbers: classifying a NUMBER token (integer or floating,
// radix, width and kind suffixes, user-defined suffix) with the
// diagnostics each language requires, the value of an integer, and the
// mapping between literal kinds with and without a user-defined suffix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/cpp_number.h"
#include "pxp/cpp_token.h"

namespace orv {

struct cpp_session;

// The classification word; 0 is an invalid number.
enum : uint32_t {
    CPP_N_CATEGORY = 0x000F,
    CPP_N_INVALID = 0x0000,
    CPP_N_INTEGER = 0x0001,
    CPP_N_FLOATING = 0x0002,

    CPP_N_WIDTH = 0x00F0,
    CPP_N_SMALL = 0x0010,   // no suffix, "f", "h"
    CPP_N_MEDIUM = 0x0020,  // "l", "d"
    CPP_N_LARGE = 0x0040,   // "ll", "L" on a floating constant

    CPP_N_RADIX = 0x0F00,
    CPP_N_DECIMAL = 0x0100,
    CPP_N_HEX = 0x0200,
    CPP_N_OCTAL = 0x0400,
    CPP_N_BINARY = 0x0800,

    CPP_N_UNSIGNED = 0x1000,
    CPP_N_IMAGINARY = 0x2000,
    CPP_N_DFLOAT = 0x4000,
    CPP_N_DEFAULT = 0x8000,  // no type suffix on a floating constant

    CPP_N_WIDTH_MD = 0xF0000,
    CPP_N_MD_W = 0x10000,
    CPP_N_MD_Q = 0x20000,

    CPP_N_FRACT = 0x100000,
    CPP_N_ACCUM = 0x200000,
    CPP_N_FLOATN = 0x400000,
    CPP_N_FLOATNX = 0x800000,
    CPP_N_USERDEF = 0x1000000,
};
constexpr unsigned CPP_FLOATN_SHIFT = 24;

// Classifies a NUMBER token reported at LOCATION. With a user-defined
// suffix, *SUFFIX (when given) points at its start; otherwise it is null.
uint32_t cpp_categorize_number(cpp_session *reader, const lexed_token *token,
                               const unsigned char **suffix, location_t location);
// The value of an integer classified as TYPE, at the reader's precision.
pp_number cpp_integer_value(cpp_session *reader, const lexed_token *token, uint32_t type);

// The suffix part of a classification, or 0 for an invalid suffix.
uint32_t cpp_float_suffix_kind(cpp_session *reader, const unsigned char *text, size_t length);
uint32_t cpp_int_suffix_kind(cpp_session *reader, const unsigned char *text, size_t length);

token_kind userdef_string_base_kind(token_kind kind);
token_kind userdef_string_kind(token_kind kind);
token_kind userdef_char_base_kind(token_kind kind);
token_kind userdef_char_kind(token_kind kind);
bool is_userdef_string_kind(token_kind kind);
bool is_userdef_char_kind(token_kind kind);
// The suffix after the last quote of a string or character literal's
// spelling (the end when there is no quote, the start of an empty text).
const unsigned char *cpp_userdef_suffix(const unsigned char *text);

}  // namespace orv
