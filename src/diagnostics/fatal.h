// What the end of a run after an internal error shows: the backtrace, made
// by the backtrace reader through the two callbacks below, the place to
// report bugs to, and the shortened source paths of failed assertions.
#pragma once

#include <cstdint>

namespace orv {

// Where the bug-report texts send the user (in angle brackets).
extern const char bug_report_address[];
// The engine's own source path as recorded at build time (defined by the
// engine's unit): its frames are left out of the backtrace, and paths are
// shortened by the directories they share with it.
extern const char diagnostic_source_path[];

// Prints the backtrace of the current stack on the standard error stream
// (at most 20 frames, the engine's own at the top left out); returns the
// number of frames printed.
int print_internal_error_backtrace();

// A pointer into PATH: leading "../" groups and the directories it shares
// with the engine's own source path skipped.
const char *shorten_source_path(const char *path);

// DATA points to the int frame counter. 0 continues the walk, 1 stops it.
int print_backtrace_frame(void *data, uintptr_t pc, const char *file_name, int line,
                          const char *function_name);
void report_backtrace_error(void *data, const char *message, int error_number);

}  // namespace orv
