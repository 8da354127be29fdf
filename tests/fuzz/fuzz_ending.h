// Lets a fuzz target's input end where the program ends: an exit through
// exit_with_cleanup (a bound of response-file expansion) and, with
// fuzz_driver_ending.h, a fatal error end the input as a normal end
// (fuzz_engine.h). Any other exit (an internal error's) is a finding of the
// engine.
// A target that includes this runs without leak detection (an ending leaves
// its frames' blocks behind, as the program's exit does).
#pragma once

#include "fuzz_engine.h"
#include "support/xalloc.h"

ORV_FUZZ_INPUT_PER_PROCESS;

namespace orv {

// Makes exit_with_cleanup end the input; call it before running the input.
inline void fuzz_expect_exits()
{
    exit_cleanup_hook = orv_fuzz_end_input;
}

}  // namespace orv

// The sanitizer's options of a target that includes this. The sanitizer
// reads them before anything is set up, coverage guards included.
extern "C" __attribute__((no_sanitize("coverage"))) const char *__asan_default_options()
{
    return "detect_leaks=0";
}
