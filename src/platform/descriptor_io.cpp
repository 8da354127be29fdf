#include "platform/descriptor_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orv {

ssize_t moxit_read(int fd, void *buffer, std::size_t size)
{
    ssize_t count;
    while ((count = read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return count;
}

ssize_t moxit_write(int fd, const void *buffer, std::size_t size)
{
    ssize_t count;
    while ((count = write(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return count;
}

bool moxit_write_all(int fd, const void *buffer, std::size_t size)
{
    const char *data = static_cast<const char *>(buffer);
    while (size > 0) {
        ssize_t count = moxit_write(fd, data, size);
        if (count <= 0) {
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        data += count;
        size -= std::size_t(count);
    }
    return true;
}

int moxit_close(int fd)
{
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

namespace {

// The state of a stream of moxit_fdopen. The streams are listed for
// moxit_stream_descriptor: the host's fileno knows none of them.
struct stream_cookie {
    int fd;
    std::FILE *stream;
    stream_cookie *next;
};
stream_cookie *streams = nullptr;

ssize_t stream_read(void *cookie, char *buffer, std::size_t size)
{
    return moxit_read(static_cast<stream_cookie *>(cookie)->fd, buffer, size);
}

// The text written on standard error while it is held, and whether a
// release of it failed.
struct held_text {
    char *data;
    std::size_t length;
    std::size_t capacity;
    bool holding;
    bool failed;
};
held_text held_error = {};

bool hold_text(const char *data, std::size_t size)
{
    if (held_error.length + size > held_error.capacity) {
        std::size_t capacity = held_error.capacity == 0 ? 4096 : held_error.capacity;
        while (capacity < held_error.length + size)
            capacity *= 2;
        void *grown = std::realloc(held_error.data, capacity);
        if (grown == nullptr)
            return false;
        held_error.data = static_cast<char *>(grown);
        held_error.capacity = capacity;
    }
    std::memcpy(held_error.data + held_error.length, data, size);
    held_error.length += size;
    return true;
}

// Writes the held text, in one write when the descriptor takes it whole.
bool write_held_text()
{
    bool ok = held_error.length == 0 || moxit_write_all(2, held_error.data, held_error.length);
    held_error.length = 0;
    if (!ok)
        held_error.failed = true;
    return ok;
}

ssize_t stream_write(void *cookie, const char *data, std::size_t size)
{
    int fd = static_cast<stream_cookie *>(cookie)->fd;
    if (fd == 2 && held_error.holding && hold_text(data, size))
        return ssize_t(size);
    // What standard error holds was written first.
    if (fd == 1)
        write_held_text();
    // The host's streams take 0 as a failed write; errno tells why.
    return moxit_write_all(fd, data, size) ? ssize_t(size) : 0;
}

int stream_seek(void *cookie, off64_t *offset, int whence)
{
    off64_t result = lseek64(static_cast<stream_cookie *>(cookie)->fd, *offset, whence);
    if (result < 0)
        return -1;
    *offset = result;
    return 0;
}

int stream_close(void *cookie)
{
    stream_cookie *state = static_cast<stream_cookie *>(cookie);
    for (stream_cookie **link = &streams; *link != nullptr; link = &(*link)->next)
        if (*link == state) {
            *link = state->next;
            break;
        }
    int result = moxit_close(state->fd);
    delete state;
    return result;
}

}  // namespace

std::FILE *moxit_fdopen(int fd, const char *mode)
{
    cookie_io_functions_t functions = {stream_read, stream_write, stream_seek, stream_close};
    stream_cookie *state = new stream_cookie{fd, nullptr, streams};
    std::FILE *stream = fopencookie(state, mode, functions);
    if (stream == nullptr) {
        delete state;
        return nullptr;
    }
    state->stream = stream;
    streams = state;
    if (std::strchr(mode, 'r') == nullptr && isatty(fd))
        std::setvbuf(stream, nullptr, _IOLBF, 0);
    return stream;
}

int moxit_stream_descriptor(std::FILE *stream)
{
    for (const stream_cookie *state = streams; state != nullptr; state = state->next)
        if (state->stream == stream)
            return state->fd;
    return fileno(stream);
}

void moxit_hold_standard_error()
{
    static bool release_at_exit = false;
    if (!release_at_exit && std::atexit([] { moxit_release_standard_error(); }) == 0)
        release_at_exit = true;
    held_error.holding = true;
}

bool moxit_release_standard_error()
{
    held_error.holding = false;
    write_held_text();
    std::free(held_error.data);
    held_error.data = nullptr;
    held_error.capacity = 0;
    bool ok = !held_error.failed;
    held_error.failed = false;
    return ok;
}

void moxit_retry_standard_streams()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The host's own streams stay open on their descriptors, unused.
    if (std::FILE *out = moxit_fdopen(1, "w"); out != nullptr)
        stdout = out;
    if (std::FILE *err = moxit_fdopen(2, "w"); err != nullptr) {
        std::setvbuf(err, nullptr, _IONBF, 0);
        stderr = err;
    }
}

}  // namespace orv
