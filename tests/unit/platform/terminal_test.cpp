/*
 * Checks that moxit_isatty and moxit_terminal_width return 0 for pipes, /dev/null and an invalid
 * descriptor, while on a pseudo-terminal the width follows the column count set with TIOCSWINSZ.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace orv;

TEST(Terminal, PipesAndFilesAreNoTerminals)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(moxit_isatty(fds[0]), 0);
    EXPECT_EQ(moxit_terminal_width(fds[1]), 0);
    close(fds[0]);
    close(fds[1]);
    int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(null_fd, 0);
    EXPECT_EQ(moxit_isatty(null_fd), 0);
    EXPECT_EQ(moxit_terminal_width(null_fd), 0);
    close(null_fd);
    EXPECT_EQ(moxit_terminal_width(-1), 0);
}

TEST(Terminal, WidthOfAPseudoTerminal)
{
    // The pair is opened with O_NOCTTY so it never becomes the controlling terminal, and grantpt
    // and unlockpt must both succeed before the slave can be opened through ptsname.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_NE(moxit_isatty(slave), 0);
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 132;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(moxit_terminal_width(slave), 132);
    // A window with zero columns gives 0, the same answer as for a descriptor that is not a
    // terminal.
    size.ws_col = 0;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(moxit_terminal_width(slave), 0);
    close(slave);
    close(master);
}

}  // namespace
