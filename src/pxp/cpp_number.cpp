// Arithmetic on #if operands.

#include "pxp/cpp_number.h"

#include <initializer_list>

namespace orv {

pp_number cpp_number_trim(pp_number number, unsigned precision)
{
    // Keeps the low PRECISION bits of the 128-bit pair. Up to 64 clears the high half, 65 to 127
    // masks it, and 128 or more leaves the number unchanged. Example: precision 70 keeps the high
    // half's low 6 bits, a mask of 63.
    if (precision <= 64) {
        number.high = 0;
        if (precision < 64)
            number.low &= (uint64_t(1) << precision) - 1;
    } else if (precision < 128) {
        number.high &= (uint64_t(1) << (precision - 64)) - 1;
    }
    return number;
}

bool cpp_number_positive(pp_number number, unsigned precision)
{
    // Reads bit PRECISION-1, which lies in the high half above 64. Zero counts as positive, and
    // PRECISION must be at least 1.
    if (precision > 64)
        return ((number.high >> (precision - 65)) & 1) == 0;
    return ((number.low >> (precision - 1)) & 1) == 0;
}

bool cpp_number_zero(pp_number number)
{
    return number.high == 0 && number.low == 0;
}

pp_number cpp_number_sign_extend(pp_number number, unsigned precision)
{
    // For a signed negative number every bit above PRECISION is set, so the pair reads as a
    // 128-bit two's-complement value. Example at precision 32: low 0xFFFFFFFF becomes all ones in
    // both halves.
    if (number.is_unsigned || cpp_number_positive(number, precision))
        return number;
    if (precision > 64) {
        if (precision < 128)
            number.high |= ~uint64_t(0) << (precision - 64);
    } else {
        number.high = ~uint64_t(0);
        if (precision < 64)
            number.low |= ~uint64_t(0) << precision;
    }
    return number;
}

static bool number_equal(pp_number a, pp_number b)
{
    return a.high == b.high && a.low == b.low;
}

pp_number number_negate(pp_number number, unsigned precision)
{
    // Two's complement over 128 bits, with the carry out of the low half going into the high, then
    // trimmed. Signed overflow means a non-zero value negated to itself: at precision 8, 0x80
    // gives 0x80.
    pp_number original = number;
    number.high = ~number.high;
    number.low = ~number.low;
    if (++number.low == 0)
        number.high++;
    number = cpp_number_trim(number, precision);
    number.overflow =
        !number.is_unsigned && number_equal(number, original) && !cpp_number_zero(number);
    return number;
}

static pp_number truth(bool value)
{
    return {0, value ? 1u : 0u, false, false};
}

pp_number number_unary(token_kind op, pp_number number, unsigned precision)
{
    // Any operator other than minus, complement and not acts as unary plus. Complement is trimmed
    // so bits above PRECISION stay clear.
    switch (op) {
    case OP_MINUS:
        return number_negate(number, precision);
    case OP_COMPL:
        number.high = ~number.high;
        number.low = ~number.low;
        number = cpp_number_trim(number, precision);
        number.overflow = false;
        return number;
    case OP_NOT:
        return truth(cpp_number_zero(number));
    default:  // unary plus
        number.overflow = false;
        return number;
    }
}

pp_number number_shift_right(pp_number number, uint64_t count, unsigned precision)
{
    // A signed negative number is sign-extended and FILL brings in ones from above, so the shift
    // is arithmetic. Example at precision 8: 0xF0 (-16) shifted by 2 gives 0xFC (-4).
    bool negative = !number.is_unsigned && !cpp_number_positive(number, precision);
    uint64_t fill = negative ? ~uint64_t(0) : 0;
    if (negative)
        number = cpp_number_sign_extend(number, precision);
    if (count >= precision) {
        number.high = number.low = fill;
    } else if (count >= 64) {
        number.low = number.high >> (count - 64);
        // Skipped at exactly 64, where `fill << 64` would be undefined and `low` already holds the
        // whole high half.
        if (count > 64)
            number.low |= fill << (128 - count);
        number.high = fill;
    } else if (count != 0) {
        number.low = number.low >> count | number.high << (64 - count);
        number.high = number.high >> count | fill << (64 - count);
    }
    number = cpp_number_trim(number, precision);
    number.overflow = false;
    return number;
}

pp_number number_shift_left(pp_number number, uint64_t count, unsigned precision)
{
    if (count >= precision) {
        // Every bit is shifted out; only a non-zero signed value counts as overflow.
        number.overflow = !number.is_unsigned && !cpp_number_zero(number);
        number.high = number.low = 0;
        return number;
    }
    pp_number original = number;
    if (count >= 64) {
        number.high = number.low << (count - 64);
        number.low = 0;
    } else if (count != 0) {
        number.high = number.high << count | number.low >> (64 - count);
        number.low <<= count;
    }
    number = cpp_number_trim(number, precision);
    number.overflow = false;
    // Shifting back must restore the original, or bits or the sign were lost. Example at precision
    // 8: 0x40 << 1 is 0x80, which shifts back to 0xC0, so it overflows.
    if (!number.is_unsigned) {
        pp_number back = number_shift_right(number, count, precision);
        number.overflow = !number_equal(back, original);
    }
    return number;
}

// The shift count: a count with a non-zero high part is maximal.
static uint64_t shift_count(pp_number count)
{
    return count.high != 0 ? ~uint64_t(0) : count.low;
}

pp_number number_binary_op(token_kind op, pp_number lhs, pp_number rhs, unsigned precision)
{
    if (op == OP_COMMA)
        return rhs;
    if (op == OP_LSHIFT || op == OP_RSHIFT) {
        bool left = op == OP_LSHIFT;
        // A negative signed count reverses the shift: x << -2 becomes x >> 2.
        if (!rhs.is_unsigned && !cpp_number_positive(rhs, precision)) {
            left = !left;
            rhs = number_negate(rhs, precision);
        }
        uint64_t n = shift_count(rhs);
        return left ? number_shift_left(lhs, n, precision) : number_shift_right(lhs, n, precision);
    }
    pp_number result;
    result.is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    // Every operator other than `OP_PLUS` subtracts. A carry or borrow shows as the low half
    // wrapping past its operand.
    if (op == OP_PLUS) {
        result.low = lhs.low + rhs.low;
        result.high = lhs.high + rhs.high + (result.low < lhs.low);
    } else {
        result.low = lhs.low - rhs.low;
        result.high = lhs.high - rhs.high - (result.low > lhs.low);
    }
    result = cpp_number_trim(result, precision);
    result.overflow = false;
    if (!result.is_unsigned) {
        bool lhs_positive = cpp_number_positive(lhs, precision);
        bool rhs_positive = cpp_number_positive(rhs, precision);
        bool same_sign = lhs_positive == rhs_positive;
        // Addition overflows only with operands of one sign, subtraction only with opposite signs,
        // in each case when the result's sign differs from LHS. Example at precision 8: 0x7F + 1
        // gives 0x80.
        if ((op == OP_PLUS) == same_sign)
            result.overflow = cpp_number_positive(result, precision) != lhs_positive;
    }
    return result;
}

pp_number number_compare(token_kind op, pp_number lhs, pp_number rhs, unsigned precision)
{
    if (op == OP_EQ_EQ || op == OP_NOT_EQ)
        return truth(number_equal(lhs, rhs) == (op == OP_EQ_EQ));
    bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    bool greater_or_equal;
    if (is_unsigned) {
        greater_or_equal = lhs.high != rhs.high ? lhs.high > rhs.high : lhs.low >= rhs.low;
    } else {
        // After sign extension the high halves compare as signed 64-bit numbers. Example at
        // precision 32: -1 extends to a high half of all ones, -1 as `int64_t`, so -1 < 1.
        pp_number a = cpp_number_sign_extend(lhs, precision);
        pp_number b = cpp_number_sign_extend(rhs, precision);
        greater_or_equal = a.high != b.high ? int64_t(a.high) > int64_t(b.high) : a.low >= b.low;
    }
    bool equal = number_equal(lhs, rhs);
    switch (op) {
    case OP_GREATER_EQ:
        return truth(greater_or_equal);
    case OP_LESS:
        return truth(!greater_or_equal);
    case OP_GREATER:
        return truth(greater_or_equal && !equal);
    default:
        return truth(!greater_or_equal || equal);  // OP_LESS_EQ
    }
}

pp_number number_bitwise(token_kind op, pp_number lhs, pp_number rhs)
{
    pp_number result = lhs;
    result.is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    result.overflow = false;
    // Any operator other than `OP_AND` and `OP_OR` gives exclusive or; nothing is trimmed.
    if (op == OP_AND) {
        result.high &= rhs.high;
        result.low &= rhs.low;
    } else if (op == OP_OR) {
        result.high |= rhs.high;
        result.low |= rhs.low;
    } else {
        result.high ^= rhs.high;
        result.low ^= rhs.low;
    }
    return result;
}

pp_number number_part_multiply(uint64_t lhs, uint64_t rhs)
{
    // Builds the full 128-bit product from four 32-bit partial products. A carry out of the middle
    // sum is worth 2^96, which is 2^32 in the high half.
    uint64_t lhs_low = lhs & 0xFFFFFFFF, lhs_high = lhs >> 32;
    uint64_t rhs_low = rhs & 0xFFFFFFFF, rhs_high = rhs >> 32;
    uint64_t low = lhs_low * rhs_low;
    uint64_t middle1 = lhs_low * rhs_high;
    uint64_t middle2 = lhs_high * rhs_low;
    uint64_t high = lhs_high * rhs_high;
    uint64_t middle = middle1 + middle2;
    if (middle < middle1)
        high += uint64_t(1) << 32;
    high += middle >> 32;
    uint64_t result_low = low + (middle << 32);
    if (result_low < low)
        high++;
    return {high, result_low, false, false};
}

// Makes a signed negative operand non-negative; true when it was negative.
static bool make_non_negative(pp_number *number, bool is_unsigned, unsigned precision)
{
    if (is_unsigned || cpp_number_positive(*number, precision))
        return false;
    *number = number_negate(*number, precision);
    return true;
}

pp_number number_multiply(pp_number lhs, pp_number rhs, unsigned precision)
{
    bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    // Works on magnitudes, with the result's sign the exclusive or of the operands' signs. Two
    // non-zero high halves always overflow, as does a cross product's high half. Example at
    // precision 8, signed: 16 × 8 gives 0x80, negative for a positive product, so it overflows.
    bool negative = make_non_negative(&lhs, is_unsigned, precision);
    negative ^= make_non_negative(&rhs, is_unsigned, precision);

    bool overflow = lhs.high != 0 && rhs.high != 0;
    pp_number result = number_part_multiply(lhs.low, rhs.low);
    for (const pp_number &cross :
         {number_part_multiply(lhs.high, rhs.low), number_part_multiply(lhs.low, rhs.high)}) {
        overflow |= cross.high != 0;
        uint64_t high = result.high + cross.low;
        overflow |= high < result.high;
        result.high = high;
    }
    result.is_unsigned = is_unsigned;
    pp_number trimmed = cpp_number_trim(result, precision);
    overflow |= !number_equal(trimmed, result);
    result = trimmed;
    if (negative)
        result = number_negate(result, precision);
    if (!is_unsigned && !cpp_number_zero(result) &&
        cpp_number_positive(result, precision) == negative)
        overflow = true;
    // Unsigned arithmetic wraps: only a signed product overflows.
    result.overflow = overflow && !is_unsigned;
    return result;
}

pp_number number_divide(token_kind op, pp_number lhs, pp_number rhs, unsigned precision,
                        bool *by_zero)
{
    bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
    *by_zero = cpp_number_zero(rhs);
    if (*by_zero) {
        lhs.is_unsigned = is_unsigned;
        lhs.overflow = false;
        return lhs;
    }
    bool lhs_negative = make_non_negative(&lhs, is_unsigned, precision);
    bool negative = lhs_negative ^ make_non_negative(&rhs, is_unsigned, precision);

    // Shift-and-subtract long division, from the divisor's highest set bit.
    unsigned divisor_bits =
        rhs.high != 0 ? 128 - __builtin_clzll(rhs.high) : 64 - __builtin_clzll(rhs.low);
    pp_number quotient = {0, 0, is_unsigned, false};
    pp_number remainder = lhs;
    remainder.is_unsigned = rhs.is_unsigned = true;
    // RHS is non-zero here, so `__builtin_clzll` never sees 0. Example: divisor 5 has 3 bits, so
    // shifts run from 125 down to 0. Working unsigned at precision 128 keeps sign handling out of
    // the loop.
    for (int shift = int(128 - divisor_bits); shift >= 0; shift--) {
        pp_number shifted = number_shift_left(rhs, unsigned(shift), 128);
        bool fits = remainder.high != shifted.high ? remainder.high > shifted.high
                                                   : remainder.low >= shifted.low;
        if (!fits)
            continue;
        remainder = number_binary_op(OP_MINUS, remainder, shifted, 128);
        if (shift >= 64)
            quotient.high |= uint64_t(1) << (shift - 64);
        else
            quotient.low |= uint64_t(1) << shift;
    }
    if (op == OP_MOD) {
        remainder.is_unsigned = is_unsigned;
        remainder.overflow = false;
        return lhs_negative ? number_negate(remainder, precision) : remainder;
    }
    if (negative)
        quotient = number_negate(quotient, precision);
    // At precision 8, -128 / -1 gives 0x80, which has the wrong sign, so it overflows.
    quotient.overflow = !is_unsigned && !cpp_number_zero(quotient) &&
                        cpp_number_positive(quotient, precision) == negative;
    return quotient;
}

}  // namespace orv
