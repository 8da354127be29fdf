// The files a run has read (its inputs, included headers, response files,
// specs files), by device and inode, which no output of the run may replace
// (platform/output_file.h refuses them; the driver checks its output names).
#pragma once

#include <cstdint>

namespace orv {

// Records that the run reads NAME ("-": standard input) when it exists, or
// the file with this device and inode.
void moxit_note_read_file(const char *name);
void moxit_note_read_identity(std::uint64_t device, std::uint64_t inode);
bool moxit_is_read_file(std::uint64_t device, std::uint64_t inode);
// Forgets every file recorded (when the run state is reset).
void moxit_forget_read_files();

}  // namespace orv
