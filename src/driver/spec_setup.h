// Spec set-up: set_up_specs (the step load_specs of the driver object)
// processes the command line, copies the compilers table, reads the
// installation's "specs" file or installs the built-in specs, applies the
// option default specs and the self specs, completes the search paths that
// depend on the specs, reads the -specs= files, prepares the two switch
// tables of -fcompare-debug, marks every switch that a spec names as checked
// and chooses the multilib.
#pragma once

#include <cstdint>

#include "options/option_decode.h"

namespace orv {

struct run_state;

// Runs the set-up above for the run RUN; command-line processing may replace
// the decoded options and their count.
void set_up_specs(run_state &run, uint32_t *decoded_count, parsed_option **decoded);

}  // namespace orv
