// This process's side of the file guard: starting the program, the records
// sent to it, and its release.
#include "platform/file_guard.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fatal_signals.h"
#include "platform/host_name.h"

namespace orv {
namespace {

// This process's end of the guard's socket and the guard's process id (0
// when none runs).
int guard_socket = -1;
pid_t guard_pid = 0;
// Whether this process keeps a guard at all, whether it was given the
// program, and the program ("" when there is none, or it could not be
// started or had to be ended: nothing is guarded from then on).
bool guard_enabled = false;
bool program_given = false;
char guard_program[PATH_MAX];

// The files guarded before the program was given, sent to the guard once it
// starts. A name let go meanwhile is blanked (that may happen in a signal
// handler) and freed at the next one held.
struct held_file {
    dev_t device;
    ino_t inode;
    char *name;
};
held_file *deferred = nullptr;
size_t deferred_count = 0, deferred_room = 0;

// How long this process waits for the guard to take a record or to end.
constexpr int kGuardWaitMilliseconds = 3000;

// How many waits for the guard's end that fail otherwise than EINTR are
// made before it is left to itself.
constexpr int kWaitAttempts = 16;

// The longest name a record carries (the guard reads no longer records).
constexpr size_t kLongestName = 4096;

// Milliseconds left until DEADLINE (CLOCK_MONOTONIC), 0 when it has passed.
int milliseconds_left(const struct timespec &deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return left > 0 ? int(left) : 0;
}

// Waits up to kGuardWaitMilliseconds for EVENTS on the socket; true when
// they came (or the other side has gone).
bool wait_for(short events)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kGuardWaitMilliseconds / 1000;
    for (;;) {
        struct pollfd ready = {guard_socket, events, 0};
        int polled = poll(&ready, 1, milliseconds_left(deadline));
        if (polled > 0)
            return true;
        if (polled == 0 || errno != EINTR)
            return false;
    }
}

// Lets go of the guard: with END, it is ended first (SIGKILL, which ends a
// stopped process too). It is collected when its end of the socket closes
// within a few seconds; one that does not end so soon is left to itself.
void drop_guard(bool end)
{
    if (end)
        kill(guard_pid, SIGKILL);
    if (wait_for(POLLIN)) {
        // A wait that fails otherwise than ECHILD is made again, a few times.
        int status;
        for (int failures = 0; failures < kWaitAttempts;)
            if (waitpid(guard_pid, &status, 0) >= 0 || errno == ECHILD)
                break;
            else if (errno != EINTR)
                failures++;
    }
    close(guard_socket);
    guard_socket = -1;
    guard_pid = 0;
}

// Sends the record of LENGTH bytes at RECORD, waiting a few seconds at most
// for room. A guard that takes no record so long (stopped), or has gone, is
// ended: a record it missed may have let go of a file that is no longer
// this process's, so it must remove nothing. Nothing is guarded from then
// on. True when the record was sent.
bool send_record(const char *record, size_t length)
{
    if (guard_socket < 0)
        return false;
    bool waited = false;
    for (;;) {
        ssize_t sent = send(guard_socket, record, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == ssize_t(length))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !waited) {
            waited = true;
            if (wait_for(POLLOUT))
                continue;
        }
        guard_program[0] = '\0';
        drop_guard(true);
        return false;
    }
}

// Puts the decimal digits of VALUE and a blank at *OUT.
void put_number(char **out, unsigned long long value)
{
    char digits[24];
    int count = 0;
    do
        digits[count++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    while (count > 0)
        *(*out)++ = digits[--count];
    *(*out)++ = ' ';
}

// Sends the record of KIND ('+' with the identity DEVICE and INODE, or '-')
// for NAME (platform/file_guard_main.cpp reads them). Neither allocates nor takes a lock.
bool send_name(char kind, const char *name, dev_t device = 0, ino_t inode = 0)
{
    size_t length = std::strlen(name);
    if (length == 0 || length > kLongestName)
        return false;
    char record[1 + 3 * 24 + kLongestName];
    char *out = record;
    *out++ = kind;
    if (kind == '+') {
        put_number(&out, major(device));
        put_number(&out, minor(device));
        put_number(&out, inode);
    }
    std::memcpy(out, name, length);
    return send_record(record, size_t(out - record) + length);
}

// Starts the guard program with one end of a new socket as its descriptor 0
// (the only one it keeps), every signal blocked, in a process group of its
// own, and an empty environment. The child shares this process's memory
// until the program runs (vfork), so the start copies nothing of it; it makes
// only async-signal-safe calls, with every signal blocked from before it
// exists, so that no handler of this process runs in it. False when the
// guard cannot be started: the files then go unguarded, as they would
// without it.
bool start_guard()
{
    if (guard_program[0] == '\0')
        return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    char *argv[] = {guard_program, nullptr};
    char *environment[] = {nullptr};
    // The child's error, where it could not run the program.
    volatile int child_error = 0;
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    pid_t child = vfork();
    if (child == 0) {
        // The guard's end loses its close-on-exec flag as descriptor 0.
        int moved = ends[1] == 0 ? fcntl(0, F_SETFD, 0) : dup2(ends[1], 0);
        if (moved >= 0 && setpgid(0, 0) == 0)
            execve(guard_program, argv, environment);
        child_error = errno;
        _exit(127);
    }
    int error = child < 0 ? errno : child_error;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(ends[1]);
    if (child > 0 && error != 0)
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    if (child < 0 || error != 0) {
        close(ends[0]);
        guard_program[0] = '\0';
        return false;
    }
    guard_socket = ends[0];
    guard_pid = child;
    return true;
}

// Holds NAME, the file DEVICE and INODE, until the guard starts; false when
// it cannot.
bool defer_file(const char *name, dev_t device, ino_t inode)
{
    // The handler that lets go of a name never sees the list half-changed.
    moxit_fatal_signals_blocked blocked;
    size_t kept = 0;
    for (size_t i = 0; i < deferred_count; i++) {
        if (deferred[i].name[0] == '\0')
            std::free(deferred[i].name);
        else
            deferred[kept++] = deferred[i];
    }
    deferred_count = kept;
    if (deferred_count == deferred_room) {
        size_t room = deferred_room ? 2 * deferred_room : 8;
        void *grown = std::realloc(deferred, room * sizeof *deferred);
        if (grown == nullptr)
            return false;
        deferred = static_cast<held_file *>(grown);
        deferred_room = room;
    }
    char *copy = strdup(name);
    if (copy == nullptr)
        return false;
    deferred[deferred_count++] = {device, inode, copy};
    return true;
}

// Gives the unnamed file FD the name NAME; -1 with errno (EEXIST when the
// name is taken).
int link_unnamed(int fd, const char *name)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int result;
    while ((result = linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0 && errno == ENOENT)
        // No /proc: the descriptor itself, where the process may link it so.
        while ((result = linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH)) != 0 && errno == EINTR) {
        }
    return result;
}

