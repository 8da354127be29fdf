// The guard process that removes a dead process's temporary files.
#include "platform/file_guard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/fatal_signals.h"
#include "platform/spawn.h"

namespace orv {
namespace {

// This process's end of the guard's socket, and the guard's process id.
int guard_socket = -1;
pid_t guard_pid = 0;

// The records: '+' a name to guard, '-' a name no longer guarded, each ended
// by a NUL; '!' alone releases the guard.
void send_record(char kind, const char *name)
{
    if (guard_socket < 0)
        return;
    char record[4096 + 2];
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length + 2 > sizeof record)
        return;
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
            return;
        data += sent;
        left -= size_t(sent);
    }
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

void take_record(guard_state &state)
{
    const char *record = state.record;
    if (record[0] == '!' && record[1] == '\0')
        _exit(0);
    if (record[0] == '-') {
        for (size_t i = 0; i < state.count; i++)
            if (std::strcmp(state.names[i], record + 1) == 0) {
                std::free(state.names[i]);
                state.names[i] = state.names[--state.count];
                break;
            }
    } else if (record[0] == '+' && record[1] != '\0') {
        if (state.count == state.room) {
            size_t room = state.room ? 2 * state.room : 16;
            char **grown = static_cast<char **>(std::realloc(state.names, room * sizeof *grown));
            if (grown == nullptr)
                return;
            state.names = grown;
            state.room = room;
        }
        if (char *name = strdup(record + 1))
            state.names[state.count++] = name;
    }
}

// The guard: reads the records until its socket ends, then removes the files
// still guarded unless it was released.
[[noreturn]] void run_guard(int socket)
{
    sigset_t fatal;
    moxit_fatal_signal_set(&fatal);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&fatal, sig) == 1)
            signal(sig, SIG_IGN);
    sigprocmask(SIG_UNBLOCK, &fatal, nullptr);
    setpgid(0, 0);
    guard_state state;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(socket, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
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
                take_record(state);
                state.length = 0;
            }
        }
    }
    for (size_t i = 0; i < state.count; i++)
        while (unlink(state.names[i]) != 0 && errno == EINTR) {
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
    if (child < 0) {
        close(ends[0]);
        return false;
    }
    guard_socket = ends[0];
    guard_pid = child;
    return true;
}

}  // namespace

void moxit_guard_file(const char *name)
{
    if (guard_socket < 0 && !start_guard())
        return;
    send_record('+', name);
}

void moxit_unguard_file(const char *name)
{
    send_record('-', name);
}

void moxit_release_file_guard()
{
    if (guard_socket < 0)
        return;
    send_record('!', nullptr);
    close(guard_socket);
    guard_socket = -1;
    int status;
    moxit_wait_child(guard_pid, &status);
    guard_pid = 0;
}

}  // namespace orv
