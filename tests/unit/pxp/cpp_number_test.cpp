/*
 * Checks preprocessor integer arithmetic on pp_number (two 64-bit halves plus unsigned and
 * overflow flags) against an exact 128-bit reference model. The model masks a value to the
 * precision and sign-extends signed values, so operands can be computed exactly in __int128 and
 * converted back. The random test mixes edge values and random bit patterns at four precisions. It
 * compares the bits, signedness and overflow flag of each operation's result. A second test covers
 * cases the model does not reach, mostly at full 128-bit precision.
 */
#include "pxp/cpp_number.h"

#include <gtest/gtest.h>

#include <random>

using namespace orv;

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// The reference model: a value is its bit pattern at the precision, read
// as signed (sign-extended) or unsigned; operands fit in 64 bits, so exact
// results fit in 128.
struct model {
    // Bit width from 1 to 128; zero would make the precision - 1 shifts below invalid.
    unsigned precision;

    // Sets the low precision bits, e.g. 16 gives 0xFFFF; 128 is handled apart because shifting a
    // u128 by 128 is undefined.
    u128 mask() const { return precision >= 128 ? ~u128(0) : (u128(1) << precision) - 1; }
    i128 value(pp_number n) const
    {
        // Example at precision 16: signed 0x8000 has bit 15 set, so all higher bits are filled and
        // the value is -32768.
        u128 bits = (u128(n.high) << 64 | n.low) & mask();
        if (!n.is_unsigned && precision < 128 && (bits >> (precision - 1)) & 1)
            return i128(bits | ~mask());
        return i128(bits);
    }
    pp_number number(i128 v, bool is_unsigned) const
    {
        u128 bits = u128(v) & mask();
        // A model number never has overflow set; the expected flag is passed to expect_number
        // separately.
        return {uint64_t(bits >> 64), uint64_t(bits), is_unsigned, false};
    }
    bool in_range(i128 v, bool is_unsigned) const
    {
        if (is_unsigned)
            return v >= 0 && u128(v) <= mask();
        // The signed range is -2^(p-1) to 2^(p-1)-1, e.g. -32768 to 32767 at 16 bits.
        i128 limit = i128(1) << (precision - 1);
        return v >= -limit && v < limit;
    }
};

void expect_number(pp_number got, pp_number want, bool overflow, const char *what, i128 a, i128 b)
{
    // Messages print the operands cut to 64 bits, enough to find a failing case.
    EXPECT_EQ(got.high, want.high) << what << " " << int64_t(a) << " " << int64_t(b);
    EXPECT_EQ(got.low, want.low) << what << " " << int64_t(a) << " " << int64_t(b);
    EXPECT_EQ(got.is_unsigned, want.is_unsigned) << what;
    EXPECT_EQ(got.overflow, overflow) << what << " " << int64_t(a) << " " << int64_t(b);
}

}  // namespace

