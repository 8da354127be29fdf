// A fatal error returns to the fuzz target too (fuzz_ending.h): the engine
// finishes its output as it shuts down before a fatal ending.
#pragma once

#include "diagnostics/diagnostic.h"
#include "fuzz_ending.h"

namespace orv {

// The engine's output, but its finish returns to the target.
class fuzz_returning_output final : public diagnostic_output {
public:
    explicit fuzz_returning_output(diagnostic_output *inner) : inner(inner) {}
    ~fuzz_returning_output() override { delete inner; }
    void begin_group(diagnostic_engine *engine) override { inner->begin_group(engine); }
    void emit(diagnostic_engine *engine, const diagnostic &shown) override
    {
        inner->emit(engine, shown);
    }
    void after_emit(diagnostic_engine *engine, const diagnostic &shown) override
    {
        inner->after_emit(engine, shown);
    }
    void end_group(diagnostic_engine *engine) override { inner->end_group(engine); }
    void finish(diagnostic_engine *, bool) override { fuzz_return_to_target(); }

    diagnostic_output *inner;
};

inline fuzz_returning_output *fuzz_installed_output = nullptr;

// Installs the return in the engine as it is now; call it inside the body of
// fuzz_run_to_end, after the engine is set up.
inline void fuzz_catch_fatal_errors()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    fuzz_installed_output = new fuzz_returning_output(engine->output);
    engine->output = fuzz_installed_output;
}

// After fuzz_run_to_end: the engine takes reports again, and its shutdown
// returns nowhere.
inline void fuzz_release_engine()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    engine->lock = 0;
    engine->group_depth = 0;
    engine->group_emitted = 0;
    if (engine->output == fuzz_installed_output && fuzz_installed_output != nullptr) {
        engine->output = fuzz_installed_output->inner;
        fuzz_installed_output->inner = nullptr;
        delete fuzz_installed_output;
    }
    fuzz_installed_output = nullptr;
}

}  // namespace orv
