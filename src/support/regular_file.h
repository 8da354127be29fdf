// Deleting an output file only when it is a regular file, so that a failed
// run never removes a device, a pipe or a directory that happened to be
// named as an output (such as -o /dev/null). A symbolic link counts as what
// it points to, and only the link itself is removed.
#pragma once

namespace orv {

// Deletes NAME when it is a regular file: 0 when it was deleted or there was
// nothing to delete (no file, or not a regular one), -1 with errno when the
// deletion failed. Neither allocates nor takes a lock, so a signal handler
// may call it.
int remove_regular_file(const char *name);

}  // namespace orv
