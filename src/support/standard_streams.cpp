#include "support/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/files.h"

namespace orv {

void hold_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the closed one; the programs this
        // one starts inherit it as it is.
        int flags = descriptor == 0 ? MOXIT_O_WRONLY : MOXIT_O_RDONLY;
        int opened = moxit_open("/dev/null", flags);
        if (opened == descriptor)
            fcntl(opened, F_SETFD, 0);
        else if (opened >= 0)
            moxit_close(opened);
    }
    moxit_retry_standard_streams();
}

bool standard_error_failed()
{
    return !release_standard_error() || std::ferror(stderr) != 0;
}

void hold_standard_error()
{
    moxit_hold_stream(stderr);
}

bool release_standard_error()
{
    return moxit_release_stream(stderr);
}

}  // namespace orv
