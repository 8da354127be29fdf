// The identifier-character table, generated from the Unicode 12.1 data and
// the identifier lists of the C and C++ standards by
// tools/unicode/gen_ucn_table.py. Rows are sorted by their last code point;
// a row covers the code points after the previous row's last up to its own.
// A second table holds the canonical compositions of the composing marks
// (flag UCN_COMPOSING) but for the Hangul jamo, which compose by arithmetic.
#pragma once

#include <cstdint>

namespace orv {

enum : uint16_t {
    UCN_C99 = 0x01,        // valid in C99 identifiers
    UCN_C99_DIGIT = 0x02,  // C99: a digit, not valid at the start
    UCN_CXX = 0x04,        // valid in C++98 identifiers
    UCN_C11 = 0x08,        // valid in C11 and C++11 identifiers
    UCN_C11_NOT_START = 0x10,
    UCN_NFC_IDENTIFIER = 0x20,  // in NFC as far as identifiers go
    UCN_NFC = 0x40,
    UCN_NFKC = 0x80,
    UCN_COMPOSING = 0x100,  // NFC depends on the previous character
};

struct ucn_range {
    uint16_t flags;
    uint8_t combining_class;
    uint32_t last;
};

extern const ucn_range ucn_range_table[];
extern const unsigned ucn_range_count;

// A starter and a composing mark that compose canonically; sorted.
struct ucn_pair {
    uint32_t starter;
    uint32_t mark;
};

extern const ucn_pair ucn_composition_pairs[];
extern const unsigned ucn_composition_pair_count;

// The row covering C (at most 0x10FFFF).
const ucn_range *ucn_lookup(uint32_t c);
// True when STARTER followed by MARK composes.
bool ucn_composes(uint32_t starter, uint32_t mark);
// True when MARK is the mark of some composition pair.
bool ucn_is_known_mark(uint32_t mark);

}  // namespace orv
