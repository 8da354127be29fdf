// Terminal queries. moxit_isatty: nonzero when the descriptor is a terminal.
// moxit_terminal_width: the column count of the terminal on the descriptor
// (the window-size query), 0 when it is no terminal or reports no width.
#pragma once

namespace orv {

int moxit_isatty(int fd);
int moxit_terminal_width(int fd);

}  // namespace orv
