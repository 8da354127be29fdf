// Crash reproduction for -freport-bug: when a compiler proper ends with its
// internal-error exit code 4, the failed command is rerun up to three times
// with its output and errors captured in temporary files. When every rerun
// fails the same way (the first two identically), the last attempt's output,
// its error output as "// " comments, the rerun command line and the
// preprocessed source (an -E rerun) are kept in one file for a bug report;
// otherwise the failure is reported as not reproducible.
#pragma once

namespace orv {

struct held_blocks;

// ARGV: the failed command, program name first, null-terminated; INPUT_NAME:
// the input it compiled. Does nothing without an input (null), for standard
// input, or when the command has no single output option, lacks -quiet, or
// has -E or -ftime-report. VERSION_SPEC is the text of the `version` spec
// for the build configuration that the last attempt records. The blocks
// made on the way are held in HELD (the run's) while they are in use, so a
// fatal error in a rerun leaves them to the run's release.
void reproduce_internal_error(held_blocks &held, const char *input_name, const char *const *argv,
                              const char *version_spec);

// What one attempt gave.
enum {
    REPRO_FAILED = 0,          // not run, or an exit code other than 0 and 4
    REPRO_SUCCESS = 1,         // exit code 0
    REPRO_INTERNAL_ERROR = 2,  // exit code 4
};

// Runs ARGV with standard output into OUT and standard error into ERR,
// appending to them with APPEND; with EMIT_CONFIGURATION the build
// configuration (for the `version` spec text VERSION_SPEC) and an empty line
// are first appended to ERR. A program that cannot be started is a fatal
// error.
int run_repro_attempt(const char *const *argv, const char *out, const char *err,
                      bool emit_configuration, const char *version_spec, bool append);

// True when both files can be read and hold the same bytes.
bool files_identical(const char *first, const char *second);

// Appends the lines of FROM to TO, each line prefixed with "// ".
void copy_with_comment_prefix(const char *from, const char *to);

}  // namespace orv
