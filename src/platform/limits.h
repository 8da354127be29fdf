// Resource limits as the platform reports them. Resources: MOXIT_RLIMIT_STACK
// (3) and MOXIT_RLIMIT_CORE (4). moxit_getrlimit gives the host's values, with
// MOXIT_RLIM_INFINITY (0x7FFFFFFF) for no limit and for any host value at or
// above it; an unknown resource fails with EINVAL. moxit_setrlimit never
// succeeds: EINVAL when the current value exceeds the maximum, else EPERM.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

enum { MOXIT_RLIMIT_STACK = 3, MOXIT_RLIMIT_CORE = 4 };
constexpr std::uint32_t MOXIT_RLIM_INFINITY = 0x7FFFFFFF;

struct moxit_rlimit {
    std::uint32_t rlim_cur;  // current (soft) limit
    std::uint32_t rlim_max;  // maximum (hard) limit
};

int moxit_getrlimit(int resource, moxit_rlimit *limit);
int moxit_setrlimit(int resource, const moxit_rlimit *limit);

// The most bytes one NAME=VALUE string of a child's environment may hold,
// its terminating NUL included: the host refuses to start a program with a
// longer one (32 pages, 128 KiB on Linux).
std::size_t moxit_environment_string_limit();

// Whether the host can start a program with the arguments ARGV (null-
// terminated) and the process's environment: their strings and the
// pointers to them fit the host's limit for a program's arguments (a
// quarter of the stack limit on Linux, 2 MiB by default), and no one
// string passes moxit_environment_string_limit.
bool moxit_arguments_fit(const char *const *argv);

}  // namespace orv
