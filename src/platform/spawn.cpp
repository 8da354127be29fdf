#include "platform/spawn.h"

#include "platform/files.h"
#include "platform/host_name.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace orv {

int moxit_status_from_wait(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    int signal_number = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    return moxit_signal_from_host(signal_number) << 8;
}

// The child a spawn call is waiting for (0 when none), for a signal handler.
static volatile std::sig_atomic_t running_child = 0;

// The signals whose handlers end the running child: blocked from before a
// child is started until its process id is recorded, and from its end until
// the record is cleared, so that a handler never misses a child that runs
// nor signals a process id that is no longer the child's.
static void block_fatal_signals(sigset_t *saved)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE})
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, saved);
}

// Waits for CHILD to end and collects its status, EINTR retried.
static pid_t reap(pid_t child, int *wait_status)
{
    pid_t waited;
    while ((waited = waitpid(child, wait_status, 0)) < 0 && errno == EINTR) {
    }
    return waited;
}

// How long a child that SIGTERM did not end is given before it is killed,
// in steps of 10 milliseconds.
enum { END_CHILD_STEPS = 200 };

// Asks CHILD to end with SIGTERM, so that it removes its own temporary
// files, waits for its end, and kills it when it does not end in time.
// Neither allocates nor takes a lock.
static void end_child(pid_t child)
{
    kill(child, SIGTERM);
    int wait_status;
    for (int step = 0; step < END_CHILD_STEPS; step++) {
        pid_t waited = waitpid(child, &wait_status, WNOHANG);
        if (waited > 0 || (waited < 0 && errno == ECHILD))
            return;
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    reap(child, &wait_status);
}

void moxit_end_running_child()
{
    pid_t child = static_cast<pid_t>(running_child);
    if (child == 0)
        return;
    end_child(child);
    running_child = 0;
}

// Starts the program and waits for its end. posix_spawn reports a program that
// cannot be started (missing, not executable, not a program) as its error,
// which becomes errno; no child status is made up for it. The child starts
// with the signal mask the caller had. When waiting fails, the child is
// killed and collected, so that it never outlives the caller.
static int spawn_and_wait(int mode, const char *program, bool search_path, const char *const argv[],
                          const char *const envp[])
{
    if (mode != MOXIT_P_WAIT || program == nullptr || argv == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(program, host) != 0)
        return -1;
    // A bare name is looked up in PATH; a name with a directory is used as it is.
    bool use_path = search_path && std::strchr(host, '/') == nullptr;
    char *const *arguments = const_cast<char *const *>(argv);
    char *const *environment = envp != nullptr ? const_cast<char *const *>(envp) : environ;

    sigset_t saved;
    block_fatal_signals(&saved);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &saved);
    pid_t child;
    int error = use_path ? posix_spawnp(&child, host, nullptr, &attributes, arguments, environment)
                         : posix_spawn(&child, host, nullptr, &attributes, arguments, environment);
    posix_spawnattr_destroy(&attributes);
    if (error == 0)
        running_child = static_cast<std::sig_atomic_t>(child);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (error != 0) {
        errno = error;
        return -1;
    }

    // The child's end is awaited without collecting it, so that a signal
    // handler may still signal and collect it until the record is cleared.
    siginfo_t info;
    int waited;
    while ((waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    int wait_error = errno;
    block_fatal_signals(&saved);
    int wait_status = 0;
    if (waited == 0) {
        if (reap(child, &wait_status) < 0) {
            wait_error = errno;
            waited = -1;
        }
    } else if (wait_error != ECHILD) {
        // ECHILD: there is no such child any more, and its number may be
        // another process's by now.
        end_child(child);
    }
    running_child = 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (waited < 0) {
        errno = wait_error;
        return -1;
    }
    return moxit_status_from_wait(wait_status);
}

int moxit_spawnv(int mode, const char *path, const char *const argv[])
{
    return spawn_and_wait(mode, path, false, argv, nullptr);
}

int moxit_spawnvp(int mode, const char *file, const char *const argv[])
{
    return spawn_and_wait(mode, file, true, argv, nullptr);
}

int moxit_spawnve(int mode, const char *path, const char *const argv[], const char *const envp[])
{
    return spawn_and_wait(mode, path, false, argv, envp);
}

int moxit_spawnvpe(int mode, const char *file, const char *const argv[], const char *const envp[])
{
    return spawn_and_wait(mode, file, true, argv, envp);
}

}  // namespace orv
