// The driver's two lists of files to delete: always-delete (the run's
// temporary files, deleted at the end of the run and on every exit) and
// delete-on-failure (the outputs of the current input's or the link step's
// commands). A name is put on the delete-on-failure list before the command
// that writes it runs, with what was there then: nothing, a file (device,
// inode, size, time) or something that could not be examined; an existing
// file that a command would write in place has its old text kept on disk
// (platform/output_file.h). A failed or interrupted run removes only the
// names the run changed (a regular file with one link) and writes the kept
// text back over a file written in place. Nodes are pushed at the head, so
// each list is walked newest first. A node is linked only once it is
// complete, so the fatal-signal handler may walk both lists at any moment; it
// deletes the files without allocating, formatting, reading the environment
// or taking a lock.
#pragma once

#include <atomic>

#include "platform/files.h"
#include "platform/output_file.h"

namespace orv {

struct temp_file_node {
    char *name;  // owned copy
    temp_file_node *next;
    char *expanded;  // owned: NAME with "/dev/env/" expanded, or null
    // Delete-on-failure only: the file the name leads to through its
    // symbolic links (owned; null for a descriptor name or links that cannot
    // be followed), and what was there when the name was listed.
    char *target;
    enum { absent, found, unknown } before;
    moxit_stat_record status;  // the file found
    moxit_kept_text kept;      // its old text, for a file written in place
};

// Creates an empty temporary file with SUFFIX (create_temp_file), records it
// as note_temporary_file (name, ALWAYS, ON_FAILURE) does and returns its new
// name. The fatal signals are blocked from before the file is made until it
// is listed, so that no signal leaves it behind unlisted. When no file can be
// made, the run ends with a fatal error naming the directory and the reason.
char *make_temp_file(const char *suffix, int always, int on_failure);

// The list heads always_delete_list and failure_delete_list are run state
// (driver/run_state.h): lock-free atomics, which a signal handler may read.

// Records a copy of NAME on the always-delete list when ALWAYS is non-zero and
// on the delete-on-failure list when ON_FAILURE is non-zero, with what is
// there now; a name already on a list (compared as file names) is not added
// to it again.
void note_temporary_file(const char *name, int always, int on_failure);

// Takes NAME (compared as note_temporary_file compares) off the always-delete
// list without deleting it: a temporary file the run hands on to the user.
void forget_temporary_file(const char *name);

// Undoes what the commands of the delete-on-failure list changed (its
// names are there only while they have not all ended well) and empties it,
// then deletes the files of the always-delete list and empties it.
// Registered with atexit at start-up. Under -v a file that cannot be deleted
// is reported.
void remove_temporary_files();

// Empties the always-delete list without deleting anything (when the run
// state is reset for another run).
void clear_temporary_files();

// The commands of the current input or link have failed: each name of the
// delete-on-failure list that the run changed is removed, or gets its kept
// old text back. The list stays as it is.
void remove_failure_files();

// Empties the delete-on-failure list without deleting anything (after each
// input or link, once its commands have ended, well or not).
void clear_failure_files();

// The handler of the fatal signals (platform/fatal_signals.h): passes SIG on
// to the stage that is running and waits for its end, deletes the changed
// files of the delete-on-failure list and those of the always-delete list,
// and raises SIG again, so that the driver ends by the same signal.
void on_fatal_signal(int sig);

}  // namespace orv
