// Stands for a piece of the reader that is not built yet: writes
// "not built yet: WHAT" on the standard error stream and ends the run with
// status 4, as an internal error does.
#pragma once

namespace orv {

[[noreturn]] void cpp_not_built(const char *what);

}  // namespace orv
