// Command-line processing: the decoded command line becomes the switch table,
// the input list and the option vectors (driver/switches.h), and the search
// paths that come from the environment and the installation. Every option
// goes through the option machinery with the driver's handler set: the
// driver's own handler, the common handler and the target handler, and two
// callbacks for unknown options and options of other languages.
#pragma once

#include <cstdint>

#include "driver/driver_options.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
#include "options/suggest.h"

namespace orv {

struct run_state;

// The driver's handler set for RUN (driver/driver_options.h), used for the
// command line and for the options that self specs add.
driver_handler_set driver_option_handlers(run_state &run);

// Run once for the run RUN, when the specs are loaded. The language hook may
// replace the decoded options and their count.
void process_command(run_state &run, uint32_t *decoded_count, parsed_option **decoded);

// The fatal error "input file ... is the same as output file" when OUTPUT
// names one of the inputs (by its canonical name, or as the same regular
// file) or a response file or specs file that the run has read; returns
// otherwise.
void refuse_output_naming_input(const char *output);

// refuse_output_naming_input for the -o file and the -MF files.
void check_output_names(const run_state &run, uint32_t decoded_count, const parsed_option *decoded);

// The unknown-option callback: keeps the option as a switch that a specs file
// may still define (a "-Wno-" form as a recognized one); always false (kept,
// not reported now).
bool on_unknown_driver_option(const parsed_option *decoded);

// The wrong-language callback: an option the driver rejects is an error at
// once; any other is kept as a switch for the compilers proper.
void on_wrong_language_option(const parsed_option *decoded, uint32_t language_mask);

// Reports every switch that is still unchecked once the specs are loaded as
// an unrecognized option, with a hint from SUGGESTER where one is close.
void report_unchecked_switches(option_suggester *suggester);

}  // namespace orv
