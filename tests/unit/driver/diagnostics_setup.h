// Sets up the diagnostic engine as the driver does at start, so that the
// messages under test print in their real form under the program's name. A
// reset of the run state shuts the engine down, as the end of a run does.
#pragma once

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "driver/reset_state.h"

namespace orv {

inline void set_up_driver_diagnostics()
{
    program_name = "orv++";
    if (!diagnostic_engine_started(global_diagnostic_engine))
        diagnostic_engine_init(global_diagnostic_engine, 0);
}

// The driver's run state back at its start, with the diagnostic engine set
// up again for the messages under test.
inline void reset_driver_for_test()
{
    reset_run_state();
    set_up_driver_diagnostics();
}

}  // namespace orv
