// A fatal error ends the input too (fuzz_ending.h): the diagnostic engine
// calls on_final as it shuts down before a fatal ending, and the driver's
// temporary files are removed there, as its exit removes them. An early end
// (an internal error after errors) goes on to its exit, a finding.
#pragma once

#include "diagnostics/diagnostic.h"
#include "driver/temp_files.h"
#include "fuzz_ending.h"

namespace orv {

inline void fuzz_on_final(diagnostic_engine *, bool shut_down)
{
    if (!shut_down)
        return;
    remove_temporary_files();
    orv_fuzz_end_input();
}

// Installs the ending in the engine as it is now; call it after the engine
// is set up.
inline void fuzz_catch_fatal_errors()
{
    global_diagnostic_engine->on_final = fuzz_on_final;
}

}  // namespace orv
