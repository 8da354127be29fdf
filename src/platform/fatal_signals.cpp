// Catching the signals that end a process, and ending by them afterwards.
#include "platform/fatal_signals.h"

#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace orv {
namespace {

// The signals of fixed number whose default action ends the process.
const int kFixedFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

constexpr int kMaxSignal = 65;
struct sigaction previous_actions[kMaxSignal];
bool caught[kMaxSignal];

bool in_range(int sig)
{
    return sig > 0 && sig < kMaxSignal;
}

}  // namespace

void moxit_fatal_signal_set(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : kFixedFatalSignals)
        sigaddset(set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        sigaddset(set, sig);
}

void moxit_catch_fatal_signals(void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    moxit_fatal_signal_set(&action.sa_mask);
    for (int sig = 1; sig < kMaxSignal; sig++) {
        if (caught[sig] || sigismember(&action.sa_mask, sig) != 1)
            continue;
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        if (sigaction(sig, &action, &previous_actions[sig]) == 0)
            caught[sig] = true;
    }
}

void moxit_resume_fatal_signal(int sig)
{
    if (in_range(sig) && caught[sig]) {
        sigaction(sig, &previous_actions[sig], nullptr);
    } else {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        sigaction(sig, &action, nullptr);
    }
    // The first process of a PID namespace (a container's entry point) is
    // not ended by a signal it sends itself: it ends with the status a shell
    // gives a process the signal ended.
    if (getpid() == 1)
        _exit(128 + sig);
    kill(getpid(), sig);
}

moxit_fatal_signals_blocked::moxit_fatal_signals_blocked()
{
    sigset_t set;
    moxit_fatal_signal_set(&set);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

moxit_fatal_signals_blocked::~moxit_fatal_signals_blocked()
{
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace orv
