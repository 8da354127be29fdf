// Sets up the diagnostic engine as the driver does at start, so that the
// messages under test print in their real form.
#pragma once

#include "diagnostics/diagnostic.h"

namespace orv {

inline void set_up_driver_diagnostics()
{
    static bool done = false;
    if (done)
        return;
    program_name = "orv++";
    diagnostic_engine_init(global_diagnostic_engine, 0);
    done = true;
}

}  // namespace orv
