#include "platform/limits.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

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

}  // namespace orv
