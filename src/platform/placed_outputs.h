// The files that a child program puts in place for this process, told back
// to it, so that a run whose child failed removes only what the child itself
// put at an output's name, never a file another run put there meanwhile.
// The running process opens a channel (a pipe its children inherit, named in
// the environment variable MOXIT_PLACED_OUTPUTS by its descriptor, device
// and inode); a child that has linked or renamed a complete output into
// place tells the file's identity (device, inode, status-change time) down
// the channel. A child finds the channel only where the descriptor the
// variable names is that very pipe, so an inherited variable never makes it
// write elsewhere. What cannot be told (a full channel, a failed write, a
// child of another kind) is not told: the file then counts as another's.
#pragma once

#include "platform/files.h"

namespace orv {

// Opens the channel, once a process; false with errno when it cannot be made
// (nothing is then told).
bool moxit_open_placed_outputs();

// Tells the identity of the file open as FD, just put in place, where the
// environment names a channel.
void moxit_tell_placed_output(int fd);

// True when a child has told that it put the file STATUS describes in place
// since the last moxit_forget_placed_outputs. Neither allocates nor takes a
// lock, so a signal handler may call it.
bool moxit_was_placed(const moxit_stat_record &status);

// Forgets what the children have told so far.
void moxit_forget_placed_outputs();

}  // namespace orv
