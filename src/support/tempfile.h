// Temporary files: the directory is chosen once per run, and every file is
// created atomically (exclusive create, mode 0600) under a fresh name, so two
// runs never share one. Deleting the files is the caller's business.
#pragma once

#include "support/temp_directory.h"

namespace orv {

// Creates an empty file DIRECTORY + PREFIX ("cc" when null) + six characters +
// SUFFIX ("" when null) and returns its new name; null with errno when no file
// can be made.
char *create_temp_file_with_prefix(const char *prefix, const char *suffix);
char *create_temp_file(const char *suffix);

// A name create_temp_file might give, DIRECTORY + "cc" + six random
// characters + SUFFIX, made without creating the file; for a run that only
// shows the commands it would run.
char *temp_file_name(const char *suffix);

// TEMPLATE ends in "XXXXXX" followed by SUFFIX_LENGTH more characters; the six
// X are replaced until a file of that name can be created exclusively. Returns
// the open descriptor (read-write), or -1 with errno: when the template is
// malformed it is left unchanged, otherwise it becomes the empty string.
int create_unique_file(char *template_name, int suffix_length);

}  // namespace orv
