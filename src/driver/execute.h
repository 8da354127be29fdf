// Running one command that the spec interpreter has collected: the program is
// looked up on the exec search path, the command is echoed under -v or -###
// (and under -### only echoed), run to its end through the child-process
// pipeline, and its status decoded. Stages are never joined by pipes here: a
// "|" argument is a fatal error. A stage killed by the interrupt, kill,
// termination or quit signal ends the run with a fatal error, one killed by
// another signal (but the broken-pipe signal, which is only counted) with an
// internal error; both first delete the delete-on-failure files. A non-zero
// exit code fails the command and raises highest_status; exit code 4 of a
// compiler proper under -freport-bug is handed to crash reproduction first.
#pragma once

#include <cstdio>

#include "support/pex.h"
#include "support/vec.h"

namespace orv {

struct run_state;

// Runs the command in COMMAND (the program text first) for the run RUN, whose
// current input a crash reproduction names. On return COMMAND holds the same
// words, followed by a null terminator. 0 when the command succeeded or was
// only echoed, -1 when it failed.
int execute(run_state &run, vec<const char *> *&command);

// Puts the words of WRAPPER, separated by ',', in front of COMMAND: a run of
// ',' separates once, a leading ',' is skipped, a trailing ',' adds an empty
// last word. The words live in the copy of WRAPPER that is returned; the
// caller frees it once the command no longer needs them.
char *insert_wrapper(vec<const char *> *&command, const char *wrapper);

// Writes the times of a stage that ran PROGRAM with ARGV (program first,
// null-terminated): nothing when both times are zero; else under -time the
// notice "# PROGRAM USER SYSTEM" on standard error, and with REPORT_FILE a
// line of the times and the quoted command.
void report_stage_times(const char *program, const char *const *argv, const pex_time_record &times,
                        bool notice, std::FILE *report_file);

}  // namespace orv
