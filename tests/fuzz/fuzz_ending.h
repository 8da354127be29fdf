// Lets a fuzz target's input end where the program ends: an exit through
// exit_with_cleanup (a bound of response-file expansion) and, with
// fuzz_driver_ending.h, a fatal error end the input as a normal end
// (fuzz_engine.h). Any other exit, and a failed internal check, is a
// finding of the engine.
// A target that includes this runs without leak detection (an ending leaves
// its frames' blocks behind, as the program's exit does).
#pragma once

#include "fuzz_engine.h"
#include "support/assertion.h"
#include "support/xalloc.h"

#include <cstdio>
#include <cstdlib>

ORV_FUZZ_INPUT_PER_PROCESS;

namespace orv {

// A failed internal check is a finding also where no diagnostic engine is
// there to report it: it would otherwise leave through exit_with_cleanup
// and look like an input's normal end.
[[noreturn]] inline void fuzz_failed_assertion(const char *file, int line, const char *function)
{
    std::fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
    std::abort();
}

// Makes exit_with_cleanup end the input; call it before running the input.
inline void fuzz_expect_exits()
{
    exit_cleanup_hook = orv_fuzz_end_input;
    if (assertion_failure_reporter == nullptr)
        assertion_failure_reporter = fuzz_failed_assertion;
}

}  // namespace orv

// The sanitizer's options of a target that includes this. The sanitizer
// reads them before anything is set up, coverage guards included.
extern "C" __attribute__((no_sanitize("coverage"))) const char *__asan_default_options()
{
    return "detect_leaks=0";
}
