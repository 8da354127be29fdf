// The three standard descriptors of a program. A descriptor that is closed
// at start would be taken by the next file the program opens, and its
// writes (diagnostics on standard error, text on standard output) would go
// into that file; holding it open on the null device in the direction the
// program never uses keeps every file off it, and the program's own reads
// or writes on it still fail as they would on a closed descriptor.
#pragma once

namespace orv {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed:
// 0 for writing only, 1 and 2 for reading only, inherited by the programs
// it starts. Then stdout and stderr become streams whose writes are made again
// when a signal interrupts them (moxit_retry_standard_streams). Call before
// anything else opens a file or writes.
void hold_standard_descriptors();

// Whether a write on the standard error stream has failed in this process
// (the stream was full or closed), so that a run whose diagnostics were lost
// does not end as a success. What the stream holds is written first.
bool standard_error_failed();

// From now on what is written to the standard error stream waits in memory
// and goes out in one write when standard_error_failed asks, at the exit of
// the program, or before standard output or another stream writes (see
// moxit_hold_stream), or at release_standard_error.
void hold_standard_error();
// Writes what the standard error stream holds; false when that or an earlier
// such write failed.
bool release_standard_error();

}  // namespace orv