// Opens NAME with FLAGS and MODE, again when a signal interrupts the call.
int open_again(const char *name, int flags, mode_t mode)
{
    int fd;
    while ((fd = open(name, flags, mode)) < 0 && errno == EINTR) {
    }
    return fd;
}

}  // namespace

void moxit_enable_file_guard()
{
    guard_enabled = true;
}

bool moxit_file_guard_awaited()
{
    return guard_enabled && !program_given;
}

void moxit_start_file_guard(const char *program)
{
    if (!guard_enabled || program_given)
        return;
    program_given = true;
    if (program != nullptr && std::strlen(program) < sizeof guard_program)
        std::strcpy(guard_program, program);
    bool started = false;
    for (size_t i = 0; i < deferred_count; i++)
        if (deferred[i].name[0] != '\0' && !started)
            started = start_guard();
    // What this process made before the guard started is held by it now.
    moxit_fatal_signals_blocked blocked;
    for (size_t i = 0; i < deferred_count; i++) {
        if (started && deferred[i].name[0] != '\0')
            send_name('+', deferred[i].name, deferred[i].device, deferred[i].inode);
        std::free(deferred[i].name);
    }
    deferred_count = 0;
}

void moxit_guard_file(const char *name, int fd)
{
    struct stat made;
    if (!guard_enabled || fstat(fd, &made) != 0)
        return;
    if (!program_given) {
        defer_file(name, made.st_dev, made.st_ino);
        return;
    }
    if (guard_socket < 0 && !start_guard())
        return;
    send_name('+', name, made.st_dev, made.st_ino);
}

int moxit_make_guarded_file(const char *name, unsigned mode)
{
    const int flags = O_RDWR | O_CLOEXEC;
    // As every open of the platform, none under /proc.
    if (moxit_names_proc(name)) {
        errno = ENOENT;
        return -1;
    }
    if (!guard_enabled)
        return open_again(name, O_CREAT | O_EXCL | flags, mode_t(mode));
    // The unnamed file is made in NAME's directory.
    const char *slash = std::strrchr(name, '/');
    char directory[PATH_MAX];
    size_t length = slash == nullptr || slash == name ? 1 : size_t(slash - name);
    if (length < sizeof directory) {
        std::memcpy(directory, slash == nullptr ? "." : name, length);
        directory[length] = '\0';
        int fd = open_again(directory, O_TMPFILE | flags, mode_t(mode));
        if (fd >= 0) {
            moxit_guard_file(name, fd);
            if (link_unnamed(fd, name) == 0)
                return fd;
            int error = errno;
            moxit_unguard_file(name);
            close(fd);
            errno = error;
            if (error == EEXIST)
                return -1;
            // A file system or a process that cannot link it makes the file
            // at its name instead.
        }
    }
    // The record follows the file: with the fatal signals blocked, only
    // SIGKILL can come between the two, and leave the file behind.
    moxit_fatal_signals_blocked blocked;
    int fd = open_again(name, O_CREAT | O_EXCL | flags, mode_t(mode));
    if (fd >= 0)
        moxit_guard_file(name, fd);
    return fd;
}

void moxit_unguard_file(const char *name)
{
    for (size_t i = 0; i < deferred_count; i++)
        if (std::strcmp(deferred[i].name, name) == 0) {
            // A name still deferred is only forgotten (no allocation).
            deferred[i].name[0] = '\0';
            return;
        }
    send_name('-', name);
}

void moxit_release_file_guard()
{
    // The guard ends at the release record and closes its end of the
    // socket; one stopped meanwhile ends once continued.
    const char release = '!';
    if (send_record(&release, 1))
        drop_guard(false);
}

}  // namespace orv
