// Completion of option spellings for the shell ("--completion="): every
// candidate of the option suggester that begins with a prefix, as an option
// text with its leading '-'.
#pragma once

#include "options/suggest.h"
#include "support/vec.h"

namespace orv {

// Appends to RESULTS, in candidate order, a new "-CANDIDATE" string (owned by
// the caller) for each candidate that begins with PREFIX (its leading '-'
// skipped). A null or empty prefix gives nothing. Builds the suggester's list
// with PREFIX when needed.
void get_completions(option_suggester *suggester, const char *prefix, vec<char *> *&results);

// Prints the completions of PREFIX on standard output, one per line.
void print_completions(option_suggester *suggester, const char *prefix);

}  // namespace orv
