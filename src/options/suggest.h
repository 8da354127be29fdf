// Misspelling suggestions for options. An option_suggester holds the list of
// candidate spellings of every option (without the leading '-'), built from
// the whole option table when asked: the spellings themselves, their
// negative and long-option variants, the "-fsanitize=" names, the words of
// the enumerated options and the values the target lists for its options.
// The suggester owns the candidate strings; the list keeps duplicates.
#pragma once

#include <cstdint>

#include "options/option_table.h"
#include "support/vec.h"

namespace orv {

struct option_suggester {
    vec<const char *> *candidates;  // null until built
};

// Fills the candidate list, which must not exist yet. PREFIX (or null) is
// handed to the target's valid-values lister.
void build_option_suggestions(option_suggester *suggester, const char *prefix);

// Appends to CANDIDATES a copy of SPELLING without its '-' and the variants
// that the long-option rewrites would turn into it, for row ROW.
void add_misspelling_candidates(vec<const char *> *&candidates, const option_descriptor *row,
                                const char *spelling);

// The closest candidate to MISSPELLED (an option text without its leading
// '-'), or null, among the suggester's candidates or, when it has none, the
// candidates without a prefix, which are built once for the process. The
// result lives as long as the list it is from.
const char *suggest_option(option_suggester *suggester, const char *misspelled);

// Frees every candidate and the list; the suggester can be built again.
void option_suggester_release(option_suggester *suggester);

}  // namespace orv
