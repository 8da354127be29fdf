#include "platform/fatal_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orv;

void handler(int) {}

// Whether SIG has a handler (the one recorded, behind the platform's own).
bool handled(int sig)
{
    struct sigaction action = {};
    sigaction(sig, nullptr, &action);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

bool ignored(int sig)
{
    struct sigaction action = {};
    sigaction(sig, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

bool blocked(int sig)
{
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

// Runs CHECKS in a child process, whose signal handling they may change;
// the number of the first check that failed, 0 when none did.
int in_child(int (*checks)())
{
    pid_t child = fork();
    if (child == 0)
        _exit(checks());
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A recorded handler is installed only when armed, for every fatal signal,
// the real-time ones included (a signal ignored stays ignored). Until
// then blocking the fatal signals blocks nothing, unless asked to block
// them whatever is installed.
int deferred_checks()
{
    signal(SIGHUP, SIG_IGN);
    moxit_defer_fatal_signals(handler);
    if (handled(SIGINT) || handled(SIGTERM) || handled(SIGRTMIN))
        return 1;
    {
        moxit_fatal_signals_blocked hold;
        if (blocked(SIGINT))
            return 2;
        moxit_fatal_signals_blocked always(true);
        if (!blocked(SIGINT) || !blocked(SIGRTMIN))
            return 2;
    }
    if (blocked(SIGINT))
        return 2;
    moxit_arm_fatal_signals();
    if (!handled(SIGINT) || !handled(SIGTERM) || !handled(SIGSEGV) || !ignored(SIGHUP))
        return 3;
    if (!handled(SIGRTMIN) || !handled(SIGRTMAX))
        return 4;
    {
        moxit_fatal_signals_blocked hold;
        if (!blocked(SIGINT) || !blocked(SIGTERM) || !blocked(SIGRTMIN))
            return 5;
    }
    if (blocked(SIGINT))
        return 6;
    return 0;
}

TEST(FatalSignals, HandlerIsInstalledOnlyOnceArmed)
{
    EXPECT_EQ(in_child(deferred_checks), 0);
}

// A process that leaves the signals alone keeps every handling it has,
// SIGCHLD's too.
int left_alone_checks()
{
    signal(SIGCHLD, handler);
    moxit_leave_signals_alone();
    moxit_catch_fatal_signals(handler);
    moxit_arm_fatal_signals();
    if (handled(SIGINT) || handled(SIGRTMIN))
        return 1;
    moxit_default_signal_action(SIGCHLD);
    if (!handled(SIGCHLD))
        return 2;
    return 0;
}

TEST(FatalSignals, ProcessThatLeavesSignalsAloneKeepsThem)
{
    EXPECT_EQ(in_child(left_alone_checks), 0);
}

}  // namespace
