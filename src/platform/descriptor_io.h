// Reading and writing descriptors. A call that a signal interrupted before
// it moved any data (EINTR) is made again, so that no caller ever reports
// an interruption as a failure. Otherwise each is the host's read or write:
// a short count is returned as it is.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace orv {

// As read(2), EINTR retried. Neither allocates nor takes a lock.
ssize_t moxit_read(int fd, void *buffer, std::size_t size);

// As write(2), EINTR retried. Neither allocates nor takes a lock.
ssize_t moxit_write(int fd, const void *buffer, std::size_t size);

}  // namespace orv
