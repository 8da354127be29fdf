// Argument vectors: null-terminated arrays of strings, as main receives them.
// Splitting a text into a vector with the quoting of response files, writing
// a vector as a response file that splits into the same vector again, and
// expanding the "@FILE" arguments of a command line in place. A vector and its
// strings come from the allocation that never fails and are freed with
// argv_release.
#pragma once

#include <cstddef>
#include <cstdio>

namespace orv {

// Splits TEXT at unquoted, unescaped whitespace: '\\' takes the next byte
// literally (inside quotes too), '...' and "..." quote everything up to the
// closing quote. An empty or all-blank text gives one empty argument; a null
// text gives null.
char **argv_from_string(const char *text);

// Writes each argument on a line of its own, with whitespace, '\\', '\'' and
// '"' escaped by '\\' and an empty argument written as "". 0 on success, 1 when
// STREAM is null or a write fails (writing stops there).
int argv_write(char *const *vector, std::FILE *stream);

// Replaces every argument after the first that begins with '@' by the
// arguments of the file it names, response files in those files included. A
// file that cannot be read leaves its argument as it is. A directory, or the
// 2000th '@' argument met, ends the program with a message and status 1; the
// message begins with the name set by set_allocation_program_name, or with
// the first argument when none is set.
// *ARGV is copied before its first change (the caller's array is never
// modified); the copy belongs to the caller.
void argv_expand_at_files(int *argc, char ***argv);

char **argv_copy(char *const *vector);
void argv_release(char **vector);
size_t argv_length(char *const *vector);

}  // namespace orv
