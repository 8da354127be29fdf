#include "platform/spawn.h"

#include "platform/files.h"
#include "platform/host_name.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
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

void moxit_end_running_child(int host_signal)
{
    pid_t child = static_cast<pid_t>(running_child);
    if (child == 0)
        return;
    kill(child, host_signal);
    int wait_status;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
}

// Starts the program and waits for its end. posix_spawn reports a program that
// cannot be started (missing, not executable, not a program) as its error,
// which becomes errno; no child status is made up for it.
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
    pid_t child;
    int error = use_path ? posix_spawnp(&child, host, nullptr, nullptr, arguments, environment)
                         : posix_spawn(&child, host, nullptr, nullptr, arguments, environment);
    if (error != 0) {
        errno = error;
        return -1;
    }
    running_child = static_cast<std::sig_atomic_t>(child);
    int wait_status;
    int waited;
    while ((waited = waitpid(child, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    running_child = 0;
    if (waited < 0)
        return -1;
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
