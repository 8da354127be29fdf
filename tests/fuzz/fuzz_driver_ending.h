// A fatal error ends the input too (fuzz_ending.h): the diagnostic engine
// finishes its output as it shuts down before a fatal ending, and the
// driver's temporary files are removed there, as its exit removes them. The
// rest of that shutdown is done by the next input's fuzz_reset_run_state. An
// early end (an internal error after errors) goes on to its exit, a finding.
#pragma once

#include <optional>

#include "diagnostics/diagnostic.h"
#include "driver/compiler_driver.h"
#include "driver/info_output.h"
#include "driver/reset_state.h"
#include "driver/temp_files.h"
#include "fuzz_ending.h"

namespace orv {

// Whether the engine's shutdown ends the current input: from
// fuzz_catch_fatal_errors to the input's end.
inline bool fuzz_shutdown_ends_input;

// The engine's output, whose finish at shutdown ends the input.
class fuzz_ending_output final : public fuzz_forwarding_output {
public:
    using fuzz_forwarding_output::fuzz_forwarding_output;
    void finish(diagnostic_engine *engine, bool shut_down) override
    {
        // The shutdown that ending the input cut short, resumed by the reset.
        if (ended)
            return;
        inner->finish(engine, shut_down);
        if (!shut_down || !fuzz_shutdown_ends_input)
            return;
        ended = true;
        fuzz_shutdown_ends_input = false;
        remove_temporary_files();
        fuzz_end_input();
    }
};

// The driver's run state back at its start for the next input, the
// diagnostic engine's shutdown that an earlier input's end cut short
// completed (without ending this input); call it first.
inline void fuzz_reset_run_state()
{
    fuzz_shutdown_ends_input = false;
    reset_run_state();
}

// Installs the ending in the engine as it is now; call it after the engine
// is set up.
inline void fuzz_catch_fatal_errors()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    engine->output = new fuzz_ending_output(engine->output);
    fuzz_shutdown_ends_input = true;
}

// The run of compiler_driver::run, with the ending of the input installed
// once the engine is set up. The environment the run exports to its commands
// is restored by the next input's reset: every input starts from the same
// environment, and the exported texts are freed. The driver, and the run
// state it owns, outlive the input, since an ending leaves its frames
// without destroying anything in them: the next run releases them first.
inline void fuzz_run_driver(int argc, char **argv)
{
    static std::optional<compiler_driver> last;
    last.reset();
    compiler_driver &driver = last.emplace(true, false);
    driver.record_program_name(argv[0]);
    driver.decode_command_line(argc, argv);
    driver.start_up();
    fuzz_catch_fatal_errors();
    driver.assemble_multilib_tables();
    driver.load_specs();
    driver.report_unknown_switches();
    if (print_requested_info(driver.state) != 0 && !driver.classify_inputs()) {
        driver.do_spec_on_infiles();
        driver.run_link_step(argv[0]);
    }
    driver.finish_run();
}

}  // namespace orv
