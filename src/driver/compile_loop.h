// Input classification, the compilation loop and the link step (steps of the
// driver object). LINK_ONLY holds one byte per input, 1 when the input has no
// compiler and goes to the link step as it is; the classification makes it.
#pragma once

namespace orv {

struct run_state;

// Finds the compilers-table row of every input and makes *LINK_ONLY. True
// when the run must stop now: after errors. Fatal with no input to work on,
// or with -o for several outputs.
bool classify_input_files(run_state &run, unsigned char **link_only);

// Runs the spec of every input; a failed input loses its outputs and counts
// as an error, and the others go on. With -o and several compiled inputs, the
// names derived from the -o name (the kept files of -save-temps=obj, the
// dependency files of -MD and -MMD) are each input's own: its base name in the
// output's directory.
void compile_input_files(run_state &run, unsigned char *link_only);

// Runs the link command when there is something to link and no error;
// ARGV0 is the driver's own name for the link stage.
void run_link_command(run_state &run, const char *argv0, const unsigned char *link_only);

}  // namespace orv
