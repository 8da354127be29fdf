#include "platform/spawn.h"

#include "platform/fatal_signals.h"
#include "platform/files.h"
#include "platform/host_name.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>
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

// A launcher may have left SIGCHLD ignored, which would make the end of
// every child unobservable: before the first child starts, the signal gets
// its default action, which every child inherits too.
static void observe_children()
{
    static bool observed = false;
    if (!observed)
        moxit_default_signal_action(SIGCHLD);
    observed = true;
}

// The child a spawn call is waiting for (0 when none), for a signal handler.
static volatile std::sig_atomic_t running_child = 0;

// How many times a wait that fails with an error other than EINTR or ECHILD
// is made again.
enum { WAIT_ATTEMPTS = 16 };

pid_t moxit_wait_child(pid_t child, int *wait_status)
{
    int failures = 0;
    for (;;) {
        pid_t waited = waitpid(child, wait_status, 0);
        if (waited >= 0 || errno == ECHILD)
            return waited;
        if (errno != EINTR && ++failures >= WAIT_ATTEMPTS)
            return -1;
    }
}

// How long a child that SIGTERM did not end is given before it is killed,
// in steps of 10 milliseconds.
enum { END_CHILD_STEPS = 200 };

// Asks CHILD to end with SIGTERM, so that it removes its own temporary
// files, waits for its end, and kills it when it does not end in time.
// Returns its status word (-1 when it was collected elsewhere). Neither
// allocates nor takes a lock.
static int end_child(pid_t child)
{
    kill(child, SIGTERM);
    int wait_status;
    for (int step = 0; step < END_CHILD_STEPS; step++) {
        pid_t waited = waitpid(child, &wait_status, WNOHANG);
        if (waited > 0)
            return moxit_status_from_wait(wait_status);
        if (waited < 0 && errno == ECHILD)
            return -1;
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    return moxit_wait_child(child, &wait_status) > 0 ? moxit_status_from_wait(wait_status) : -1;
}

int moxit_end_running_child()
{
    pid_t child = static_cast<pid_t>(running_child);
    if (child == 0)
        return -1;
    int status = end_child(child);
    running_child = 0;
    return status;
}

// Runs the bare name PROGRAM from the first directory of PATH ("/bin:/usr/bin"
// when unset; an empty entry is the working directory) where it can be run,
// as posix_spawnp does (a file that is no program is not given to a shell);
// returns the error when none can: EACCES when a file was found but could
// not be run, else the last error. Allocates nothing.
static int exec_on_path(const char *program, char *const *arguments, char *const *environment)
{
    const char *path = getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    size_t length = strlen(program);
    int error = ENOENT;
    bool denied = false;
    for (const char *entry = path;; entry++) {
        const char *end = strchrnul(entry, ':');
        char full[MOXIT_NAME_MAX];
        size_t directory = size_t(end - entry);
        if (directory + length + 2 <= sizeof full) {
            memcpy(full, entry, directory);
            size_t at = directory;
            if (directory == 0)
                full[at++] = '.';
            full[at++] = '/';
            memcpy(full + at, program, length + 1);
            execve(full, arguments, environment);
            error = errno;
            if (error == EACCES)
                denied = true;
            else if (error != ENOENT && error != ENOTDIR && error != ELOOP &&
                     error != ENAMETOOLONG && error != ESTALE && error != ENODEV &&
                     error != ETIMEDOUT)
                return error;
        }
        if (*end == '\0')
            break;
        entry = end;
    }
    return denied ? EACCES : error;
}

// The child's side of a fork made with the fatal signals blocked (the
// parent's handlers take the default action in it, platform/fatal_signals.h):
// the child is killed when its parent PARENT ends however it ends (also when
// it has already ended), and the caller's signal mask SAVED comes back. The
// error when the parent-death signal cannot be set (the child must not run
// then), else 0.
static int become_child(pid_t parent, const sigset_t *saved)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return errno;
    if (getppid() != parent)
        _exit(127);
    sigprocmask(SIG_SETMASK, saved, nullptr);
    return 0;
}

// The child's side of start_child, in a child that shares this process's
// memory until it runs the program (vfork): the program replaces the child
// set up as become_child sets it up. When it cannot, its error goes to
// *REPORT, the one word of the parent's memory the child writes, and the
// child ends. Only calls that are safe in a signal handler, no allocation.
[[noreturn]] static void become_program(pid_t parent, const sigset_t *saved, volatile int *report,
                                        const char *program, bool use_path, char *const *arguments,
                                        char *const *environment)
{
    int error = become_child(parent, saved);
    if (error == 0)
        error = use_path ? exec_on_path(program, arguments, environment)
                         : (execve(program, arguments, environment), errno);
    *report = error;
    _exit(127);
}

