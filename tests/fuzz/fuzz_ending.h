// Lets a fuzz target survive the program's expected ends: an exit through
// exit_with_cleanup (a bound of response-file expansion) and, with
// fuzz_driver_ending.h, a fatal error return to the target instead of ending
// the process. An internal error still ends it, and the fuzzing engine
// reports that. The blocks of the frames left behind are not freed, as at a
// real exit, so a target that uses this runs without leak detection.
#pragma once

#include <csetjmp>

#include "support/xalloc.h"

namespace orv {

inline std::jmp_buf &fuzz_end_point()
{
    static std::jmp_buf point;
    return point;
}

[[noreturn]] inline void fuzz_return_to_target()
{
    std::longjmp(fuzz_end_point(), 1);
}

// Runs BODY; false when it ended by an exit (or a fatal error, see
// fuzz_driver_ending.h). Afterwards an exit ends the process again.
template <typename Body>
bool fuzz_run_to_end(Body body)
{
    bool finished = false;
    exit_cleanup_hook = fuzz_return_to_target;
    if (setjmp(fuzz_end_point()) == 0) {
        body();
        finished = true;
    }
    exit_cleanup_hook = nullptr;
    return finished;
}

}  // namespace orv

// The sanitizer's options of a target that includes this. The sanitizer
// reads them before anything is set up, coverage guards included.
extern "C" __attribute__((no_sanitize("coverage"))) const char *__asan_default_options()
{
    return "detect_leaks=0";
}
