// Inside the platform layer only: the host file name for a platform name.
// moxit_host_name expands "/dev/env/" names into host (MOXIT_NAME_MAX bytes)
// and refuses names under "/proc/" with ENOENT; 0, or -1 with errno.
// moxit_names_proc tells whether a host name lies under "/proc" (the name as
// written, joined to the working directory when relative; links not followed).
#pragma once

namespace orv {

int moxit_host_name(const char *name, char *host);
bool moxit_names_proc(const char *host);

}  // namespace orv