TEST(PpNumber, RandomOperationsAgreeWithExactArithmetic)
{
    // A fixed seed makes any failure repeat on every run.
    std::mt19937_64 random(12345);
    const uint64_t edges[] = {0,
                              1,
                              2,
                              0x7F,
                              0x80,
                              0xFF,
                              0x7FFF,
                              0x8000,
                              0xFFFF,
                              0x7FFFFFFF,
                              0x80000000,
                              0xFFFFFFFF,
                              0x7FFFFFFFFFFFFFFF,
                              0x8000000000000000,
                              ~uint64_t(0)};
    auto pick = [&](const model &m) {
        // One pick in three takes an edge value, otherwise a random word shifted right to vary its
        // size; one in four is negated and one in three is unsigned.
        uint64_t bits = random() % 3 == 0 ? edges[random() % 15] : random() >> (random() % 64);
        if (random() % 4 == 0)
            bits = -bits;
        return m.number(i128(bits), random() % 3 == 0);
    };
    for (unsigned precision : {16u, 32u, 63u, 64u}) {
        model m{precision};
        for (int i = 0; i < 4000; i++) {
            pp_number a = pick(m), b = pick(m);
            // If either operand is unsigned, both are read as unsigned before the exact result is
            // computed, as in C's usual conversions.
            bool u = a.is_unsigned || b.is_unsigned;
            pp_number ua = a, ub = b;
            ua.is_unsigned = ub.is_unsigned = u;
            i128 x = m.value(ua), y = m.value(ub);

            i128 sum = x + y, difference = x - y;
            // Unsigned operands may reach 2^64 - 1: their product needs all 128 bits.
            u128 unsigned_product = u128(x) * u128(y);
            i128 product = u ? i128(unsigned_product) : x * y;
            // Only signed results set overflow; unsigned results wrap to the masked bits without a
            // flag.
            expect_number(number_binary_op(OP_PLUS, a, b, precision), m.number(sum, u),
                          !u && !m.in_range(sum, false), "+", x, y);
            expect_number(number_binary_op(OP_MINUS, a, b, precision), m.number(difference, u),
                          !u && !m.in_range(difference, false), "-", x, y);
            bool product_overflow = !u && !m.in_range(product, false);
            expect_number(number_multiply(a, b, precision), m.number(product, u), product_overflow,
                          "*", x, y);
            bool by_zero;
            pp_number q = number_divide(OP_DIV, a, b, precision, &by_zero);
            EXPECT_EQ(by_zero, y == 0);
            if (y != 0) {
                // Only a signed quotient can leave the range (the minimum divided by -1); a
                // remainder never sets overflow.
                expect_number(q, m.number(x / y, u), !m.in_range(x / y, u), "/", x, y);
                expect_number(number_divide(OP_MOD, a, b, precision, &by_zero), m.number(x % y, u),
                              false, "%", x, y);
            } else {
                // On division by zero the quotient keeps the left operand's low word.
                EXPECT_EQ(q.low, a.low);
            }
            struct {
                token_kind op;
                bool result;
            } comparisons[] = {{OP_LESS, x < y},        {OP_GREATER, x > y}, {OP_LESS_EQ, x <= y},
                               {OP_GREATER_EQ, x >= y}, {OP_EQ_EQ, x == y},  {OP_NOT_EQ, x != y}};
            // Comparisons give a signed 0 or 1 and never set overflow.
            for (const auto &c : comparisons)
                expect_number(number_compare(c.op, a, b, precision), m.number(c.result, false),
                              false, token_kind_table[c.op].text, x, y);
            expect_number(number_bitwise(OP_XOR, a, b), m.number(x ^ y, u), false, "^", x, y);

            // Shifts by small counts, both ways, on the left operand's type.
            i128 v = m.value(a);
            // Shifts keep the left operand's own signedness; counts run up to precision + 7, so
            // counts at or past the width are tested.
            unsigned n = unsigned(random() % (precision + 8));
            pp_number count = m.number(n, false);
            // At or past the width a left shift gives 0 and sets signed overflow only when v is
            // nonzero.
            i128 shifted = n >= precision ? 0 : v * (i128(1) << n);
            bool left_overflow =
                !a.is_unsigned && (n >= precision ? v != 0 : !m.in_range(shifted, false));
            expect_number(number_binary_op(OP_LSHIFT, a, count, precision),
                          m.number(n >= precision ? 0 : shifted, a.is_unsigned), left_overflow,
                          "<<", v, n);
            // A right shift past the width leaves only sign fill: -1 for a negative value, 0
            // otherwise.
            i128 right = n >= precision ? (v < 0 ? -1 : 0) : v >> n;
            expect_number(number_binary_op(OP_RSHIFT, a, count, precision),
                          m.number(right, a.is_unsigned), false, ">>", v, n);
            // A negative count to >> gives the same result as that count to <<.
            pp_number negative_count = m.number(-i128(n), false);
            expect_number(number_binary_op(OP_RSHIFT, a, negative_count, precision),
                          m.number(n >= precision ? 0 : shifted, a.is_unsigned), left_overflow,
                          ">> negative", v, n);

            // Negating the signed minimum overflows; unsigned negation wraps without a flag.
            i128 negation = -v;
            expect_number(number_negate(a, precision), m.number(negation, a.is_unsigned),
                          !a.is_unsigned && !m.in_range(negation, false), "negate", v, 0);
        }
    }
}

