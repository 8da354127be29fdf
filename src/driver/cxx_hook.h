// The C++ language hook. Before any option is handled, lang_specific_driver
// rewrites the decoded command line of orv++: sources with C-style names
// (.c, .i, .h) are wrapped in "-x c++" (or c++-cpp-output, c++-header) and
// "-x none", -static-libvelstd is dropped, and when the run links C++ code the
// C++ library is added, followed by the math library and the time and C
// libraries of the command line, which are moved behind it.
#pragma once

#include <cstdint>

#include "options/option_decode.h"

namespace orv {

// *DECODED (a heap array of *COUNT records, element 0 for the program name)
// may be replaced by a new heap array; the old one is then freed. The
// number of libraries added is added to *LIBRARY_INPUTS_ADDED.
void lang_specific_driver(parsed_option **decoded, uint32_t *count, int *library_inputs_added);

// Run before the link step; C++ has nothing to do there. Returns 0 (a
// non-zero result would count as an error).
int language_pre_link_hook(void);

}  // namespace orv
