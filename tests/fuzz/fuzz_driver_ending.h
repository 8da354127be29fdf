// A fatal error ends the input too (fuzz_ending.h): the diagnostic engine
// finishes its output as it shuts down before a fatal ending, and the
// driver's temporary files are removed there, as its exit removes them. The
// rest of that shutdown is done by the input's release (fuzz_release_driver).
// An early end (an internal error after errors) goes on to its exit, a
// finding.
#pragma once

#include <optional>

#include "diagnostics/diagnostic.h"
#include "driver/compiler_driver.h"
#include "driver/info_output.h"
#include "driver/reset_state.h"
#include "driver/temp_files.h"
#include "fuzz_driver_environment.h"
#include "fuzz_driver_files.h"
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

// The driver's run state back at its start, the diagnostic engine's
// shutdown that an input's end cut short completed (without ending the
// input).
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

// The driver of the running input, and the run state it owns: an ending
// leaves the run's frames without destroying anything in them, so the
// driver is not one of their objects.
inline std::optional<compiler_driver> fuzz_driver;

// The input's release: its temporary files removed, its driver destroyed and
// the run state reset, which restores the environment that the run exported
// to its commands, and the environment put back as the first input found it
// (fuzz_driver_environment.h), so that every input starts from the same one.
inline void fuzz_release_driver()
{
    remove_temporary_files();
    fuzz_driver.reset();
    fuzz_reset_run_state();
    test::fuzz_release_environment();
    test::fuzz_confine_files(false);
}

// The run of compiler_driver::run, with the ending of the input installed
// once the engine is set up.
inline void fuzz_run_driver(int argc, char **argv)
{
    compiler_driver &driver = fuzz_driver.emplace(true, false);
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

// One input's run of the driver over ARGV from a fresh run state, released
// before it returns however it ended.
inline void fuzz_run_driver_input(int argc, char **argv)
{
    test::fuzz_hold_environment();
    test::fuzz_confine_files(true);
    fuzz_run_input(
        [&] {
            fuzz_reset_run_state();
            fuzz_expect_exits();
            fuzz_run_driver(argc, argv);
        },
        fuzz_release_driver);
}

}  // namespace orv
