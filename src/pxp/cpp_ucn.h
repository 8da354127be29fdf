// Universal character names and extended characters in identifiers:
// validity by language and the identifier's normalization level, from the
// generated range table of the Unicode 12.1 data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/cpp_string_walker.h"

namespace orv {

struct cpp_session;
struct ident_node;

// Normalization levels, best first.
enum : uint8_t {
    NF_LEVEL_KC = 0,            // in NFKC
    NF_LEVEL_C = 1,             // in NFC, not NFKC
    NF_LEVEL_IDENTIFIER_C = 2,  // acceptable in identifiers, not NFC
    NF_LEVEL_NONE = 3,
};

struct normalization_state {
    uint32_t previous;       // the last starter (combining class 0)
    uint8_t previous_class;  // combining class of the last character
    uint8_t level;           // the worst level seen
};

// Where a character stands: in a literal, or at the start or inside of an
// identifier.
enum : int { UCN_IN_LITERAL = 0, UCN_IDENT_START = 1, UCN_IDENT_INSIDE = 2 };

// 0 invalid in an identifier, 1 valid, 2 valid but not at the start;
// updates STATE for a valid character.
int check_identifier_ucn(cpp_session *reader, uint32_t c, normalization_state *state);

// Validates the universal character name whose digits start at *TEXT (just
// after the 'u' or 'U') and end before LIMIT, reporting what the language
// rejects. False only inside an identifier when the digits are too few
// (*TEXT unmoved, *CODE_POINT 0). With a walker, each digit extends
// RANGE's finish.
bool _cpp_valid_ucn(cpp_session *reader, const unsigned char **text, const unsigned char *limit,
                    int position, normalization_state *state, uint32_t *code_point,
                    location_span *range, string_location_walker *walker);

// An extended UTF-8 character in an identifier. False (nothing reported,
// *TEXT unmoved) when the bytes are malformed, or in C when the character
// may not appear in identifiers.
bool check_utf8_identifier_char(cpp_session *reader, const unsigned char **text,
                                const unsigned char *limit, int position,
                                normalization_state *state, uint32_t *code_point);

// The identifier whose spelling has its UCNs replaced by UTF-8 ('$' for
// \u0024), entered in the identifier table when absent.
ident_node *cpp_spell_identifier_in_source_charset(cpp_session *reader,
                                                   const unsigned char *spelling, size_t length);

}  // namespace orv
