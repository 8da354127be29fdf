// Outputs that a parent process makes and hands to the programs it runs: the
// parent makes the new file (unnamed where it can), names it in the
// environment variable MOXIT_HANDED_OUTPUTS by the output's name, its
// descriptor, device and inode, and puts it in place itself once the last of
// its programs has ended well. A program that is to write an output by that
// name writes the handed file instead, and one that reads that name reads
// the handed file, so that a later command sees what an earlier one wrote
// before anything is in place (a program that reads the name before any
// program wrote the handed file reads the file the name leads to). A program finds a handed file
// only where the descriptor the variable names is that very file, so an inherited variable never
// makes it write elsewhere; a program run by hand finds none and places its outputs itself.
#pragma once

#include <cstddef>

namespace orv {

// One output to hand: NAME as the programs spell it, and the descriptor
// they inherit (not close-on-exec).
struct moxit_handed_output {
    const char *name;
    int fd;
    bool written;  // an earlier program wrote it: the name reads it
};

// Names the COUNT OUTPUTS in the environment for the programs started from
// now on (none: the variable goes); false with errno when it cannot be set.
bool moxit_hand_outputs(const moxit_handed_output *outputs, std::size_t count);

// The descriptor handed for NAME, or -1: NAME is spelled as the handed
// name, or is the same last component in the same directory.
int moxit_handed_descriptor(const char *name);

// The descriptor handed for NAME, as moxit_handed_descriptor finds it, when
// an earlier program wrote it: what reading NAME reads; else -1.
int moxit_handed_input(const char *name);

// Opens the existing file NAME (a host name) to be handed and written in
// place, for reading and writing and not close-on-exec; -1 with errno.
int moxit_open_to_hand(const char *name);

// Marks the new file FD as not yet written: a program that writes it
// truncates it first. False with errno.
bool moxit_mark_unwritten(int fd);

// True when a program has written the file FD that moxit_mark_unwritten
// marked (also when it left it empty).
bool moxit_handed_written(int fd);

// A new descriptor (close-on-exec) that reads the handed file FD from its
// start, or -1 with errno.
int moxit_read_handed(int fd);

}  // namespace orv
