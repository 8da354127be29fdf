/*
 * Defines the four 256-entry byte tables behind the character classification and case mapping.
 * Every entry is computed by a constexpr function of its byte value. Bytes 0x80 and above fall
 * outside every range tested, so they get no class bits, map to themselves in both case maps and
 * have no hex value.
 */
#include "support/chartab.h"

namespace orv {

// Each table is computed at compile time from the class definitions below,
// one entry per byte value.

static constexpr bool in_range(int c, int low, int high)
{
    return c >= low && c <= high;
}

// For example, '_' (0x5F) is printable but not a space, digit or letter, so it gets both the
// punctuation bit and the identifier-start bit.
static constexpr uint16_t class_bits(int c)
{
    const bool digit = in_range(c, '0', '9');
    const bool lower = in_range(c, 'a', 'z');
    const bool upper = in_range(c, 'A', 'Z');
    const bool printable = in_range(c, 0x20, 0x7e);
    uint16_t bits = 0;
    if (c == '\t' || c == ' ')
        bits |= CHAR_BLANK;
    if (in_range(c, 0x00, 0x1f) || c == 0x7f)
        bits |= CHAR_CONTROL;
    if (digit)
        bits |= CHAR_DIGIT;
    if (lower)
        bits |= CHAR_LOWER;
    if (printable)
        bits |= CHAR_PRINTABLE;
    if (printable && c != ' ' && !digit && !lower && !upper)
        bits |= CHAR_PUNCTUATION;
    // The range 0x09 to 0x0D covers tab, newline, vertical tab, form feed and carriage return.
    if (in_range(c, '\t', '\r') || c == ' ')
        bits |= CHAR_WHITESPACE;
    if (upper)
        bits |= CHAR_UPPER;
    if (digit || in_range(c, 'A', 'F') || in_range(c, 'a', 'f'))
        bits |= CHAR_HEX_DIGIT;
    if (lower || upper || c == '_')
        bits |= CHAR_IDENT_START;
    if (c == '\n' || c == '\r')
        bits |= CHAR_VSPACE;
    // NUL counts as non-vertical space, which char_is_any_space relies on, but it is not
    // whitespace.
    if (c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ')
        bits |= CHAR_NVSPACE;
    return bits;
}

static constexpr unsigned char upper_of(int c)
{
    return static_cast<unsigned char>(in_range(c, 'a', 'z') ? c - 'a' + 'A' : c);
}

static constexpr unsigned char lower_of(int c)
{
    return static_cast<unsigned char>(in_range(c, 'A', 'Z') ? c - 'A' + 'a' : c);
}

static constexpr unsigned char hex_value_of(int c)
{
    if (in_range(c, '0', '9'))
        return static_cast<unsigned char>(c - '0');
    if (in_range(c, 'a', 'f'))
        return static_cast<unsigned char>(c - 'a' + 10);
    if (in_range(c, 'A', 'F'))
        return static_cast<unsigned char>(c - 'A' + 10);
    // Any byte that is not a hex digit gets the sentinel, never a value from 0 to 15.
    return HEX_DIGIT_NONE;
}

// Expands to the sixteen calls f(b) to f(b+15), separated by commas.
#define CHARTAB_ROW(f, b)                                                                          \
    f(b + 0x0), f(b + 0x1), f(b + 0x2), f(b + 0x3), f(b + 0x4), f(b + 0x5), f(b + 0x6),            \
        f(b + 0x7), f(b + 0x8), f(b + 0x9), f(b + 0xa), f(b + 0xb), f(b + 0xc), f(b + 0xd),        \
        f(b + 0xe), f(b + 0xf)
// Sixteen rows give 256 initializers in byte order, so entry i of each table holds f(i).
#define CHARTAB_ALL(f)                                                                             \
    CHARTAB_ROW(f, 0x00), CHARTAB_ROW(f, 0x10), CHARTAB_ROW(f, 0x20), CHARTAB_ROW(f, 0x30),        \
        CHARTAB_ROW(f, 0x40), CHARTAB_ROW(f, 0x50), CHARTAB_ROW(f, 0x60), CHARTAB_ROW(f, 0x70),    \
        CHARTAB_ROW(f, 0x80), CHARTAB_ROW(f, 0x90), CHARTAB_ROW(f, 0xa0), CHARTAB_ROW(f, 0xb0),    \
        CHARTAB_ROW(f, 0xc0), CHARTAB_ROW(f, 0xd0), CHARTAB_ROW(f, 0xe0), CHARTAB_ROW(f, 0xf0)

const uint16_t char_class_table[256] = {CHARTAB_ALL(class_bits)};
const unsigned char char_upper_map[256] = {CHARTAB_ALL(upper_of)};
const unsigned char char_lower_map[256] = {CHARTAB_ALL(lower_of)};
const unsigned char hex_digit_value_table[256] = {CHARTAB_ALL(hex_value_of)};

#undef CHARTAB_ALL
#undef CHARTAB_ROW

}  // namespace orv
