// Lets a fuzz target survive the program's expected ends: a fatal error, and
// an exit through exit_with_cleanup (a bound of response-file expansion),
// return to the target instead of ending the process. An internal error
// still ends it, and the fuzzing engine reports that. The blocks of the
// frames left behind are not freed, as at a real exit, so a target that uses
// this runs without leak detection.
#pragma once

#include <csetjmp>

#include "diagnostics/diagnostic.h"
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

// The engine calls on_final as it shuts down before a fatal ending.
inline void fuzz_on_final(diagnostic_engine *)
{
    fuzz_return_to_target();
}

// Installs the return to the target, in the engine as it is now (call it
// again after the engine is set up anew).
inline void fuzz_catch_endings()
{
    exit_cleanup_hook = fuzz_return_to_target;
    global_diagnostic_engine->on_final = fuzz_on_final;
}

// Runs BODY, which calls fuzz_catch_endings; false when it ended by a fatal
// error or an exit. Afterwards nothing returns to the target any more, and
// the engine takes reports again.
template <typename Body>
bool fuzz_run_to_end(Body body)
{
    bool finished = false;
    if (setjmp(fuzz_end_point()) == 0) {
        body();
        finished = true;
    }
    diagnostic_engine *engine = global_diagnostic_engine;
    engine->lock = 0;
    engine->group_depth = 0;
    engine->group_emitted = 0;
    engine->on_final = nullptr;
    exit_cleanup_hook = nullptr;
    return finished;
}

}  // namespace orv

// The sanitizer's options of a target that includes this.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
