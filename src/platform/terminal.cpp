/*
 * Wraps isatty and the TIOCGWINSZ window-size ioctl; the width query gives 0 when either fails.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace orv {

int moxit_isatty(int fd)
{
    return isatty(fd);
}

int moxit_terminal_width(int fd)
{
    winsize size;
    if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace orv
