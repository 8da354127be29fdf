// The configured default options: the option default specs applied to an
// empty command line, handed out as switch texts, and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/configure_options.h"
#include "driver/run_state.h"
#include "driver/switches.h"
#include "options/option_decode.h"

namespace orv {
namespace {

void collect(const char *text, void *data)
{
    static_cast<std::vector<std::string> *>(data)->push_back(text);
}

std::vector<std::string> configured_options()
{
    std::vector<std::string> texts;
    driver_get_configure_time_options(collect, &texts);
    return texts;
}

TEST(ConfigureOptions, DefaultProcessorForTuningAndArchitecture)
{
    set_up_driver_diagnostics();
    const std::vector<std::string> expected = {"mtune=pentium", "march=pentium"};
    EXPECT_EQ(configured_options(), expected);
    EXPECT_EQ(option_obstack.current_chunk, nullptr);

    // Each call sets everything up again.
    EXPECT_EQ(configured_options(), expected);
}

TEST(ConfigureOptions, AnotherRunsSwitchTableIsNotRead)
{
    set_up_driver_diagnostics();
    // A -march= in the table would suppress both defaults; the options are
    // found in a run of their own, and the caller's run stays as it was.
    run_state caller;
    static const char *const no_args[] = {nullptr};
    append_switch(caller.parsed, "-march=native", 0, no_args, true, true);
    append_switch(caller.parsed, "-o", 0, no_args, false, true);
    const std::vector<std::string> expected = {"mtune=pentium", "march=pentium"};
    EXPECT_EQ(configured_options(), expected);
    EXPECT_EQ(caller.parsed.switches.count, 2);
    caller.release();
}

}  // namespace
}  // namespace orv
