// The value of an #if operand: a 128-bit two's-complement number high:low
// of which the low `precision` bits of the reader's settings count.
#pragma once

#include <cstdint>

namespace orv {

struct pp_number {
    uint64_t high;
    uint64_t low;
    bool is_unsigned;
    bool overflow;  // the last operation overflowed
};

// Clears every bit at or above PRECISION.
pp_number cpp_number_trim(pp_number number, unsigned precision);
// True when bit PRECISION - 1 is clear.
bool cpp_number_positive(pp_number number, unsigned precision);

}  // namespace orv
