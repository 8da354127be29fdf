// The driver object: one instance lives on the stack of main for the one run
// of the process. run takes the run's steps in their fixed order: record the
// program name, expand response files, decode the command line, start up the
// process, build the multilib texts and load the specs (which processes the
// command line), export the variables for the stage programs, report the
// unrecognised switches, answer the requests that end the run, and compile
// and link the inputs; it returns the exit status.
#pragma once

#include <cstdint>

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

    int run(int argc, char **argv);

    // The steps of run, in their order.
    void record_program_name(const char *argv0);
    void decode_command_line(int argc, char **argv);
    void start_up();
    void assemble_multilib_tables();
    void load_specs();
    void export_driver_name(const char *argv0);
    void export_offload_targets();
    void report_unknown_switches();
    int exit_status();

    // Returns the run state to its initial values so that a second run
    // could follow in the same process.
    void reset_state();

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
