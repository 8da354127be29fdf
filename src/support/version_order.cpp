#include "support/version_order.h"

#include <cstdint>

#include "support/chartab.h"

namespace orv {

// States of the scan, multiples of 4 so that a state plus the class of a byte
// indexes the tables.
enum : int {
    VERSION_NORMAL = 0,
    VERSION_INTEGRAL = 4,
    VERSION_FRACTIONAL = 8,
    VERSION_LEADING_ZEROS = 12,
};

// Results: the byte difference, the lengths of the digit runs, or fixed.
enum : int8_t { VERSION_CMP = 2, VERSION_LEN = 3 };

// 0 other, 1 digit '1'-'9', 2 '0'.
static int version_byte_class(unsigned char c)
{
    return (c == '0') + (char_is_digit(c) ? 1 : 0);
}

// clang-format off
static const int8_t version_next_state[16] = {
    /* normal */ VERSION_NORMAL, VERSION_INTEGRAL, VERSION_LEADING_ZEROS, VERSION_NORMAL,
    /* integral */ VERSION_NORMAL, VERSION_INTEGRAL, VERSION_INTEGRAL, VERSION_INTEGRAL,
    /* fractional */ VERSION_NORMAL, VERSION_FRACTIONAL, VERSION_FRACTIONAL, VERSION_FRACTIONAL,
    /* leading zeros */ VERSION_NORMAL, VERSION_FRACTIONAL, VERSION_LEADING_ZEROS,
    VERSION_LEADING_ZEROS,
};
// clang-format on

// Index (state + class of the first byte) x 4 + class of the second byte.
// clang-format off
static const int8_t version_result[64] = {
    /* 0 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 1 */ VERSION_CMP, VERSION_LEN, VERSION_CMP, VERSION_CMP,
    /* 2 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 3 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 4 */ VERSION_CMP, -1, -1, VERSION_CMP,
    /* 5 */ +1, VERSION_LEN, VERSION_LEN, VERSION_CMP,
    /* 6 */ +1, VERSION_LEN, VERSION_LEN, VERSION_CMP,
    /* 7 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 8 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 9 */ VERSION_CMP, VERSION_LEN, VERSION_CMP, VERSION_CMP,
    /* 10 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 11 */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 12 */ VERSION_CMP, +1, +1, VERSION_CMP,
    /* 13 */ -1, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 14 */ -1, VERSION_CMP, VERSION_CMP, VERSION_CMP,
    /* 15, never reached */ VERSION_CMP, VERSION_CMP, VERSION_CMP, VERSION_CMP,
};
// clang-format on

int version_order_compare(const char *a, const char *b)
{
    if (a == b)
        return 0;
    const unsigned char *p1 = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *p2 = reinterpret_cast<const unsigned char *>(b);
    unsigned char c1 = *p1++;
    unsigned char c2 = *p2++;
    int state = VERSION_NORMAL + version_byte_class(c1);
    while (c1 == c2 && c1 != '\0') {
        state = version_next_state[state];
        c1 = *p1++;
        c2 = *p2++;
        state += version_byte_class(c1);
    }
    const int diff = c1 - c2;
    const int result = version_result[state * 4 + version_byte_class(c2)];
    if (result == VERSION_CMP)
        return diff;
    if (result != VERSION_LEN)
        return result;
    // Both bytes start digit runs: the longer run is the larger number.
    while (char_is_digit(*p1++)) {
        if (!char_is_digit(*p2++))
            return 1;
    }
    return char_is_digit(*p2) ? -1 : diff;
}

}  // namespace orv
