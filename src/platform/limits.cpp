#include "platform/limits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

namespace orv {

// The host resource for a platform resource number, -1 for none.
static int host_resource(int resource)
{
    switch (resource) {
    case MOXIT_RLIMIT_STACK:
        return RLIMIT_STACK;
    case MOXIT_RLIMIT_CORE:
        return RLIMIT_CORE;
    default:
        return -1;
    }
}

static std::uint32_t platform_limit_value(rlim_t value)
{
    if (value == RLIM_INFINITY || value >= MOXIT_RLIM_INFINITY)
        return MOXIT_RLIM_INFINITY;
    return static_cast<std::uint32_t>(value);
}

int moxit_getrlimit(int resource, moxit_rlimit *limit)
{
    int host = host_resource(resource);
    if (host < 0 || limit == nullptr) {
        errno = EINVAL;
        return -1;
    }
    rlimit value;
    if (getrlimit(static_cast<__rlimit_resource>(host), &value) != 0)
        return -1;
    limit->rlim_cur = platform_limit_value(value.rlim_cur);
    limit->rlim_max = platform_limit_value(value.rlim_max);
    return 0;
}

int moxit_setrlimit(int resource, const moxit_rlimit *limit)
{
    if (host_resource(resource) < 0 || limit == nullptr || limit->rlim_cur > limit->rlim_max)
        errno = EINVAL;
    else
        errno = EPERM;
    return -1;
}

std::size_t moxit_environment_string_limit()
{
    long page = sysconf(_SC_PAGESIZE);
    return 32 * static_cast<std::size_t>(page > 0 ? page : 4096);
}

// Adds to *TOTAL what the strings of VECTOR and the pointers to them take
// of a new program's argument space; false when one string is longer than
// the host takes.
static bool count_vector(const char *const *vector, std::size_t *total)
{
    std::size_t longest = moxit_environment_string_limit();
    for (; vector != nullptr && *vector != nullptr; vector++) {
        std::size_t size = std::strlen(*vector) + 1;
        if (size > longest)
            return false;
        *total += size + sizeof(char *);
    }
    *total += sizeof(char *);
    return true;
}

bool moxit_arguments_fit(const char *const *argv)
{
    // The host caps the space at three quarters of its default stack
    // limit of 8 MiB however large the stack may grow; a page is left for
    // the program's own name and the start-up data stored beside them.
    long reported = sysconf(_SC_ARG_MAX);
    std::size_t limit =
        std::min<std::size_t>(reported > 0 ? std::size_t(reported) : 131072, std::size_t(6) << 20);
    std::size_t total = std::size_t(sysconf(_SC_PAGESIZE));
    return count_vector(argv, &total) && count_vector(environ, &total) && total <= limit;
}

}  // namespace orv
