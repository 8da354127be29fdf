// Universal character names and extended characters in identifiers.

#include "pxp/cpp_ucn.h"

#include <cerrno>
#include <cstdlib>

#include "pxp/cpp_charset.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/ucn_table.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// Only raises: the level records the worst normalization seen so far, and a lower level never
// replaces a higher one.
static void raise_level(normalization_state *state, uint8_t level)
{
    if (state->level < level)
        state->level = level;
}

static bool is_hangul_jamo(uint32_t c)
{
    return (c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2);
}

// A Hangul vowel after a leading consonant, or a trailing consonant after
// a syllable without one, composes.
static bool hangul_composes(uint32_t previous, uint32_t c)
{
    // A vowel jamo composes only after a leading-consonant jamo; a trailing-consonant jamo
    // composes only after a precomposed syllable whose offset from the first syllable is a
    // multiple of 28.
    if (c >= 0x1161 && c <= 0x1175)
        return previous >= 0x1100 && previous <= 0x1112;
    return c >= 0x11A8 && c <= 0x11C2 && previous >= 0xAC00 && previous <= 0xD7A3 &&
           (previous - 0xAC00) % 28 == 0;
}

// The table's flags of the ranges whose characters identifiers may hold.
static uint16_t identifier_ranges(const cpp_settings &s)
{
    uint16_t valid = UCN_C99 | UCN_CXX | UCN_C11;
    // Pedantic mode narrows the accepted ranges to one language, tested in order C11, C99, C++;
    // for example, pedantic C++ without the C11 or C99 flags gives only UCN_CXX. Otherwise the
    // union of all three is accepted.
    if (s.pedantic)
        valid = s.c11_ucn_ranges ? UCN_C11 : s.c99_mode ? UCN_C99 : s.cxx_mode ? UCN_CXX : valid;
    return valid;
}

// Whether the value of a universal character name names no character
// (a basic character in C, a surrogate, or bit 31 set).
static bool not_a_universal_character(const cpp_settings &s, uint32_t value)
{
    // Values below 0xA0 are rejected only in C, apart from the three listed values; in C++ they
    // pass this test.
    return (value < 0xA0 && !s.cxx_mode && value != 0x24 && value != 0x40 && value != 0x60) ||
           (value & 0x80000000) != 0 || (value >= 0xD800 && value <= 0xDFFF);
}

int check_identifier_ucn(cpp_session *reader, uint32_t c, normalization_state *state)
{
    const cpp_settings &s = reader->settings;
    const ucn_range *row = ucn_lookup(c);
    if ((row->flags & identifier_ranges(s)) == 0)
        return 0;
    // The flag that forbids the start position depends on the language: C11 uses its own not-start
    // flag and C99 uses the digit flag. Elsewhere the mask is 0, so the function never returns 2.
    uint16_t not_start = s.c11_ucn_ranges ? UCN_C11_NOT_START : s.c99_mode ? UCN_C99_DIGIT : 0;

    // A nonzero combining class lower than the previous character's class is out of canonical
    // order, so the identifier loses every normalization level.
    if (row->combining_class != 0 && row->combining_class < state->previous_class) {
        state->level = NF_LEVEL_NONE;
    } else if (row->flags & UCN_COMPOSING) {
        if (is_hangul_jamo(c)) {
            // Jamo that compose with the previous starter leave NFC but remain acceptable in
            // identifiers. Jamo that do not compose leave the level unchanged.
            if (hangul_composes(state->previous, c))
                raise_level(state, NF_LEVEL_IDENTIFIER_C);
        } else if (ucn_composes(state->previous, c)) {
            state->level = NF_LEVEL_NONE;
        } else if (!ucn_is_known_mark(c)) {
            // A composing character that composes with nothing before it and is not a known mark
            // is reported as an internal error. The level is left as it was.
            cpp_report(reader, CPP_DL_ICE, "Character %x might not be NFKC", unsigned(c));
        }
    } else if (row->flags & UCN_NFKC) {
        // In NFKC: no change.
    } else if (row->flags & UCN_NFC) {
        raise_level(state, NF_LEVEL_C);
    } else if (row->flags & UCN_NFC_IDENTIFIER) {
        raise_level(state, NF_LEVEL_IDENTIFIER_C);
    } else {
        state->level = NF_LEVEL_NONE;
    }
    // Only starters replace the previous character used by the composition tests, while every
    // character updates the previous class.
    if (row->combining_class == 0)
        state->previous = c;
    state->previous_class = row->combining_class;
    return (row->flags & not_start) != 0 ? 2 : 1;
}

