#include "platform/descriptor_io.h"

#include <algorithm>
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
    bool stop_at_error;  // moxit_fdopen_output: no write after a failed one
    int first_error;     // the error number of the first failed write, or 0
    // While HOLDING, writes gather in HELD (SIZE of CAPACITY bytes). ERROR
    // is the errno of a release that failed, else 0.
    bool holding;
    char *held;
    std::size_t size;
    std::size_t capacity;
    int error;
};
stream_cookie *streams = nullptr;
// How many streams hold their writes.
unsigned holding_streams = 0;

// Writes what STATE holds and lets its writes through again.
bool release(stream_cookie *state)
{
    state->holding = false;
    holding_streams--;
    bool written = moxit_write_all(state->fd, state->held, state->size);
    if (!written && state->error == 0)
        state->error = errno;
    std::free(state->held);
    state->held = nullptr;
    state->size = state->capacity = 0;
    return written;
}

// Every held text goes out before another stream's write, so that two
// descriptors on one file receive the text in the order it was made.
void release_all()
{
    for (stream_cookie *state = streams; state != nullptr && holding_streams != 0;
         state = state->next)
        if (state->holding)
            release(state);
}

// Appends SIZE bytes at DATA to what STATE holds; false when there is no
// memory for them.
bool hold(stream_cookie *state, const char *data, std::size_t size)
{
    if (state->capacity - state->size < size) {
        std::size_t capacity = std::max(state->capacity * 2, state->size + size + 4096);
        char *grown = static_cast<char *>(std::realloc(state->held, capacity));
        if (grown == nullptr)
            return false;
        state->held = grown;
        state->capacity = capacity;
    }
    std::memcpy(state->held + state->size, data, size);
    state->size += size;
    return true;
}

ssize_t stream_read(void *cookie, char *buffer, std::size_t size)
{
    return moxit_read(static_cast<stream_cookie *>(cookie)->fd, buffer, size);
}

ssize_t stream_write(void *cookie, const char *data, std::size_t size)
{
    stream_cookie *state = static_cast<stream_cookie *>(cookie);
    if (state->holding && hold(state, data, size))
        return ssize_t(size);
    if (holding_streams != 0)
        release_all();
    // The host's streams take 0 as a failed write; errno tells why.
    if (state->stop_at_error && state->first_error != 0) {
        errno = state->first_error;
        return 0;
    }
    if (moxit_write_all(state->fd, data, size))
        return ssize_t(size);
    if (state->first_error == 0)
        state->first_error = errno;
    return 0;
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
    if (state->holding)
        release(state);
    int result = moxit_close(state->fd);
    delete state;
    return result;
}

}  // namespace

// A stream of moxit_fdopen or moxit_fdopen_output, buffered as the host
// buffers a file; STOP_AT_ERROR makes it write nothing after a failed write.
static std::FILE *open_stream(int fd, const char *mode, bool stop_at_error)
{
    cookie_io_functions_t functions = {stream_read, stream_write, stream_seek, stream_close};
    stream_cookie *state =
        new stream_cookie{fd, nullptr, streams, stop_at_error, 0, false, nullptr, 0, 0, 0};
    std::FILE *stream = fopencookie(state, mode, functions);
    if (stream == nullptr) {
        delete state;
        return nullptr;
    }
    state->stream = stream;
    streams = state;
    return stream;
}

// A written stream on a terminal goes out a line at a time.
static std::FILE *line_buffered_on_terminal(std::FILE *stream, int fd, const char *mode)
{
    if (stream != nullptr && std::strchr(mode, 'r') == nullptr && isatty(fd))
        std::setvbuf(stream, nullptr, _IOLBF, 0);
    return stream;
}

static stream_cookie *cookie_of(std::FILE *stream)
{
    for (stream_cookie *state = streams; state != nullptr; state = state->next)
        if (state->stream == stream)
            return state;
    return nullptr;
}

static void release_at_exit()
{
    release_all();
}

bool moxit_hold_stream(std::FILE *stream)
{
    stream_cookie *state = cookie_of(stream);
    if (state == nullptr || std::fflush(stream) != 0)
        return false;
    static bool registered = false;
    if (!registered && std::atexit(release_at_exit) != 0)
        return false;
    registered = true;
    if (!state->holding) {
        state->holding = true;
        holding_streams++;
    }
    return true;
}

bool moxit_release_stream(std::FILE *stream)
{
    stream_cookie *state = cookie_of(stream);
    if (state == nullptr)
        return true;
    if (state->holding) {
        std::fflush(stream);
        release(state);
    }
    errno = state->error;
    return state->error == 0;
}

std::FILE *moxit_fdopen(int fd, const char *mode)
{
    return line_buffered_on_terminal(open_stream(fd, mode, false), fd, mode);
}

std::FILE *moxit_fdopen_output(int fd)
{
    return line_buffered_on_terminal(open_stream(fd, "w", true), fd, "w");
}

int moxit_stream_write_error(std::FILE *stream)
{
    const stream_cookie *state = cookie_of(stream);
    return state != nullptr ? state->first_error : 0;
}

int moxit_stream_descriptor(std::FILE *stream)
{
    const stream_cookie *state = cookie_of(stream);
    return state != nullptr ? state->fd : fileno(stream);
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
    // Standard error is unbuffered whatever it leads to: no terminal query.
    if (std::FILE *err = open_stream(2, "w", false); err != nullptr) {
        std::setvbuf(err, nullptr, _IONBF, 0);
        stderr = err;
    }
}

}  // namespace orv
