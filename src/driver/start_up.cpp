// The process-wide start-up of a run: streams and messages, the diagnostic
// engine, the platform check, the exit handler, the fatal-signal handler
// (recorded, installed once the run has something to clean up), the stack
// limit and the driver's buffers.
#include "driver/start_up.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/format.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "driver/run_state.h"
#include "driver/temp_files.h"
#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/spawn.h"
#include "support/block_pool.h"
#include "support/paths.h"
#include "support/stack_limit.h"
#include "support/temp_directory.h"

namespace orv {

// The program cannot run without the platform's installation: MOXDIR names
// it, and MOXIT names the platform's configuration file.
static void check_platform_environment(void)
{
    if (std::getenv("MOXDIR") != nullptr)
        return;
    const char *moxit = std::getenv("MOXIT");
    if (moxit == nullptr)
        fatal_error(UNKNOWN_LOCATION, "environment variable MOXIT not defined");
    if (moxit_access(moxit, MOXIT_R_OK) == 0)
        fatal_error(UNKNOWN_LOCATION, "environment variable MOXIT points to corrupt file %qs",
                    moxit);
    fatal_error(UNKNOWN_LOCATION, "environment variable MOXIT points to missing file %qs", moxit);
}

void start_diagnostic_engine()
{
    diagnostic_engine_init(global_diagnostic_engine, 0);
    diagnostic_engine_color_mode(global_diagnostic_engine, -1);
    diagnostic_engine_url_mode(global_diagnostic_engine, -1);
}

void start_up_process(run_state &run)
{
    disable_stream_locking(stdin);
    disable_stream_locking(stdout);
    disable_stream_locking(stderr);
    init_message_translation();

    start_diagnostic_engine();

    check_platform_environment();

    if (!exit_handler_registered) {
        if (std::atexit(remove_temporary_files) != 0)
            fatal_error(UNKNOWN_LOCATION, "atexit failed");
        exit_handler_registered = true;
    }

    // A signal that the parent ignores stays ignored; the others remove the
    // temporary files before the driver ends. While the handler runs, the
    // other fatal signals wait, so that one cleaning up is never interrupted
    // by another. The handler is installed with the run's first stage or
    // first file: until then a signal has nothing to clean up, and a run that starts nothing
    // (-###, help, versions) takes no signal at all.
    moxit_defer_fatal_signals(on_fatal_signal);
    // The old text of an output written in place is kept in the run's
    // temporary folder where its own directory takes no file.
    moxit_output_use_spare_folder(choose_temp_directory);

    raise_stack_limit(67108864);

    obstack_setup(&run.storage.driver_obstack, 0, 0, pool_chunk_alloc, pool_chunk_free);
}

}  // namespace orv