bool _cpp_valid_ucn(cpp_session *reader, const unsigned char **text, const unsigned char *limit,
                    int position, normalization_state *state, uint32_t *code_point,
                    location_span *range, string_location_walker *walker)
{
    cpp_settings &s = reader->settings;
    const unsigned char *base = *text;
    const unsigned char *p = base;
    if (!s.cxx_mode && !s.c99_mode)
        cpp_report(reader, CPP_DL_WARNING,
                   "universal character names are only valid in C++ and C99");
    else if (!s.cxx_mode && s.warn_c90_c99 > 0)
        cpp_report_warning(reader, CPP_W_C90_C99_COMPAT,
                           "C99's universal character names are incompatible with C90");
    else if (s.warn_traditional && position == UCN_IN_LITERAL)
        cpp_report_warning(reader, CPP_W_TRADITIONAL,
                           "the meaning of '\\%c' is different in traditional C", int(base[-1]));

    unsigned length;
    // base[-1] is the letter just before the digits: 'u' takes four digits and 'U' takes eight.
    // Any other letter is reported and then read as four digits.
    if (base[-1] == 'u') {
        length = 4;
    } else if (base[-1] == 'U') {
        length = 8;
    } else {
        cpp_report(reader, CPP_DL_ICE, "In _cpp_valid_ucn but not a UCN");
        length = 4;
    }

    uint32_t value = 0;
    // Reading stops at the limit, at the first non-hex character, or when the count runs out. The
    // remaining count is the number of digits missing.
    for (; length != 0 && p < limit && char_is_hex_digit(*p); length--, p++) {
        value = (value << 4) | hex_digit_value_table[*p];
        if (walker != nullptr) {
            if (range == nullptr)
                report_failed_assertion(__FILE__, __LINE__, "_cpp_valid_ucn");
            range->finish = string_walker_next(walker).finish;
        }
    }
    // The escape as written, from its backslash.
    int escape_length = int(p - (base - 2));
    const unsigned char *escape = base - 2;

    // Inside an identifier, too few digits fail quietly and leave *text unmoved. In a literal the
    // error is reported and lexing goes on with value 1.
    if (length != 0) {
        if (position != UCN_IN_LITERAL) {
            *code_point = 0;
            return false;
        }
        cpp_report(reader, CPP_DL_ERROR, "incomplete universal character name %.*s", escape_length,
                   escape);
        value = 1;
    } else if (not_a_universal_character(s, value)) {
        cpp_report(reader, CPP_DL_ERROR, "%.*s is not a valid universal character", escape_length,
                   escape);
        // Invalid values are replaced by 1, so the caller still gets a code point and *text moves
        // past the digits.
        value = 1;
    } else if (value == 0x24 && position != UCN_IN_LITERAL && s.dollars_in_identifiers) {
        if (s.warn_dollars && !reader->state.skipping) {
            // Clearing the setting makes this pedantic warning fire at most once per reader. It is
            // also not issued while skipping.
            s.warn_dollars = 0;
            cpp_report(reader, CPP_DL_PEDWARN, "'$' in identifier or number");
        }
        state->previous = '$';
        state->previous_class = 0;
    } else if (position != UCN_IN_LITERAL) {
        // Values at or beyond 0x110000 are outside the table's range and count as invalid in
        // identifiers.
        int validity = value >= 0x110000 ? 0 : check_identifier_ucn(reader, value, state);
        if (validity == 0)
            cpp_report(reader, CPP_DL_ERROR,
                       "universal character %.*s is not valid in an identifier", escape_length,
                       escape);
        else if (validity == 2 && position == UCN_IDENT_START)
            cpp_report(reader, CPP_DL_ERROR,
                       "universal character %.*s is not valid at the start of an identifier",
                       escape_length, escape);
    } else if (value > 0x10FFFF && !(s.cxx_mode && s.language <= 18)) {
        cpp_report(reader, CPP_DL_PEDWARN, "%.*s is outside the UCS codespace", escape_length,
                   escape);
    }
    *code_point = value;
    *text = p;
    return true;
}

