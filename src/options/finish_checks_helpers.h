// Helpers of the finishing checks' module, used by the compilers proper: the
// "-femit-struct-debug-detailed=" parser, the no-sanitize attribute list,
// two file-name helpers, the fast-math tests and the two diagnostic hooks that
// name an option and give its documentation address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "options/option_table.h"

namespace orv {

// Where the option documentation lives (ends in a slash).
extern const char option_documentation_root[];

// Stores the struct-debug settings of the settings text TEXT into OPTIONS.
void parse_struct_debug_detail(option_values *options, location_t location, const char *text);

// The sanitizer mask of a comma-separated attribute argument; TEXT is split
// in place. Unknown words are warned about.
uint32_t parse_no_sanitize_values(char *text);

// Cuts a final ending of one to three characters after a '.' from NAME, whose
// length is LENGTH.
void trim_short_suffix(char *name, size_t length);

// *START is set just after the last '/' or '\\' of PATH; the result is the
// length from there to the last '.' after it (or to the end).
size_t stem_of_path(const char *path, const char **start);

bool fast_math_options_active(const option_values *options);
// The same tests, but for the excess precision, on a saved options record.
bool fast_math_saved_options_active(const option_values *saved);

// The option's name for a diagnostic ("-Werror=..." for a promoted warning):
// a new heap string, or null.
char *diagnostic_option_text(diagnostic_engine *engine, int option_index, int original_kind,
                             int kind);

// The documentation address of the option: a new heap string, or null.
char *option_documentation_url(diagnostic_engine *engine, int option_index);

}  // namespace orv
