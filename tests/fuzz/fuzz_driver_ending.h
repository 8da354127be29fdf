// A fatal error returns to the fuzz target too (fuzz_ending.h): the engine
// calls on_final as it shuts down before a fatal ending.
#pragma once

#include "diagnostics/diagnostic.h"
#include "fuzz_ending.h"

namespace orv {

inline void fuzz_on_final(diagnostic_engine *, bool)
{
    fuzz_return_to_target();
}

// Installs the return in the engine as it is now; call it inside the body of
// fuzz_run_to_end, after the engine is set up.
inline void fuzz_catch_fatal_errors()
{
    global_diagnostic_engine->on_final = fuzz_on_final;
}

// After fuzz_run_to_end: the engine takes reports again, and its shutdown
// returns nowhere.
inline void fuzz_release_engine()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    engine->lock = 0;
    engine->group_depth = 0;
    engine->group_emitted = 0;
    engine->on_final = nullptr;
}

}  // namespace orv
