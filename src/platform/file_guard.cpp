// The guard process that removes a dead process's temporary files.
#include "platform/file_guard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fatal_signals.h"
#include "platform/spawn.h"

namespace orv {
namespace {

// This process's end of the guard's socket, the guard's process id, and
// whether it still answers.
int guard_socket = -1;
pid_t guard_pid = 0;
bool guard_answers = false;
// Whether this process keeps a guard at all, and whether it starts only at
// moxit_start_file_guard; the names made until then.
bool guard_enabled = false;
bool guard_deferred = false;
char **deferred = nullptr;
size_t deferred_count = 0, deferred_room = 0;

// How long this process waits for the guard's answer or its end.
constexpr int kGuardWaitMilliseconds = 3000;

// How many times a call on the socket that fails with an error other than
// EINTR is made again before the other side is taken as gone.
enum { SOCKET_ATTEMPTS = 16 };

// The records: '?' a name about to be made, which the guard answers with
// one byte once it has looked the name up; '-' a name no longer guarded;
// each ended by a NUL; '!' alone releases the guard. True when the record
// was sent.
bool send_record(char kind, const char *name)
{
    if (guard_socket < 0)
        return false;
    char record[4096 + 2];
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length + 2 > sizeof record)
        return false;
    record[0] = kind;
    if (name != nullptr)
        std::memcpy(record + 1, name, length);
    record[length + 1] = '\0';
    const char *data = record;
    size_t left = length + 2;
    while (left > 0) {
        ssize_t sent = send(guard_socket, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        left -= size_t(sent);
    }
    return true;
}

// The names still guarded, in one block each, and where a record is being
// put together. Plain blocks of the C library: the guard needs no more.
struct guard_state {
    char **names = nullptr;
    size_t count = 0;
    size_t room = 0;
    char *record = nullptr;
    size_t length = 0;
    size_t record_room = 0;
};

// Holds a copy of NAME; one that finds no room goes unguarded.
void hold_name(guard_state &state, const char *name)
{
    if (state.count == state.room) {
        size_t room = state.room ? 2 * state.room : 16;
        char **grown = static_cast<char **>(std::realloc(state.names, room * sizeof *grown));
        if (grown == nullptr)
            return;
        state.names = grown;
        state.room = room;
    }
    if (char *copy = strdup(name))
        state.names[state.count++] = copy;
}

// Moves one byte on SOCKET, written from BYTE or read into it, making a call
// that fails with EINTR again and one that fails otherwise up to
// SOCKET_ATTEMPTS times; false when the byte could not be moved or the
// other side has ended.
bool move_byte(int socket, char *byte, bool writing)
{
    for (int failures = 0;;) {
        ssize_t moved = writing ? write(socket, byte, 1) : read(socket, byte, 1);
        if (moved == 1)
            return true;
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved == 0 || ++failures >= SOCKET_ATTEMPTS)
            return false;
    }
}

// Answers a '?' record. A guard that cannot answer shuts its side of the
// socket, so that the process reads its end instead of waiting, and goes on
// guarding what it holds.
void answer(int socket, char byte)
{
    if (!move_byte(socket, &byte, true))
        shutdown(socket, SHUT_WR);
}

// Takes the record put together in STATE; a '?' record is answered on
// SOCKET. A name is held only when nothing is there yet: what was there
// before this process made it is not its to remove.
void take_record(guard_state &state, int socket)
{
    const char *record = state.record;
    if (record[0] == '!' && record[1] == '\0')
        _exit(0);
    if (record[0] == '?') {
        struct stat found;
        bool absent = record[1] != '\0' && lstat(record + 1, &found) != 0 && errno == ENOENT;
        if (absent)
            hold_name(state, record + 1);
        answer(socket, absent ? '+' : '=');
        return;
    }
    if (record[0] == '+' && record[1] != '\0') {
        // A file this process made before the guard started.
        hold_name(state, record + 1);
        return;
    }
    if (record[0] == '-') {
        for (size_t i = 0; i < state.count; i++)
            if (std::strcmp(state.names[i], record + 1) == 0) {
                std::free(state.names[i]);
                state.names[i] = state.names[--state.count];
                break;
            }
    }
}

// The guard: reads the records until its socket ends, then removes the files
// still guarded unless it was released.
[[noreturn]] void run_guard(int socket)
{
    // No signal that a handler could catch reaches it: all wait, blocked.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    setpgid(0, 0);
    guard_state state;
    char buffer[8192];
    for (int failures = 0;;) {
        ssize_t got = read(socket, buffer, sizeof buffer);
        // The process has ended: its end is closed, and unread when it died
        // before reading an answer.
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            break;
        if (got < 0) {
            // A guard that cannot read cannot tell whether the process has
            // ended: it ends without removing anything.
            if (errno != EINTR && ++failures >= SOCKET_ATTEMPTS)
                _exit(0);
            continue;
        }
        failures = 0;
        for (ssize_t i = 0; i < got; i++) {
            if (state.length == state.record_room) {
                size_t room = state.record_room ? 2 * state.record_room : 256;
                char *grown = static_cast<char *>(std::realloc(state.record, room));
                if (grown == nullptr)
                    _exit(1);
                state.record = grown;
                state.record_room = room;
            }
            state.record[state.length++] = buffer[i];
            if (buffer[i] == '\0') {
                take_record(state, socket);
                state.length = 0;
            }
        }
    }
    // Only a regular file of this user goes: another user's file, or one
    // that took the place of what this process made, stays.
    uid_t user = geteuid();
    for (size_t i = 0; i < state.count; i++) {
        struct stat found;
        if (lstat(state.names[i], &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != user)
            continue;
        while (unlink(state.names[i]) != 0 && errno == EINTR) {
        }
    }
    _exit(0);
}

// Starts the guard; false when it cannot be started (the files then go
// unguarded, as they would without it).
bool start_guard()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    moxit_fatal_signals_blocked blocked;
    pid_t child = fork();
    if (child == 0) {
        int keep = ends[1];
        // Every other descriptor goes, in two calls where the kernel can;
        // else one by one up to the limit.
        if ((keep == 0 || close_range(0, unsigned(keep) - 1, 0) == 0) &&
            close_range(unsigned(keep) + 1, ~0u, 0) == 0)
            run_guard(keep);
        long limit = sysconf(_SC_OPEN_MAX);
        if (limit < 0 || limit > 65536)
            limit = 65536;
        for (int fd = 0; fd < limit; fd++)
            if (fd != keep)
                close(fd);
        run_guard(keep);
    }
    close(ends[1]);
    // Out of this process's group at once, also before the child gets to it:
    // what ends or picks out the group's members never takes it for a stage.
    if (child > 0)
        setpgid(child, child);
    if (child < 0) {
        close(ends[0]);
        return false;
    }
    guard_socket = ends[0];
    guard_pid = child;
    guard_answers = true;
    return true;
}

}  // namespace

