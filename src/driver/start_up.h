// The process-wide start-up of a run (a step of the driver object): streams
// and message translation, the diagnostic engine, the check of the platform's
// installation, the exit handler that removes the temporary files, the
// fatal-signal handlers, the stack limit and the driver's buffers (the
// driver's obstack of RUN).
#pragma once

namespace orv {

struct run_state;

void start_up_process(run_state &run);

// Sets up the diagnostic engine for a run: colours and URLs as the terminal
// and the environment ask.
void start_diagnostic_engine();

}  // namespace orv
