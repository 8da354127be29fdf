// The value of an #if operand, a 128-bit two's-complement number high:low
// of which the low PRECISION bits count, and the arithmetic the #if
// evaluator performs on it. Every result is trimmed to the precision; a
// result's overflow flag says whether that operation overflowed. A number
// is positive when bit PRECISION - 1 is clear.
#pragma once

#include <cstdint>

#include "pxp/cpp_token.h"

namespace orv {

struct pp_number {
    uint64_t high;
    uint64_t low;
    bool is_unsigned;
    bool overflow;  // the last operation overflowed
};

// Clears every bit at or above PRECISION.
pp_number cpp_number_trim(pp_number number, unsigned precision);
bool cpp_number_positive(pp_number number, unsigned precision);
bool cpp_number_zero(pp_number number);
// A signed number with bit PRECISION - 1 set gets every bit above it set.
pp_number cpp_number_sign_extend(pp_number number, unsigned precision);

pp_number number_negate(pp_number number, unsigned precision);
// Unary OP_PLUS, OP_MINUS, OP_COMPL or OP_NOT.
pp_number number_unary(token_kind op, pp_number number, unsigned precision);
pp_number number_shift_left(pp_number number, uint64_t count, unsigned precision);
pp_number number_shift_right(pp_number number, uint64_t count, unsigned precision);
// OP_PLUS, OP_MINUS, OP_LSHIFT, OP_RSHIFT or OP_COMMA.
pp_number number_binary_op(token_kind op, pp_number lhs, pp_number rhs, unsigned precision);
// OP_LESS, OP_GREATER, OP_LESS_EQ, OP_GREATER_EQ, OP_EQ_EQ or OP_NOT_EQ:
// 0 or 1, signed.
pp_number number_compare(token_kind op, pp_number lhs, pp_number rhs, unsigned precision);
// OP_AND, OP_OR or OP_XOR.
pp_number number_bitwise(token_kind op, pp_number lhs, pp_number rhs);
// The 128-bit product of two 64-bit parts.
pp_number number_part_multiply(uint64_t lhs, uint64_t rhs);
pp_number number_multiply(pp_number lhs, pp_number rhs, unsigned precision);
// OP_DIV or OP_MOD. A zero divisor sets *BY_ZERO and gives LHS.
pp_number number_divide(token_kind op, pp_number lhs, pp_number rhs, unsigned precision,
                        bool *by_zero);

}  // namespace orv
