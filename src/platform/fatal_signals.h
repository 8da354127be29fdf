// The signals that end a process by default and that a handler may catch
// (SIGKILL and SIGSTOP cannot be caught): the interrupts, the faults (SIGSEGV,
// SIGBUS, SIGABRT, ...), the timers, the limits and the real-time signals. A
// program that leaves files behind on its way out catches them all, removes
// its files, and then ends by the same signal as it would have without the
// handler.
#pragma once

#include <csignal>

namespace orv {

// Fills SET with the fatal signals.
void moxit_fatal_signal_set(sigset_t *set);

// Installs HANDLER for every fatal signal that is not ignored (a signal the
// parent ignores stays ignored), with all of them blocked while it runs, and
// keeps the action each had before; one sigaction call a signal (two for
// one that was ignored). In a child forked from this process, until it runs
// another program, each signal takes its default action instead.
void moxit_catch_fatal_signals(void (*handler)(int));

// Records HANDLER for the fatal signals without installing it: a process
// that starts no child and makes no file to remove ends by the default
// actions, with nothing to clean up. moxit_arm_fatal_signals installs it.
void moxit_defer_fatal_signals(void (*handler)(int));

// Installs the handler recorded by moxit_defer_fatal_signals (or
// moxit_catch_fatal_signals) for every fatal signal, the real-time ones
// included (a child may hold files that only its own handler removes):
// called as a child is started and before a file to remove is made. Nothing
// when no handler is recorded, it is installed already, or the signals are
// left alone.
void moxit_arm_fatal_signals();

// Gives SIG its default action (SIGCHLD, which a launcher may have left
// ignored; SIGABRT for a core dump), unless the signals are left alone.
void moxit_default_signal_action(int sig);

// From now on no call here takes or changes a signal's handling: a host
// that runs the program's code in its own process (a fuzzing engine, a
// sanitizer's run time) keeps every handler it set.
void moxit_leave_signals_alone();

// Called by the handler once its files are gone: puts back the action SIG had
// before moxit_catch_fatal_signals (the default, or a run-time library's own
// handler) and raises SIG again, delivered when the handler returns. The
// first process of a PID namespace, which its own signal does not end, ends
// with status 128 + SIG instead. Neither allocates nor takes a lock.
void moxit_resume_fatal_signal(int sig);

// Blocks the fatal signals, the mask before into SAVED when not null.
void moxit_block_fatal_signals(sigset_t *saved);

// Ends the process now by SIG, with its default action and without a core
// file (a program that ends as the program it ran ended).
[[noreturn]] void moxit_die_by_signal(int sig);

// Blocks the fatal signals for its lifetime, so that a handler never sees a
// list half-changed nor a file made but not yet listed. While no handler is
// installed it makes no call (a signal's default action has no list to
// see), unless ALWAYS: a file that lives only as long as the block (a name
// given and taken back at once) then outlives no signal either.
class moxit_fatal_signals_blocked {
public:
    explicit moxit_fatal_signals_blocked(bool always = false);
    ~moxit_fatal_signals_blocked();
    moxit_fatal_signals_blocked(const moxit_fatal_signals_blocked &) = delete;
    moxit_fatal_signals_blocked &operator=(const moxit_fatal_signals_blocked &) = delete;

private:
    sigset_t saved_;
    bool blocked_;
};

}  // namespace orv
