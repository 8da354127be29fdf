// Locale-independent character classification and case mapping for the whole
// system. Only the 7-bit ASCII bytes have classes; bytes 0x80-0xFF have none
// and map to themselves. The tables never change, so they are safe to read
// from anywhere, signal handlers included.
#pragma once

#include <cstdint>

namespace orv {

enum char_class_bit : uint16_t {
    CHAR_BLANK = 0x001,        // tab, space
    CHAR_CONTROL = 0x002,      // 0x00-0x1F, 0x7F
    CHAR_DIGIT = 0x004,        // '0'-'9'
    CHAR_LOWER = 0x008,        // 'a'-'z'
    CHAR_PRINTABLE = 0x010,    // 0x20-0x7E
    CHAR_PUNCTUATION = 0x020,  // printable, not space, digit or letter
    CHAR_WHITESPACE = 0x040,   // tab, newline, vertical tab, form feed, carriage return, space
    CHAR_UPPER = 0x080,        // 'A'-'Z'
    CHAR_HEX_DIGIT = 0x100,    // '0'-'9', 'A'-'F', 'a'-'f'
    CHAR_IDENT_START = 0x200,  // letters and '_'
    CHAR_VSPACE = 0x400,       // newline, carriage return
    CHAR_NVSPACE = 0x800,      // NUL, tab, vertical tab, form feed, space
};

extern const uint16_t char_class_table[256];
// The 26 ASCII letters mapped to the other case; every other byte to itself.
extern const unsigned char char_upper_map[256];
extern const unsigned char char_lower_map[256];
// 0-15 for a hex digit, HEX_DIGIT_NONE for every other byte.
extern const unsigned char hex_digit_value_table[256];
constexpr unsigned char HEX_DIGIT_NONE = 99;

inline bool char_has_class(unsigned char c, uint16_t mask)
{
    return (char_class_table[c] & mask) != 0;
}

inline bool char_is_blank(unsigned char c)
{
    return char_has_class(c, CHAR_BLANK);
}
inline bool char_is_control(unsigned char c)
{
    return char_has_class(c, CHAR_CONTROL);
}
inline bool char_is_digit(unsigned char c)
{
    return char_has_class(c, CHAR_DIGIT);
}
inline bool char_is_lower(unsigned char c)
{
    return char_has_class(c, CHAR_LOWER);
}
inline bool char_is_upper(unsigned char c)
{
    return char_has_class(c, CHAR_UPPER);
}
inline bool char_is_printable(unsigned char c)
{
    return char_has_class(c, CHAR_PRINTABLE);
}
inline bool char_is_punctuation(unsigned char c)
{
    return char_has_class(c, CHAR_PUNCTUATION);
}
inline bool char_is_whitespace(unsigned char c)
{
    return char_has_class(c, CHAR_WHITESPACE);
}
inline bool char_is_hex_digit(unsigned char c)
{
    return char_has_class(c, CHAR_HEX_DIGIT);
}
inline bool char_is_ident_start(unsigned char c)
{
    return char_has_class(c, CHAR_IDENT_START);
}
inline bool char_is_vspace(unsigned char c)
{
    return char_has_class(c, CHAR_VSPACE);
}
inline bool char_is_nvspace(unsigned char c)
{
    return char_has_class(c, CHAR_NVSPACE);
}

// Combined classes.
inline bool char_is_letter(unsigned char c)
{
    return char_has_class(c, CHAR_LOWER | CHAR_UPPER);
}
inline bool char_is_letter_or_digit(unsigned char c)
{
    return char_has_class(c, CHAR_LOWER | CHAR_UPPER | CHAR_DIGIT);
}
inline bool char_is_ident_char(unsigned char c)
{
    return char_has_class(c, CHAR_IDENT_START | CHAR_DIGIT);
}
// Any space, NUL included.
inline bool char_is_any_space(unsigned char c)
{
    return char_has_class(c, CHAR_VSPACE | CHAR_NVSPACE);
}
// Letter, digit or punctuation: the printable characters other than space.
inline bool char_is_graphic(unsigned char c)
{
    return char_has_class(c, CHAR_LOWER | CHAR_UPPER | CHAR_DIGIT | CHAR_PUNCTUATION);
}

inline unsigned char char_to_upper(unsigned char c)
{
    return char_upper_map[c];
}
inline unsigned char char_to_lower(unsigned char c)
{
    return char_lower_map[c];
}
inline unsigned char hex_digit_value(unsigned char c)
{
    return hex_digit_value_table[c];
}

}  // namespace orv
