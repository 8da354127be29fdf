/*
 * Tests check the character tables against the C library's classification in the C locale for
 * every byte 0 to 255. They cover the class bit table, the upper and lower case maps, the hex
 * digit value table, and the predicates built on the class bits. Bytes from 0x80 up must have no
 * class bits and must map to themselves.
 */
#include "support/chartab.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>

using namespace orv;

// The C library's classification in the C locale is the reference for the
// 7-bit bytes; bytes 0x80-0xFF belong to no class.
TEST(Chartab, ClassesMatchTheCLocale)
{
    // Fixes the reference: in another locale the ctype functions could classify some bytes
    // differently.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    for (int c = 0; c < 256; c++) {
        // Each entry is a set of CHAR_ bits; one byte may carry several classes at once.
        const uint16_t bits = char_class_table[c];
        if (c >= 0x80) {
            EXPECT_EQ(bits, 0) << c;
            continue;
        }
        EXPECT_EQ((bits & CHAR_BLANK) != 0, std::isblank(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_CONTROL) != 0, std::iscntrl(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_DIGIT) != 0, std::isdigit(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_LOWER) != 0, std::islower(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_PRINTABLE) != 0, std::isprint(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_PUNCTUATION) != 0, std::ispunct(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_WHITESPACE) != 0, std::isspace(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_UPPER) != 0, std::isupper(c) != 0) << c;
        EXPECT_EQ((bits & CHAR_HEX_DIGIT) != 0, std::isxdigit(c) != 0) << c;
        // Identifier starts are letters plus underscore; digits are excluded and are added only by
        // char_is_ident_char.
        EXPECT_EQ((bits & CHAR_IDENT_START) != 0, std::isalpha(c) || c == '_') << c;
        EXPECT_EQ((bits & CHAR_VSPACE) != 0, c == '\n' || c == '\r') << c;
        // Together the two sets are isspace plus NUL: newline and CR are vertical, while NUL, tab,
        // VT, FF and space are not.
        EXPECT_EQ((bits & CHAR_NVSPACE) != 0,
                  c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ')
            << c;
        EXPECT_EQ(char_is_letter_or_digit(c), std::isalnum(c) != 0) << c;
        EXPECT_EQ(char_is_graphic(c), std::isgraph(c) != 0) << c;
        EXPECT_EQ(char_is_ident_char(c), std::isalnum(c) || c == '_') << c;
        // NUL counts as space here, which plain isspace does not do.
        EXPECT_EQ(char_is_any_space(c), c == 0 || std::isspace(c)) << c;
    }
    // Pins the exact set for 'A', so an extra bit such as CHAR_PUNCTUATION fails the test even
    // though the per-class checks above would each still pass.
    EXPECT_EQ(char_class_table['A'],
              CHAR_UPPER | CHAR_PRINTABLE | CHAR_HEX_DIGIT | CHAR_IDENT_START);
}

TEST(Chartab, CaseMapsTouchOnlyAsciiLetters)
{
    for (int c = 0; c < 256; c++) {
        // Bytes from 0x80 up are never passed to toupper or tolower; they must come back
        // unchanged.
        const int upper = c < 0x80 ? std::toupper(c) : c;
        const int lower = c < 0x80 ? std::tolower(c) : c;
        EXPECT_EQ(char_upper_map[c], upper) << c;
        EXPECT_EQ(char_lower_map[c], lower) << c;
    }
}

TEST(Chartab, HexDigitValues)
{
    for (int c = 0; c < 256; c++) {
        const char text[2] = {static_cast<char>(c), '\0'};
        char *end;
        // Parses the one-character string as base 16; for a non-hex byte the value is ignored,
        // because the expected entry is then HEX_DIGIT_NONE.
        const long value = std::strtol(text, &end, 16);
        const bool hex = c < 0x80 && std::isxdigit(c);
        EXPECT_EQ(hex_digit_value_table[c], hex ? value : HEX_DIGIT_NONE) << c;
    }
    // 'g' is the first letter past the hex range, and 'F' checks that uppercase digits get 15 just
    // as lowercase ones do.
    EXPECT_EQ(hex_digit_value('g'), 99);
    EXPECT_EQ(hex_digit_value('F'), 15);
}
