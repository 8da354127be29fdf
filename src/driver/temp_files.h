// The driver's two lists of files to delete: always-delete (the run's
// temporary files, deleted at the end of the run and on every exit) and
// delete-on-failure (the outputs of the current input's or the link step's
// commands, deleted when they fail). Nodes are pushed at the head, so each
// list is walked newest first. A node is linked only once it is complete, so
// the fatal-signal handler may walk both lists at any moment; it deletes the
// files without allocating, formatting or taking a lock.
#pragma once

#include <atomic>

#include "platform/files.h"

namespace orv {

struct temp_file_node {
    char *name;  // owned copy
    temp_file_node *next;
    bool existed;              // the file was there when it was recorded
    moxit_stat_record before;  // its status then
};

// Creates an empty temporary file with SUFFIX (create_temp_file) and returns
// its new name; when none can be made, the run ends with a fatal error naming
// the directory and the reason.
char *make_temp_file(const char *suffix);

// The list heads always_delete_list and failure_delete_list are run state
// (driver/run_state.h): lock-free atomics, which a signal handler may read.

// Records a copy of NAME on the always-delete list when ALWAYS is non-zero and
// on the delete-on-failure list when ON_FAILURE is non-zero; a name already on
// a list (compared as file names) is not added to it again.
void note_temporary_file(const char *name, int always, int on_failure);

// Deletes the files of the always-delete list and empties it. Registered with
// atexit at start-up. Under -v a file that cannot be deleted is reported.
void remove_temporary_files();

// Empties the always-delete list without deleting anything (when the run
// state is reset for another run).
void clear_temporary_files();

// Deletes the files of the delete-on-failure list that the failed commands
// made or changed (a file still as it was when recorded is an older output, or
// a file the commands refused to replace, and stays); the list stays as it
// is.
void remove_failure_files();

// Empties the delete-on-failure list without deleting anything (after each
// input, once its commands have succeeded or its failure files are gone).
void clear_failure_files();

// The handler of SIGINT, SIGHUP, SIGTERM, SIGQUIT and SIGPIPE (host numbers):
// restores the default action, passes SIG on to the stage that is running and
// waits for its end, deletes the files of both lists and raises SIG again, so
// that the driver ends by the same signal.
void on_fatal_signal(int sig);

}  // namespace orv
