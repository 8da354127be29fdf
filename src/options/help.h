// The option listings of "--help", "--target-help" and "--help=": the options
// of a selection of classes and languages in two columns (the option, or the
// help text's own name column, and the wrapped help text or the option's
// current state), then the valid words of the enumerations met and the values
// the target lists. Output goes to standard output. The printed marks of the
// options record keep an option or enumeration from being listed twice in one
// run.
#pragma once

#include <cstdint>

#include "options/option_table.h"

namespace orv {

// Parses the "--help=" argument (comma-separated class keywords and language
// names, '^' for exclusion) and prints the listing. Nothing under the
// driver's mask.
void print_help_for_classes(option_values *options, uint32_t language_mask, const char *argument);

// A heading for the selection, then its listing. An option is selected when
// it has every INCLUDE flag (or, failing that, some ANY flag) and no EXCLUDE
// flag.
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, option_values *options,
                         uint32_t language_mask);

void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, int columns,
                          option_values *options, uint32_t language_mask);

// Prints HELP wrapped to COLUMNS after the name column (the first NAME_WIDTH
// bytes of NAME, padded to 27 columns); later lines have an empty name column.
void wrap_help_text(const char *help, const char *name, int name_width, int columns);

}  // namespace orv
