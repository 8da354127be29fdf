#include "platform/descriptor_io.h"

#include <cerrno>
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
};
stream_cookie *streams = nullptr;

ssize_t stream_read(void *cookie, char *buffer, std::size_t size)
{
    return moxit_read(static_cast<stream_cookie *>(cookie)->fd, buffer, size);
}

ssize_t stream_write(void *cookie, const char *data, std::size_t size)
{
    // The host's streams take 0 as a failed write; errno tells why.
    stream_cookie *state = static_cast<stream_cookie *>(cookie);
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
    int result = moxit_close(state->fd);
    delete state;
    return result;
}

}  // namespace

namespace {

std::FILE *open_stream(int fd, const char *mode, bool stop_at_error)
{
    cookie_io_functions_t functions = {stream_read, stream_write, stream_seek, stream_close};
    stream_cookie *state = new stream_cookie{fd, nullptr, streams, stop_at_error, 0};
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

stream_cookie *cookie_of(std::FILE *stream)
{
    for (stream_cookie *state = streams; state != nullptr; state = state->next)
        if (state->stream == stream)
            return state;
    return nullptr;
}

}  // namespace

std::FILE *moxit_fdopen(int fd, const char *mode)
{
    return open_stream(fd, mode, false);
}

std::FILE *moxit_fdopen_output(int fd)
{
    return open_stream(fd, "w", true);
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
    if (std::FILE *err = moxit_fdopen(2, "w"); err != nullptr) {
        std::setvbuf(err, nullptr, _IONBF, 0);
        stderr = err;
    }
}

}  // namespace orv
