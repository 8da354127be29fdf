// Universal character names and extended characters in identifiers:
// validity by language and the identifier's normalization level, from the
// generated range table of the Unicode 12.1 data.
#pragma once

#include <cstdint>

namespace orv {

struct cpp_session;

// Normalization levels, best first.
enum : uint8_t {
    NF_LEVEL_KC = 0,          // in NFKC
    NF_LEVEL_C = 1,           // in NFC, not NFKC
    NF_LEVEL_IDENTIFIER_C = 2,  // acceptable in identifiers, not NFC
    NF_LEVEL_NONE = 3,
};

struct normalization_state {
    uint32_t previous;       // the last starter (combining class 0)
    uint8_t previous_class;  // combining class of the last character
    uint8_t level;           // the worst level seen
};

// 0 invalid in an identifier, 1 valid, 2 valid but not at the start;
// updates STATE for a valid character.
int check_identifier_ucn(cpp_session *reader, uint32_t c, normalization_state *state);

}  // namespace orv