bool check_utf8_identifier_char(cpp_session *reader, const unsigned char **text,
                                const unsigned char *limit, int position,
                                normalization_state *state, uint32_t *code_point)
{
    const unsigned char *p = *text;
    size_t left = size_t(limit - p);
    uint32_t c;
    // utf8_decode_char advances p past the bytes it decodes. A nonzero result, or no input at all,
    // fails with *text unmoved and nothing reported.
    if (left == 0 || utf8_decode_char(&p, &left, &c) != 0) {
        *code_point = 0;
        return false;
    }
    int length = int(p - *text);
    int validity = c > 0x10FFFF ? 0 : check_identifier_ucn(reader, c, state);
    if (validity == 0) {
        // In C an invalid character simply ends the identifier by returning false. In C++ it is
        // reported and still consumed.
        if (!reader->settings.cxx_mode) {
            *code_point = 0;
            return false;
        }
        cpp_report(reader, CPP_DL_ERROR, "extended character %.*s is not valid in an identifier",
                   length, *text);
    } else if (validity == 2 && position == UCN_IDENT_START) {
        cpp_report(reader, CPP_DL_ERROR,
                   "extended character %.*s is not valid at the start of an identifier", length,
                   *text);
    }
    *code_point = c;
    *text = p;
    return true;
}

ident_node *cpp_spell_identifier_in_source_charset(cpp_session *reader,
                                                   const unsigned char *spelling, size_t length)
{
    // A UCN's UTF-8 form is never longer than the escape.
    unsigned char *buffer =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(length + 1)));
    unsigned char *out = buffer;
    const unsigned char *end = spelling + length;
    for (const unsigned char *p = spelling; p < end;) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        // Every backslash in the spelling is taken to start a UCN: 'u' reads four digits, anything
        // else reads eight.
        unsigned digits = p[1] == 'u' ? 4 : 8;
        p += 2;
        uint32_t value = 0;
        for (; digits != 0 && p < end && char_is_hex_digit(*p); digits--, p++)
            value = (value << 4) | hex_digit_value_table[*p];
        if (value == 0x24) {
            *out++ = '$';
            continue;
        }
        if (value > 0x10FFFF || not_a_universal_character(reader->settings, value) ||
            (ucn_lookup(value)->flags & identifier_ranges(reader->settings)) == 0) {
            // No character an identifier may hold, reported when it was
            // lexed: the identifier keeps its spelling as written, so that
            // it never becomes another (a basic character's name, which
            // may be a macro).
            memcpy(buffer, spelling, length);
            out = buffer + length;
            break;
        }
        // Room counts the bytes left up to the buffer's end, including the extra byte.
        size_t room = size_t(buffer + length + 1 - out);
        if (utf8_encode_char(value, &out, &room) != 0) {
            // errno is set so that cpp_report_errno names a too-small buffer as the cause.
            errno = E2BIG;
            cpp_report_errno(reader, CPP_DL_ERROR, "converting UCN to source character set");
        }
    }
    // The last argument asks the table to insert the name when it is absent. The held buffer is
    // dropped only after the lookup.
    ident_node *node = ident_table_lookup(reader->idents, reinterpret_cast<const char *>(buffer),
                                          size_t(out - buffer), true);
    drop_held_block(reader->held, buffer);
    return node;
}

}  // namespace orv
