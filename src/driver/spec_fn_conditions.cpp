// Implements driver/spec_functions.h.
// The spec functions that answer a yes-or-no question for a braced
// condition: the empty text (matched) or null. gt compares two numbers,
// debug-level-gt the -g level with a number, sanitize asks whether a
// sanitizer is on in the -fsanitize= set.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/spec_functions.h"
#include "options/common_handler_sanitize.h"
#include "options/option_apply.h"

namespace orv {

// Every undefined-behaviour check of the -fsanitize= set.
constexpr uint32_t SANITIZE_UNDEFINED_CHECKS = 0x3FFFFE0;

// TEXT read as a whole decimal integer of the long range; any other text is
// a malformed spec and stops the run.
static long read_spec_integer(const char *text, const char *function)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        fatal_error(UNKNOWN_LOCATION, "invalid number %qs in %%:%s", text, function);
    return value;
}

const char *greater_than_spec_func(run_state &, int argc, const char **argv)
{
    if (argc == 1)
        return nullptr;
    if (argc == 0)
        fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:gt");
    long first = read_spec_integer(argv[argc - 2], "gt");
    long second = read_spec_integer(argv[argc - 1], "gt");
    return first > second ? "" : nullptr;
}

const char *debug_level_greater_than_spec_func(run_state &, int argc, const char **argv)
{
    if (argc != 1)
        fatal_error(UNKNOWN_LOCATION, "wrong number of arguments to %%:debug-level-gt");
    long level = read_spec_integer(argv[0], "debug-level-gt");
    return active_option_values.state.debug_level > level ? "" : nullptr;
}

const char *spec_fn_sanitize(run_state &, int argc, const char **argv)
{
    if (argc != 1)
        return nullptr;
    uint32_t enabled = active_option_values.state.sanitize_enabled;
    bool on;
    if (std::strcmp(argv[0], "address") == 0)
        on = (enabled & SANITIZE_USER_ADDRESS) != 0;
    else if (std::strcmp(argv[0], "kernel-address") == 0)
        on = (enabled & SANITIZE_KERNEL_ADDRESS) != 0;
    else if (std::strcmp(argv[0], "thread") == 0)
        on = (enabled & SANITIZE_THREAD) != 0;
    else if (std::strcmp(argv[0], "undefined") == 0)
        on = (enabled & SANITIZE_UNDEFINED_CHECKS) != 0 &&
             active_option_values.x_fsanitize_undefined_trap_on_error == 0;
    else if (std::strcmp(argv[0], "leak") == 0)
        on = (enabled & (SANITIZE_ADDRESS | SANITIZE_THREAD | SANITIZE_LEAK)) == SANITIZE_LEAK;
    else
        on = false;
    return on ? "" : nullptr;
}

}  // namespace orv
