#include "platform/descriptor_io.h"

#include <cerrno>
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

}  // namespace orv
