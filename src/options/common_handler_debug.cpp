// Selecting the debug output format and level.
#include "diagnostics/report.h"
#include "options/common_handler.h"

namespace orv {

// Records the debug format and level in the option state, and uses MARKS to remember a format
// chosen explicitly, so that a later, different explicit choice is reported. The names below are
// indexed by the format constants.
static const char *const debug_format_names[] = {"none", "stabs", "dwarf-2", "xcoff", "vms"};

void select_debug_output(int format, int extended, const char *level_text, option_values *options,
                         option_values *marks, location_t location)
{
    option_state *state = &options->state;
    state->extended_debug = extended != 0;
    // NONE keeps a format that is already in place, so a level-only option after a format option
    // does not replace it; without one, DWARF 2 is chosen.
    if (format == DEBUG_FORMAT_NONE) {
        if (state->debug_format == DEBUG_FORMAT_NONE)
            state->debug_format = DEBUG_FORMAT_DWARF2;
    } else {
        // Only a format stored in MARKS by an earlier explicit choice counts as a conflict, and
        // the new format is still stored after the report.
        if (marks->state.debug_format != DEBUG_FORMAT_NONE &&
            state->debug_format != DEBUG_FORMAT_NONE && state->debug_format != format)
            error_at(location, "debug format %qs conflicts with prior selection",
                     debug_format_names[format]);
        state->debug_format = format;
        marks->state.debug_format = format;
    }

    // An empty level raises 0 or 1 to 2 but leaves 3 in place.
    if (level_text[0] == '\0') {
        if (state->debug_level < 2)
            state->debug_level = 2;
        return;
    }
    int error = 0;
    int64_t level = parse_integer_argument(level_text, &error, false);
    // A level beyond 64 bits parses as all ones without an error: too high.
    if (error != 0)
        error_at(location, "unrecognized debug output level %qs", level_text);
    else if (uint64_t(level) > 3)
        error_at(location, "debug output level %qs is too high", level_text);
    else
        state->debug_level = int32_t(level);
}

}  // namespace orv
