// The driver object: one instance lives on the stack of main for the one run
// of the process and owns the run's state. run takes the run's steps in their
// fixed order: record the program name, expand response files, decode the
// command line, start up the process, build the multilib texts and load the
// specs (which processes the command line), export the variables for the
// stage programs, report the unrecognised switches, answer the requests that
// end the run, and compile and link the inputs; it returns the exit status.
#pragma once

#include <cstdint>

#include "driver/run_state.h"
#include "options/option_decode.h"
#include "options/suggest.h"

namespace orv {

class compiler_driver {
public:
    // Hands both flags to the environment manager.
    compiler_driver(bool can_restore, bool trace);
    ~compiler_driver();
    compiler_driver(const compiler_driver &) = delete;
    compiler_driver &operator=(const compiler_driver &) = delete;

    // Runs the steps; a -### listing, held while it is made, goes out in one
    // write at the end.
    int run(int argc, char **argv);
    int run_steps(int argc, char **argv);

    // The steps of run, in their order.
    void record_program_name(const char *argv0);
    void decode_command_line(int argc, char **argv);
    void start_up();
    void assemble_multilib_tables();
    void load_specs();
    void export_driver_name(const char *argv0);
    void export_offload_targets();
    void report_unknown_switches();
    // True when the run must stop now: after errors, or (fatal) with no
    // input to work on or -o for several outputs.
    bool classify_inputs();
    // Runs the spec of every input; a failed input loses its outputs and
    // counts as an error, and the others go on.
    void do_spec_on_infiles();
    // Runs the link command when there is something to link and no error.
    void run_link_step(const char *argv0);
    // Removes the temporary files (and after errors the failed outputs).
    void finish_run();
    int exit_status();

    // Returns the run state to its initial values so that a second run
    // could follow in the same process.
    void reset_state();

    // The run's state, which each step receives; the driver object releases
    // it when it ends.
    run_state state;
    // One byte per input, 1 when the input has no compiler and goes to the
    // link step as it is; made by the input classification.
    unsigned char *link_only_inputs;
    // The decoded command line; element 0 stands for the program name.
    parsed_option *decoded_args;
    uint32_t decoded_arg_count;
    // Misspelling hints and completions; its candidate list is built on
    // first use.
    option_suggester suggester;
};

}  // namespace orv