TEST(PpNumber, EdgeCases)
{
    pp_number minus_one = {0, 0xFFFFFFFF, false, false};
    pp_number unsigned_zero = {0, 0, true, false};
    // 0xFFFFFFFF is signed -1 at 32 bits, but beside an unsigned 0 it is read as unsigned, so >
    // gives 1.
    EXPECT_EQ(number_compare(OP_GREATER, minus_one, unsigned_zero, 32).low, 1u);
    pp_number largest = {0, 0x7FFFFFFF, false, false}, one = {0, 1, false, false};
    EXPECT_TRUE(number_binary_op(OP_PLUS, largest, one, 32).overflow);
    // Comma gives the right operand, and the left operand's overflow has no effect.
    EXPECT_EQ(number_binary_op(OP_COMMA, largest, one, 32).low, 1u);
    EXPECT_EQ(number_unary(OP_NOT, one, 32).low, 0u);
    // ~1 keeps only the 32 precision bits, giving 0xFFFFFFFE.
    EXPECT_EQ(number_unary(OP_COMPL, one, 32).low, 0xFFFFFFFEu);
    pp_number flagged = one;
    flagged.overflow = true;
    // Unary plus gives a value with overflow clear even when the operand had it set.
    EXPECT_FALSE(number_unary(OP_PLUS, flagged, 32).overflow);
    // A count with a non-zero high part is maximal.
    pp_number huge = {1, 0, true, false};
    // A high word of 1 makes the count at least 2^64: >> of -1 stays -1, and << of 1 overflows.
    EXPECT_EQ(number_binary_op(OP_RSHIFT, minus_one, huge, 32).low, 0xFFFFFFFFu);
    EXPECT_TRUE(number_binary_op(OP_LSHIFT, one, huge, 32).overflow);

    // Precision 128: the full width.
    pp_number top = {0x8000000000000000, 0, false, false};
    // At 128 bits the top bit alone is the signed minimum, whose negation overflows.
    EXPECT_TRUE(number_negate(top, 128).overflow);
    pp_number big = {1, 0, false, false};
    // 2^64 squared is 2^128, one bit beyond the width.
    pp_number product = number_multiply(big, big, 128);
    EXPECT_TRUE(product.overflow);
    // (2^64-1)^2 = 2^128 - 2^65 + 1, so the high word is 2^64 - 2, the low word is 1, and it fits
    // unsigned.
    pp_number square = number_multiply({0, 0xFFFFFFFFFFFFFFFF, true, false},
                                       {0, 0xFFFFFFFFFFFFFFFF, true, false}, 128);
    EXPECT_EQ(square.high, 0xFFFFFFFFFFFFFFFEu);
    EXPECT_EQ(square.low, 1u);
    EXPECT_FALSE(square.overflow);
    bool by_zero;
    pp_number quotient =
        number_divide(OP_DIV, {0x10, 0, true, false}, {0, 0x10, true, false}, 128, &by_zero);
    EXPECT_EQ(quotient.high, 1u);
    EXPECT_EQ(quotient.low, 0u);
    // -2^127 shifted right by 100 is -2^27: high word all ones, low word 0xFFFFFFFFF8000000.
    pp_number shifted = number_shift_right({0x8000000000000000, 0, false, false}, 100, 128);
    EXPECT_EQ(shifted.high, ~uint64_t(0));
    EXPECT_EQ(shifted.low, 0xFFFFFFFFF8000000u);
    // Bit 7 is the sign at width 8, so signed 0x80 becomes -128; the unsigned value is left alone.
    pp_number extended = cpp_number_sign_extend({0, 0x80, false, false}, 8);
    EXPECT_EQ(extended.high, ~uint64_t(0));
    EXPECT_EQ(extended.low, ~uint64_t(0x7F));
    EXPECT_EQ(cpp_number_sign_extend({0, 0x80, true, false}, 8).low, 0x80u);

    // The full 64 × 64 product gives the same halves as the 128-bit square above.
    pp_number part = number_part_multiply(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
    EXPECT_EQ(part.high, 0xFFFFFFFFFFFFFFFEu);
    EXPECT_EQ(part.low, 1u);
}
