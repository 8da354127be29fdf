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
};
stream_cookie *streams = nullptr;

ssize_t stream_read(void *cookie, char *buffer, std::size_t size)
{
    return moxit_read(static_cast<stream_cookie *>(cookie)->fd, buffer, size);
}

ssize_t stream_write(void *cookie, const char *data, std::size_t size)
{
    // The host's streams take 0 as a failed write; errno tells why.
    return moxit_write_all(static_cast<stream_cookie *>(cookie)->fd, data, size) ? ssize_t(size)
                                                                                 : 0;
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
