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
// a list (compared as file names) is not added to it again. The first name on
// the delete-on-failure list opens the channel on which the stages tell the
// files they put in place (platform/placed_outputs.h).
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

// Deletes the files of the delete-on-failure list; the list stays as it is.
// A file that a stage of the run told it put at a listed name goes, a
// complete one included, so that no output of a failed command is left
// looking up to date. Every other file stays: an older output the commands
// never wrote, one they refused to replace or wrote in place, one another
// run put there, one that cannot be examined, and one that has other names
// besides the listed one.
void remove_failure_files();

// A stage starts; a stage has ended with status 0 (called with the fatal
// signals blocked, before the spawn call returns). When that stage was the
// last command of its spec, a fatal signal until the next stage starts
// leaves the delete-on-failure files as they are: what a spec whose
// commands all ended well wrote is complete. What a command wrote that more
// commands of its spec follow may still be changed by them (a program
// before its post-link step), so it stays only once the spec has ended.
void note_stage_start();
void note_stage_completed();

// The stages that start from now on are the last command of their spec
// (FINAL) or commands that more of the same spec follow.
void note_next_stages_final(bool final);

// Every command of a spec has ended with status 0.
void note_spec_completed();

// Empties the delete-on-failure list without deleting anything (after each
// input, once its commands have succeeded or its failure files are gone), and
// forgets what the stages told of it.
void clear_failure_files();

// The handler of the fatal signals (platform/fatal_signals.h): passes SIG on
// to the stage that is running and waits for its end, deletes the files of
// both lists (those of the delete-on-failure list as remove_failure_files
// chooses them, and none when the last command of a spec has ended with
// status 0, note_stage_completed), releases the file guard and raises SIG
// again, so that the driver ends by the same signal.
void on_fatal_signal(int sig);

}  // namespace orv
