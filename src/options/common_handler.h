// The handler of the language-independent options (class OPTCLASS_COMMON).
// It runs after the option's value has been stored and does what storing
// alone cannot: it configures the diagnostic engine, selects the debug output
// format and level, parses the sanitizer lists, applies the groups an option
// stands for, checks arguments beyond the table's range and notes the help
// and version requests; then it applies the options implied by the option.
#pragma once

#include "options/option_apply.h"

namespace orv {

// The "--help=" arguments seen so far (null before the first).
extern vec<const char *> *help_option_arguments;

// False means the option is not recognised.
bool common_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine, void (*target_override)());

// Debug output formats.
enum {
    DEBUG_FORMAT_NONE = 0,
    DEBUG_FORMAT_STABS = 1,
    DEBUG_FORMAT_DWARF2 = 2,
    DEBUG_FORMAT_XCOFF = 3,
    DEBUG_FORMAT_VMS = 4
};

// Selects FORMAT (NONE: the preferred format unless one is selected) and the
// level given by LEVEL_TEXT (empty: at least 2).
void select_debug_output(int format, int extended, const char *level_text, option_values *options,
                         option_values *marks, location_t location);

// Sets the profile-feedback optimisations that were not set explicitly.
void apply_profile_feedback_defaults(option_values *options, const option_values *marks,
                                     int64_t value);

// Parses N[:N[:N[:N]]] of "-falign-NAME=" into VALUES; false (after a report
// when REPORT is set, and with VALUES freed) for malformed text or numbers
// out of range.
bool parse_alignment_spec(const char *text, const char *name, vec<int> *&values, bool report,
                          location_t location);

// Appends the items of the comma list TEXT ("\," stands for a comma) to
// *HOLDER, creating the vector on first use.
void split_comma_list(vec<char *> **holder, const char *text);

}  // namespace orv