void moxit_enable_file_guard()
{
    guard_enabled = true;
}

void moxit_defer_file_guard()
{
    guard_deferred = true;
}

// Holds NAME until the guard starts; false when it cannot. The names let go
// meanwhile (blanked, since that may happen in a signal handler) are freed
// here first, so that a process whose runs start no guard keeps only the
// names still held.
bool defer_name(const char *name)
{
    {
        moxit_fatal_signals_blocked blocked;
        size_t kept = 0;
        for (size_t i = 0; i < deferred_count; i++) {
            if (deferred[i][0] == '\0')
                std::free(deferred[i]);
            else
                deferred[kept++] = deferred[i];
        }
        deferred_count = kept;
    }
    if (deferred_count == deferred_room) {
        size_t room = deferred_room ? 2 * deferred_room : 8;
        char **grown = static_cast<char **>(std::realloc(deferred, room * sizeof *grown));
        if (grown == nullptr)
            return false;
        deferred = grown;
        deferred_room = room;
    }
    char *copy = strdup(name);
    if (copy == nullptr)
        return false;
    deferred[deferred_count++] = copy;
    return true;
}

void moxit_start_file_guard()
{
    guard_deferred = false;
    if (!guard_enabled || deferred_count == 0 ||
        (guard_socket < 0 && guard_pid == 0 && !start_guard()))
        return;
    // What this process made before the guard started is its own.
    moxit_fatal_signals_blocked blocked;
    for (size_t i = 0; i < deferred_count; i++) {
        struct stat found;
        if (lstat(deferred[i], &found) == 0)
            send_record('+', deferred[i]);
        std::free(deferred[i]);
    }
    deferred_count = 0;
}

void moxit_guard_new_file(const char *name)
{
    if (!guard_enabled)
        return;
    if (guard_deferred && guard_socket < 0 && guard_pid == 0) {
        defer_name(name);
        return;
    }
    if (guard_socket < 0 && guard_pid == 0 && !start_guard())
        return;
    if (!guard_answers || !send_record('?', name))
        return;
    // The name must be looked up before the file is made; a guard that does
    // not answer within a few seconds (stopped) is not waited for: the files
    // made from then on go unguarded, and what it holds stays held.
    struct pollfd ready = {guard_socket, POLLIN, 0};
    int polled;
    while ((polled = poll(&ready, 1, kGuardWaitMilliseconds)) < 0 && errno == EINTR) {
    }
    char answer;
    if (polled <= 0 || !move_byte(guard_socket, &answer, false))
        guard_answers = false;
}

void moxit_unguard_file(const char *name)
{
    for (size_t i = 0; i < deferred_count; i++)
        if (std::strcmp(deferred[i], name) == 0) {
            // A name still deferred is only forgotten (no allocation).
            deferred[i][0] = '\0';
            return;
        }
    send_record('-', name);
}

void moxit_release_file_guard()
{
    if (guard_socket < 0)
        return;
    send_record('!', nullptr);
    close(guard_socket);
    guard_socket = -1;
    // A guard that has not ended within a few seconds (stopped) is not
    // waited for: it ends without removing anything once it runs again.
    int status;
    for (int step = 0; step * 10 < kGuardWaitMilliseconds; step++) {
        // A wait that fails otherwise than ECHILD is made again.
        pid_t waited = waitpid(guard_pid, &status, WNOHANG);
        if (waited > 0 || (waited < 0 && errno == ECHILD))
            break;
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
    guard_pid = 0;
}

}  // namespace orv
