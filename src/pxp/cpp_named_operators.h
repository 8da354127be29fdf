// The C++ alternative operator names ("and", "bitor", ...) and the
// punctuator each stands for.
#pragma once

#include <cstdint>

#include "pxp/cpp_token.h"

namespace orv {

struct named_operator {
    const char *name;
    uint16_t length;
    token_kind kind;
};

extern const named_operator named_operator_table[11];

// The name that spells KIND, or null when no named operator does.
const char *cpp_named_operator_name(token_kind kind);

}  // namespace orv
