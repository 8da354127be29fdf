// The driver object: the program name, the exit status and the return of
// the run state to its start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "diagnostics_setup.h"
#include "driver/compiler_driver.h"
#include "driver/env_manager.h"
#include "driver/run_state.h"
#include "driver/switches.h"
#include "options/option_apply.h"

namespace orv {
namespace {

// record_program_name keeps what follows the last slash or backslash, whichever comes last, so
// "dir\\sub/x" gives "x". The suffix stays ("orv++.exe"), and a path ending in a separator gives
// an empty name.
TEST(CompilerDriver, ProgramNameIsTheLastComponent)
{
    // One driver serves every case, so each call has to replace the global program_name outright
    // for the next expectation to hold.
    compiler_driver driver(false, false);
    const char *const cases[][2] = {{"orv++", "orv++"},
                                    {"/usr/bin/orv++", "orv++"},
                                    {"c:\\moxit\\bin\\orv++.exe", "orv++.exe"},
                                    {"dir\\sub/x", "x"},
                                    {"dir/", ""}};
    for (const auto &c : cases) {
        driver.record_program_name(c[0]);
        EXPECT_STREQ(program_name, c[1]) << c[0];
    }
}

TEST(CompilerDriver, ExitStatus)
{
    // No error of an earlier test may count here.
    reset_driver_for_test();
    // Another test in the same binary may already have started the option obstack, so it is
    // started here only when it is not running yet.
    if (!option_obstack_started())
        start_option_obstack();
    // exit_status reads active_option_values, so the options need their initial values before the
    // first call.
    init_options_struct(&active_option_values, &explicit_option_marks);
    compiler_driver driver(false, false);
    driver.state.compilation.highest_status = 3;
    // A highest_status of 3 on its own still gives 0. It is passed through only once an error has
    // been counted and x_pass_exit_codes is set, as the later checks show.
    EXPECT_EQ(driver.exit_status(), 0);

    driver.state.compilation.broken_pipe_count = 1;
    // A broken pipe alone gives 2, even though no error has been reported.
    EXPECT_EQ(driver.exit_status(), 2);
    driver.state.compilation.broken_pipe_count = 0;

    ::testing::internal::CaptureStderr();
    // error_at counts an error that exit_status then sees. The capture keeps the message out of
    // the test output.
    error_at(UNKNOWN_LOCATION, "a failure");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver.exit_status(), 1);
    active_option_values.x_pass_exit_codes = 1;
    // With x_pass_exit_codes set, the stored highest_status of 3 replaces the plain 1.
    EXPECT_EQ(driver.exit_status(), 3);
    // A broken pipe outranks everything.
    driver.state.compilation.broken_pipe_count = 2;
    // The broken-pipe 2 still wins over the 3 that pass-exit-codes would give.
    EXPECT_EQ(driver.exit_status(), 2);
    driver.state.compilation.broken_pipe_count = 0;
    active_option_values.x_pass_exit_codes = 0;
}

TEST(CompilerDriver, ResetStateRestoresTheEnvironmentAndTheRunState)
{
    set_up_driver_diagnostics();
    // One variable exists before the driver is built and the other does not, so reset_state must
    // both restore a changed value and remove an added one.
    setenv("ORV_RESET_OLD", "old", 1);
    unsetenv("ORV_RESET_NEW");
    compiler_driver driver(true, false);
    // Both changes go through env, whose record of earlier values is what reset_state puts back.
    env.xput("ORV_RESET_OLD=changed");
    env.xput("ORV_RESET_NEW=set");
    driver.state.command_line.compile_only = 1;
    driver.state.command_line.output_given = 1;
    driver.state.compilation.commands_run_count = 4;
    driver.state.compilation.broken_pipe_count = 1;
    append_assembler_option("-v", 2);
    // save_temps_base comes from malloc because reset_state is expected to release it and leave
    // nullptr.
    driver.state.command_line.save_temps_base = static_cast<char *>(malloc(4));
    std::strcpy(driver.state.command_line.save_temps_base, "out");

    driver.reset_state();
    EXPECT_STREQ(std::getenv("ORV_RESET_OLD"), "old");
    EXPECT_EQ(std::getenv("ORV_RESET_NEW"), nullptr);
    EXPECT_EQ(driver.state.command_line.compile_only, 0);
    EXPECT_EQ(driver.state.command_line.output_given, 0);
    EXPECT_EQ(driver.state.compilation.commands_run_count, 0);
    EXPECT_EQ(driver.state.compilation.broken_pipe_count, 0);
    EXPECT_EQ(assembler_options, nullptr);
    EXPECT_EQ(driver.state.command_line.save_temps_base, nullptr);
    // After the reset, machine_suffix is an empty string, not a null pointer.
    EXPECT_STREQ(driver.state.installation.machine_suffix, "");
    unsetenv("ORV_RESET_OLD");
}

}  // namespace
}  // namespace orv
