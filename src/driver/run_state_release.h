// The release functions that rows of run_state.def name: each frees what the
// object owns and leaves it as it was before the run.
#pragma once

#include "support/obstack.h"

namespace orv {

struct user_specs_file;

// Frees every chunk of OB when it was set up; it must be set up again before
// its next use.
void release_obstack(obstack *ob);

// An obstack whose texts may be in the environment: released only when the
// environment's changes have been undone (reset_run_state undoes them first).
void release_exported_obstack(obstack *ob);

// Frees the list of -specs= files.
void release_user_specs_files(user_specs_file **files);

}  // namespace orv
