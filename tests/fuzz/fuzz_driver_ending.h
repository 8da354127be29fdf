// A fatal error ends the input too (fuzz_ending.h): the diagnostic engine
// finishes its output as it shuts down before a fatal ending, and the
// driver's temporary files are removed there, as its exit removes them. The
// rest of that shutdown is done by the input's release (fuzz_release_driver).
// An early end (an internal error after errors) goes on to its exit, a
// finding.
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>
#include <optional>

#include "diagnostics/diagnostic.h"
#include "driver/compiler_driver.h"
#include "driver/reset_state.h"
#include "driver/temp_files.h"
#include "fuzz_driver_environment.h"
#include "fuzz_driver_files.h"
#include "fuzz_ending.h"
#include "platform/fatal_signals.h"
#include "support/temp_directory.h"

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

// The signals whose handling the driver's start-up sets, and the handling
// libFuzzer gave them (its handlers of Ctrl-C and of a cluster's SIGTERM
// print "run interrupted" and the run's statistics and end the process
// with its status for that), kept as an input starts.
inline constexpr int fuzz_driver_signals[] = {SIGCHLD, SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE};
inline struct sigaction fuzz_engine_handling[std::size(fuzz_driver_signals)];

// Called as soon as the driver's start-up is done, when set: a check's
// target runs its own code there, in the driver's run
// (driver_overflow_probe.cpp).
inline void (*fuzz_after_start_up)() = nullptr;

// The driver as compiler_driver::run runs it, but that the signals keep the
// handling they had when the input started: a stopped target ends as
// libFuzzer ends it.
class fuzz_compiler_driver final : public compiler_driver {
public:
    using compiler_driver::compiler_driver;
    void start_up() override
    {
        compiler_driver::start_up();
        if (fuzz_after_start_up != nullptr)
            fuzz_after_start_up();
        fuzz_catch_fatal_errors();
        for (size_t i = 0; i < std::size(fuzz_driver_signals); i++)
            sigaction(fuzz_driver_signals[i], &fuzz_engine_handling[i], nullptr);
    }
};

// The driver of the running input, and the run state it owns: an ending
// leaves the run's frames without destroying anything in them, so the
// driver is not one of their objects.
inline std::optional<fuzz_compiler_driver> fuzz_driver;

// The input's release: its temporary files removed, its driver destroyed and
// the run state reset, which restores the environment that the run exported
// to its commands, the temporary directory forgotten (the next input's
// environment chooses it again), and the environment put back as the first
// input found it (fuzz_driver_environment.h), so that every input starts
// from the same one.
inline void fuzz_release_driver()
{
    remove_temporary_files();
    fuzz_driver.reset();
    fuzz_reset_run_state();
    forget_temp_directory();
    test::fuzz_release_environment();
    test::fuzz_confine_files(false);
}

// One input's run of the driver over ARGV (compiler_driver::run) from a
// fresh run state, released before it returns however it ended. Returns the
// run's exit status, or -1 when a fatal error ended it.
inline int fuzz_run_driver_input(int argc, char **argv)
{
    volatile int status = -1;  // read after an ending's long jump
    // The driver takes none of the handlers libFuzzer and the sanitizers set
    // (the stack overflow's, on its alternate stack, among them).
    moxit_leave_signals_alone();
    for (size_t i = 0; i < std::size(fuzz_driver_signals); i++)
        sigaction(fuzz_driver_signals[i], nullptr, &fuzz_engine_handling[i]);
    test::fuzz_hold_environment();
    test::fuzz_confine_files(true);
    fuzz_run_input(
        [&] {
            fuzz_reset_run_state();
            fuzz_expect_exits();
            status = fuzz_driver.emplace(true, false).run(argc, argv);
        },
        fuzz_release_driver);
    return status;
}

}  // namespace orv
