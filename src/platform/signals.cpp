/*
 * Translates a host signal number into the platform's number by scanning a fixed table of pairs in
 * order; a host signal missing from the table gives MOXIT_SIG_UNKNOWN.
 */
#include "platform/signals.h"

#include <csignal>

namespace orv {

struct signal_pair {
    int host;
    int moxit;
};

static const signal_pair signal_pairs[] = {
    {SIGABRT, MOXIT_SIGABRT}, {SIGFPE, MOXIT_SIGFPE},   {SIGILL, MOXIT_SIGILL},
    {SIGSEGV, MOXIT_SIGSEGV}, {SIGTERM, MOXIT_SIGTERM}, {SIGALRM, MOXIT_SIGALRM},
    {SIGHUP, MOXIT_SIGHUP},   {SIGINT, MOXIT_SIGINT},   {SIGKILL, MOXIT_SIGKILL},
    {SIGPIPE, MOXIT_SIGPIPE}, {SIGQUIT, MOXIT_SIGQUIT}, {SIGUSR1, MOXIT_SIGUSR1},
    {SIGUSR2, MOXIT_SIGUSR2}, {SIGTRAP, MOXIT_SIGTRAP}, {SIGPROF, MOXIT_SIGPROF},
};

int moxit_signal_from_host(int host_signal)
{
    // The first pair whose host number matches decides. Signal 0, which no table entry holds,
    // falls through to MOXIT_SIG_UNKNOWN.
    for (const signal_pair &pair : signal_pairs)
        if (pair.host == host_signal)
            return pair.moxit;
    return MOXIT_SIG_UNKNOWN;
}

}  // namespace orv
