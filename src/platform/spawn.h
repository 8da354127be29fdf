// Running a child program to its end, as the platform's spawn calls do. Mode
// MOXIT_P_WAIT (1) is the only mode: the call returns once the child has ended,
// with its status word: the exit code in bits 0-7 and, when a signal ended the
// child, that signal's platform number (signals.h) in bits 8-17 (any bit of
// 0x3ff00 set means a signal; a host signal without a platform number gives
// 305). A program that cannot be started gives -1 with errno (ENOENT, EACCES,
// ENOEXEC, ...), never an exit status. "/dev/env/" names are expanded in the
// program name (files.h). The "p" variants look a bare name up in the host's
// PATH; the "e" variants pass the environment vector envp, the others the
// parent's. Any other mode fails with EINVAL. The child is never left running:
// the fatal signals (SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE) are blocked
// from before it starts until it is recorded for moxit_end_running_child, and
// when waiting for it fails, it is ended as that call ends it and the call
// fails with the error of the wait. A child is killed (SIGKILL) when the
// process that started it ends, however it ends; where that cannot be set
// up, the program is not run and the call fails with that error (EPERM
// under a filter that refuses it). Before the first child starts, SIGCHLD
// gets its default action (a launcher may have left it ignored), and the
// handler recorded for the fatal signals is installed (fatal_signals.h).
#pragma once

#include <sys/types.h>

namespace orv {

enum { MOXIT_P_WAIT = 1 };

int moxit_spawnv(int mode, const char *path, const char *const argv[]);
int moxit_spawnvp(int mode, const char *file, const char *const argv[]);
int moxit_spawnve(int mode, const char *path, const char *const argv[], const char *const envp[]);
int moxit_spawnvpe(int mode, const char *file, const char *const argv[], const char *const envp[]);

// Runs the program HOST (a host name; a bare one looked up in PATH when
// SEARCH_PATH) with ARGV and ENVP (null: this process's environment) to its
// end, as the spawn calls run theirs, its host wait status into
// WAIT_STATUS; 0, or -1 with errno when it could not be started or waited
// for.
int moxit_run_program(const char *host, bool search_path, const char *const argv[],
                      const char *const envp[], int *wait_status);

// Forks a child for a caller that sets it up itself, as the spawn calls
// start theirs: 0 in the child, whose fatal signals have their default
// actions and whose signal mask is the caller's, and which is killed (SIGKILL)
// when this process ends; in the parent the child's id, recorded for
// moxit_end_running_child (one child at a time), or -1 with errno.
pid_t moxit_fork_child();

// Waits for the end of CHILD, started by moxit_fork_child, collects its host
// wait status into WAIT_STATUS and clears the record; CHILD, or -1 with errno
// (the child is then ended as moxit_end_running_child ends it).
pid_t moxit_wait_forked_child(pid_t child, int *wait_status);

// Waits for the end of CHILD, a child of this process, and collects its
// host wait status into WAIT_STATUS; CHILD, or -1 with errno. A wait that
// fails with anything but ECHILD is made again (EINTR without end, another
// error a few times), so that a passing failure never leaves a child to
// outlive its parent. Neither allocates nor takes a lock.
pid_t moxit_wait_child(pid_t child, int *wait_status);

// The status word for a host wait status as waitpid reports it.
int moxit_status_from_wait(int wait_status);

// Ends the child that a spawn call is waiting for, or that moxit_fork_child
// started and moxit_wait_forked_child has not yet collected, if there is one: sends it
// SIGTERM (so that it removes its own temporary files), waits for its end
// and kills it when it has not ended within 2 seconds. Returns its status
// word (0 when it had already ended well), or -1 when there was no child.
// Meant for a signal handler: it neither allocates nor takes a lock.
int moxit_end_running_child();

}  // namespace orv
