// Catching the signals that end a process, and ending by them afterwards.
#include "platform/fatal_signals.h"

#include <cstring>
#include <signal.h>
#include <sys/resource.h>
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
// Whether the handler was installed.
bool armed = false;

// The handler the process installed, and the process that installed it: a
// child forked from it that has not yet run another program takes the
// default action instead, so that no child needs to put the actions back.
void (*installed_handler)(int) = nullptr;
// Whether the process keeps the handling it has (moxit_leave_signals_alone).
bool signals_left_alone = false;
volatile pid_t handler_owner = 0;

bool in_range(int sig)
{
    return sig > 0 && sig < kMaxSignal;
}

void on_signal(int sig)
{
    if (getpid() == handler_owner) {
        installed_handler(sig);
        return;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
    kill(getpid(), sig);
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

namespace {

// Installs the handler for the fatal signals.
void catch_signals()
{
    sigset_t set;
    moxit_fatal_signal_set(&set);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    moxit_fatal_signal_set(&action.sa_mask);
    // One call a signal: the action is set, and put back where it was to
    // ignore the signal.
    for (int sig = 1; sig < kMaxSignal; sig++) {
        if (caught[sig] || sigismember(&set, sig) != 1 ||
            sigaction(sig, &action, &previous_actions[sig]) != 0)
            continue;
        if (previous_actions[sig].sa_handler == SIG_IGN)
            sigaction(sig, &previous_actions[sig], nullptr);
        else
            caught[sig] = true;
    }
}

}  // namespace

void moxit_leave_signals_alone()
{
    signals_left_alone = true;
}

void moxit_defer_fatal_signals(void (*handler)(int))
{
    if (signals_left_alone)
        return;
    installed_handler = handler;
    handler_owner = getpid();
}

void moxit_arm_fatal_signals()
{
    if (installed_handler == nullptr || signals_left_alone || armed)
        return;
    catch_signals();
    armed = true;
}

void moxit_catch_fatal_signals(void (*handler)(int))
{
    moxit_defer_fatal_signals(handler);
    moxit_arm_fatal_signals();
}

void moxit_default_signal_action(int sig)
{
    if (signals_left_alone)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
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

void moxit_block_fatal_signals(sigset_t *saved)
{
    sigset_t set;
    moxit_fatal_signal_set(&set);
    sigprocmask(SIG_BLOCK, &set, saved);
}

void moxit_die_by_signal(int sig)
{
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), sig);
    // A signal whose default action does not end the process.
    _exit(128 + sig);
}

moxit_fatal_signals_blocked::moxit_fatal_signals_blocked(bool always) : blocked_(always || armed)
{
    if (blocked_)
        moxit_block_fatal_signals(&saved_);
}

moxit_fatal_signals_blocked::~moxit_fatal_signals_blocked()
{
    if (blocked_)
        sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace orv
