// A guard for the temporary files of a process that may die without a word
// (SIGKILL, the OOM killer): a small process of its own, made on the first
// file guarded, that holds the names of the files guarded and removes them
// once this process has ended without releasing it. This process tells it of
// every file before it makes it, and of every file it removes or hands on,
// and releases it when it removes its files itself (at exit or in a signal
// handler). The guard blocks every signal that would end a process group's
// members, lives in a process group of its own, and holds no descriptor of
// this process.
#pragma once

namespace orv {

// Lets this process start a guard: until then, nothing is guarded. A program
// that runs others for its outputs keeps one for all of them; the programs
// it runs keep none.
void moxit_enable_file_guard();

// The guard starts only at moxit_start_file_guard: the names guarded until
// then are kept and handed to it then (a run that starts no other program
// starts no guard).
void moxit_defer_file_guard();

// Starts the guard, if a name was guarded since moxit_defer_file_guard,
// and hands it those names that are still there.
void moxit_start_file_guard();

// Guards NAME (a full or working-directory-relative name), a file this
// process is about to make exclusively: the guard looks the name up before
// the call returns and holds it only when nothing is there yet. After this
// process's death it removes what is then at NAME if that is a regular file
// of this process's user. However this process dies, what it made goes and
// what it found stays.
void moxit_guard_new_file(const char *name);

// NAME is no longer this process's to remove (it is gone, or handed on).
// Neither allocates nor takes a lock.
void moxit_unguard_file(const char *name);

// Ends the guard, if there is one, without removing anything, and waits a
// few seconds at most for its end. Neither allocates nor takes a lock. No
// call waits longer for the guard: one that does not answer (stopped) is
// left to itself.
void moxit_release_file_guard();

}  // namespace orv
