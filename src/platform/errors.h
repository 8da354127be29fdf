// Error texts of the platform: the host's description of an error number
// followed by its symbolic name in parentheses, "No such file or directory
// (ENOENT)". The text lives in a static buffer overwritten by the next call;
// a number the host does not know gives null.
#pragma once

namespace orv {

const char *moxit_strerror(int error_number);

}  // namespace orv
