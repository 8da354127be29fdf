// Output files of the stand-ins, written so that no failure leaves a
// half-written file and no output replaces a file before the run is done
// with it (an input that the output names, or the previous good version):
// a regular file (or a new one) is written to a temporary file beside it,
// which replaces it only when everything was written; a target that exists
// and is not a regular file (a device such as /dev/null, a pipe) is written
// directly and never removed. "-" is standard output.
#pragma once

#include <cstdio>
#include <string>

namespace orv::stage {

struct stage_output {
    std::string target;       // as named
    std::string destination;  // the file the temporary replaces
    std::string temporary;    // empty when the target is written directly
    std::FILE *stream = nullptr;
};

// Opens OUT for TARGET; false with errno set when it cannot be opened.
bool stage_output_open(const std::string &target, stage_output &out);

// Flushes and closes the stream and puts the temporary file in the target's
// place (with the target's permissions when it existed). False with errno
// set when any of it failed; the temporary file is then gone.
bool stage_output_commit(stage_output &out);

// Closes the stream and removes the temporary file; a target written
// directly stays as it is.
void stage_output_discard(stage_output &out);

}  // namespace orv::stage