// Starts PROGRAM in a new process, the fatal signals blocked (SAVED holds the
// caller's mask); its process id, or -1 with errno when it cannot be started
// (the program's own error when it is missing, not executable or no program).
// The child borrows this process's memory until it runs the program or ends
// (vfork: this process waits meanwhile), so that starting it copies none of
// this process's page tables, however large the process has grown.
static pid_t start_child(const char *program, bool use_path, char *const *arguments,
                         char *const *environment, const sigset_t *saved)
{
    volatile int report = 0;
    pid_t parent = getpid();
    pid_t child = vfork();
    if (child == 0)
        become_program(parent, saved, &report, program, use_path, arguments, environment);
    if (child < 0)
        return -1;
    int error = report;
    if (error != 0) {
        int wait_status;
        moxit_wait_child(child, &wait_status);
        errno = error;
        return -1;
    }
    return child;
}

// Waits for the end of CHILD, the running child, and collects its wait
// status into WAIT_STATUS; then clears the record. CHILD, or -1 with errno
// (the child is then ended as moxit_end_running_child ends it).
static pid_t await_running_child(pid_t child, int *wait_status)
{
    // The child's end is awaited without collecting it, so that a signal
    // handler may still signal and collect it until the record is cleared.
    siginfo_t info;
    int waited;
    while ((waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    int wait_error = errno;
    sigset_t saved;
    moxit_block_fatal_signals(&saved);
    *wait_status = 0;
    if (waited == 0) {
        if (moxit_wait_child(child, wait_status) < 0) {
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
    return child;
}

// Starts the program and waits for its end. A program that cannot be started
// (missing, not executable, not a program) gives its error as errno; no child
// status is made up for it. The child starts with the signal mask the caller
// had, and is killed when the caller ends, however it ends. When waiting
// fails, the child is killed and collected, so that it never outlives the
// caller.
static int spawn_and_wait(int mode, const char *program, bool search_path, const char *const argv[],
                          const char *const envp[])
{
    if (mode != MOXIT_P_WAIT || program == nullptr || argv == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char host[MOXIT_NAME_MAX];
    int wait_status = 0;
    if (moxit_host_name(program, host) != 0 ||
        moxit_run_program(host, search_path, argv, envp, &wait_status) != 0)
        return -1;
    return moxit_status_from_wait(wait_status);
}

int moxit_run_program(const char *host, bool search_path, const char *const argv[],
                      const char *const envp[], int *wait_status)
{
    // A bare name is looked up in PATH; a name with a directory is used as it is.
    bool use_path = search_path && std::strchr(host, '/') == nullptr;
    char *const *arguments = const_cast<char *const *>(argv);
    char *const *environment = envp != nullptr ? const_cast<char *const *>(envp) : environ;

    // From the first child on, a fatal signal ends the running child first,
    // so that it removes its own temporaries, which the parent-death signal
    // (SIGKILL) would leave.
    observe_children();
    moxit_arm_fatal_signals();
    sigset_t saved;
    moxit_block_fatal_signals(&saved);
    pid_t child = start_child(host, use_path, arguments, environment, &saved);
    int error = errno;
    if (child > 0)
        running_child = static_cast<std::sig_atomic_t>(child);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (child < 0) {
        errno = error;
        return -1;
    }
    return await_running_child(child, wait_status) < 0 ? -1 : 0;
}

pid_t moxit_fork_child()
{
    observe_children();
    moxit_arm_fatal_signals();
    sigset_t saved;
    moxit_block_fatal_signals(&saved);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        if (become_child(parent, &saved) != 0) {
            // The child may not run unguarded; the caller sees it fail.
            static const char message[] = "cannot set the parent-death signal\n";
            while (write(2, message, sizeof message - 1) < 0 && errno == EINTR) {
            }
            _exit(127);
        }
        return 0;
    }
    int error = errno;
    if (child > 0)
        running_child = static_cast<std::sig_atomic_t>(child);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return child;
}

pid_t moxit_wait_forked_child(pid_t child, int *wait_status)
{
    return await_running_child(child, wait_status);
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
