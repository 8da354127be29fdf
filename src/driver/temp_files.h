// The driver's two lists of files to delete: always-delete (the run's
// temporary files, deleted at the end of the run and on every exit) and
// delete-on-failure (the outputs of the current input's or the link step's
// commands, deleted when they fail). Nodes are pushed at the head, so each
// list is walked newest first. A node is linked only once it is complete, and
// holds all the handler needs (the expanded name), so the fatal-signal
// handler may walk both lists at any moment; it deletes the files without
// allocating, formatting, reading the environment or taking a lock.
#pragma once

#include <atomic>

namespace orv {

struct temp_file_node {
    char *name;  // owned copy
    temp_file_node *next;
    char *expanded;  // owned: NAME with "/dev/env/" expanded, or null
};

// Creates an empty temporary file with SUFFIX (create_temp_file), records it
// as note_temporary_file (name, ALWAYS, ON_FAILURE) does and returns its new
// name. A file to be deleted always is also guarded (platform/file_guard.h),
// so that it goes even when the driver is killed. The fatal signals are blocked from before the
// file is made until it is listed, so that no signal leaves it behind unlisted. When no file can be
// made, the run ends with a fatal error naming the directory and the reason.
char *make_temp_file(const char *suffix, int always, int on_failure);

// The list heads always_delete_list and failure_delete_list are run state
// (driver/run_state.h): lock-free atomics, which a signal handler may read.

// Records a copy of NAME on the always-delete list when ALWAYS is non-zero and
// on the delete-on-failure list when ON_FAILURE is non-zero; a name already on
// a list (compared as file names) is not added to it again. The names of the
// delete-on-failure list are outputs the driver owns (driver/owned_outputs.h).
void note_temporary_file(const char *name, int always, int on_failure);

// Takes NAME (compared as note_temporary_file compares) off the always-delete
// list without deleting it: a temporary file the run hands on to the user.
void forget_temporary_file(const char *name);

// Deletes the files of the always-delete list and empties it, then releases
// the file guard. Registered with atexit at start-up. Under -v a file that
// cannot be deleted is reported.
void remove_temporary_files();

// As remove_temporary_files, but the file guard stays for the process's next
// run, which guards its files without starting another guard; it ends with
// the process, then removing only what is still guarded.
void remove_run_temporary_files();

// Empties the always-delete list without deleting anything (when the run
// state is reset for another run).
void clear_temporary_files();

// The commands of the current input or link have failed: the files made
// for its outputs (driver/owned_outputs.h) are dropped, so that each output
// stays as it was before the run. The list stays as it is.
void remove_failure_files();

// Empties the delete-on-failure list without deleting anything (after each
// input, once its outputs are in place or dropped).
void clear_failure_files();

// The handler of the fatal signals (platform/fatal_signals.h): passes SIG on
// to the stage that is running and waits for its end, deletes the files of
// the always-delete list and the named temporaries of outputs not yet in
// place (each output stays as it was), releases the file guard and raises
// SIG again, so that the driver ends by the same signal.
void on_fatal_signal(int sig);

}  // namespace orv
