// Response files the driver writes for its stages: words written to a new
// temporary file of the run, one a line, quoted so that a stage reading
// "@FILE" (support/argv.h) splits them into the same words again. A spec
// asks for one (%@{...}); a command longer than the host lets a program's
// arguments be gets one too, so that every command the driver makes can
// run.
#pragma once

#include <cstddef>

namespace orv {

struct held_blocks;

// Writes WORDS (null-terminated) to a new temporary file, recorded to be
// deleted at the end of the run when DELETE_FILE is set, and returns its
// name (the caller frees it). A file that cannot be written is a fatal
// error.
char *write_response_file(char *const *words, bool delete_file);

// ARGV (null-terminated) as the host can start it: ARGV itself when its
// arguments fit the host's limit; otherwise a new vector of ARGV's first
// KEPT words (the program, and any wrapper words before it) and "@FILE",
// FILE a new response file as write_response_file makes it that holds the
// words after them. The new vector is one block held in HELD, which
// release_fitted_arguments drops once the command has run.
const char *const *fit_arguments_to_host(held_blocks &held, const char *const *argv,
                                         std::size_t kept, bool delete_file);
void release_fitted_arguments(held_blocks &held, const char *const *argv,
                              const char *const *fitted);

}  // namespace orv
