// The driver's option handler: called by the option machinery for every
// option of the driver class, after the option's value is stored. It acts on
// the options the driver understands (search prefixes, output name, language,
// pass-through vectors), answers -dumpspecs, -dumpversion, -dumpfullversion
// and -dumpmachine at once (exit status 0), and saves the option as a switch
// for the specs unless the option is consumed here.
#pragma once

#include <cstdint>

#include "options/option_apply.h"

namespace orv {

struct run_state;

// A handler set for one run: the option machinery passes the set to every
// handler, and the driver's handler finds the run through it.
struct driver_handler_set {
    option_handler_set set;
    run_state *run;
};

// The run of HANDLERS, the set of a driver_handler_set.
run_state &driver_handler_run(const option_handler_set *handlers);

bool driver_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine, void (*target_override)());

}  // namespace orv
