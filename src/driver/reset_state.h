// The driver's process-wide run state back at its start, so that another run
// may follow in the same process: the program's driver object and every test
// that runs parts of the driver call reset_run_state, and every object of the
// run state is reset there.
#pragma once

namespace orv {

void reset_run_state();

}  // namespace orv
