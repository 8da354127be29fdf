// Finding an option by its spelling. lookup_option takes the command-line
// text after its leading '-' and a language mask; it finds an exact spelling,
// a joined option whose spelling begins the text (through the back chain of
// the rows), and a unique abbreviation of a double-dash option. The row found
// may lack the mask's classes; the caller checks.
#pragma once

#include <cstdint>

#include "options/option_table.h"

namespace orv {

// A row code, or OPTION_UNKNOWN.
uint32_t lookup_option(const char *name, uint32_t language_mask);

// The option's variable inside OPTIONS, or null when the row has none.
void *option_variable_address(uint32_t code, option_values *options);
const void *option_variable_address(uint32_t code, const option_values *options);

}  // namespace orv
