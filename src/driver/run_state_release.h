// The release functions that rows of run_state.def name: each frees what the
// object owns and leaves it as it was before the run.
#pragma once

#include "support/obstack.h"
#include "support/vec.h"

namespace orv {

class env_manager;
struct parsed_state;
struct switch_table;
struct temp_name_entry;
struct user_specs_file;

// Frees every chunk of OB when it was set up; it must be set up again before
// its next use.
void release_obstack(obstack *ob);

// An obstack whose texts may be in the environment: released only when the
// environment's changes have been undone (reset_run_state undoes them first).
void release_exported_obstack(obstack *ob);

// Frees the copies in *OPTIONS and the vector.
void release_option_vector(vec<char *> **options);

// Frees the entries of TABLE and their argument arrays (not the texts) and
// empties it.
void release_switch_table(switch_table *table);

// Frees the second compilation's table of -fcompare-debug: its entries and
// the argument arrays that the live switch table does not share; empties it.
void release_second_switch_table(parsed_state &parsed);

// Frees the generated temporary names of *LIST and their texts.
void release_temp_names(temp_name_entry **list);

// Frees the list of -specs= files.
void release_user_specs_files(user_specs_file **files);

// Undoes the environment changes that MANAGER recorded, when it may.
void restore_environment(env_manager *manager);

// Shuts the diagnostic engine down.
void shut_down_diagnostic_engine();

// Frees the standard prefix unless it is the default one, which it becomes.
void release_standard_prefix(const char **prefix);

// Frees the expanded command line *ARGV and its texts.
void release_command_line(char ***argv);

}  // namespace orv
