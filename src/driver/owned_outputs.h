// The outputs the driver owns: for each file a command writes for the run
// (a name of the delete-on-failure list, the file after "-o", the
// dependency file of "-MD", "-MMD" or "-MF"), the driver makes the new file
// before the first command that names it runs, hands it to the commands
// (platform/handed_outputs.h), and puts it in place only once the commands
// of the input or of the link have all ended well, its fatal signals held.
// A failed or interrupted run therefore leaves each output as it was. The
// run's own temporary files (the always-delete list) are handed as they
// are, to be written in place. A name the driver cannot make a file for (a
// descriptor, a device, or a target it may not write) is left to the
// command, which then writes it, or reports why it cannot, itself.
#pragma once

namespace orv {

// Makes the files that the words of the command ARGV (null-terminated, the
// program first) name as outputs, and hands every file made so far to the
// commands started from now on; false with errno when they cannot be handed
// (the command must not run: it would write its outputs elsewhere).
bool own_command_outputs(const char *const *argv);

// Puts every file made in place, with the fatal signals held, and forgets
// them; false when one could not be (an error names it; the others are
// still put in place).
bool place_owned_outputs();

// Forgets every file made without putting it in place: each target stays as
// it was. The commands are handed nothing any more.
void drop_owned_outputs();

}  // namespace orv
