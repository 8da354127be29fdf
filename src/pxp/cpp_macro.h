// A macro definition (or an assertion answer, or a traditional-mode
// definition kept as text). Ordinary replacement lists are stored inline
// behind the record; a parameter in the list is a TOKEN_MACRO_ARG token.
#pragma once

#include <cstdint>

#include "pxp/cpp_token.h"

namespace orv {

enum : uint8_t {
    MACRO_ORDINARY = 0,
    MACRO_ASSERTION = 1,
    MACRO_TRADITIONAL = 2,
};

struct macro_record {
    union {
        ident_node **params;  // one per parameter; __VA_ARGS__ for a bare "..."
        macro_record *next;   // MACRO_ASSERTION: the next answer
    } params;
    location_t line;  // of the defining directive
    uint32_t count;   // replacement tokens, or the text length (traditional)
    uint16_t param_count;
    uint8_t lazy;      // non-zero: the client still has to materialise it
    uint8_t kind : 2;  // MACRO_ORDINARY ...
    uint8_t function_like : 1;
    uint8_t variadic : 1;
    uint8_t system_header : 1;
    uint8_t used : 1;
    // Extra "##" tokens after a "##" were moved to the end of the list.
    uint8_t extra_tokens : 1;
    union {
        lexed_token tokens[1];      // MACRO_ORDINARY, MACRO_ASSERTION: count tokens
        const unsigned char *text;  // MACRO_TRADITIONAL
    } replacement;
};

}  // namespace orv
