// The platform's signal numbers and their host counterparts. Platform numbers
// appear only in status words (spawn.h) and in the tables of signal names and
// descriptions; handlers are installed and signals raised with host numbers.
#pragma once

namespace orv {

enum {
    MOXIT_SIGABRT = 288,
    MOXIT_SIGFPE = 289,
    MOXIT_SIGILL = 290,
    MOXIT_SIGSEGV = 291,
    MOXIT_SIGTERM = 292,
    MOXIT_SIGALRM = 293,
    MOXIT_SIGHUP = 294,
    MOXIT_SIGINT = 295,
    MOXIT_SIGKILL = 296,
    MOXIT_SIGPIPE = 297,
    MOXIT_SIGQUIT = 298,
    MOXIT_SIGUSR1 = 299,
    MOXIT_SIGUSR2 = 300,
    MOXIT_SIGTRAP = 302,
    MOXIT_SIGPROF = 304,
    MOXIT_SIG_UNKNOWN = 305,  // a host signal the platform has no number for
};

// The platform number of a host signal, MOXIT_SIG_UNKNOWN when it has none.
int moxit_signal_from_host(int host_signal);

}  // namespace orv
