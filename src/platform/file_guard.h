// A guard for the files of a process that may die without a word (SIGKILL,
// the OOM killer): the small program file-guard (platform/file_guard_main.cpp),
// started from this process at most once, to which this process sends a
// record of every file it makes (its name and its device and inode numbers)
// and of every file it removes or hands on, and which it releases when it
// removes its files itself (at exit or in a signal handler). Once this
// process has ended without releasing it, the guard removes each name still
// recorded if what is there is the file recorded, a regular file of this
// user: however this process dies, what it made goes and what it found
// stays. The guard answers nothing: no call waits for it but the release, a
// few seconds at most. It holds nothing of this process's memory, blocks
// every signal, lives in a process group of its own and holds no descriptor
// of this process but its socket.
#pragma once

namespace orv {

// This process keeps a guard (the program that runs others for its outputs,
// the driver; neither the programs it runs nor a fuzz target): the files
// guarded from now on are held until moxit_start_file_guard.
void moxit_enable_file_guard();

// True when this process keeps a guard whose program it has not been given.
bool moxit_file_guard_awaited();

// The guard is the program PROGRAM (a host name; null when there is none,
// and nothing is guarded): started now if a file is held, else with the
// first file guarded. Later calls change nothing.
void moxit_start_file_guard(const char *program);

// Guards NAME (a full or working-directory-relative host name) for the file
// open as FD, which this process has just made there exclusively, or is
// about to link there (failing with EEXIST where the name is taken). In the
// first case the fatal signals are blocked from before the file is made.
void moxit_guard_file(const char *name, int fd);

// Makes a new file NAME (a host name, not under /proc) with MODE (less the
// umask) as an exclusive open would, and guards it: an unnamed file in NAME's directory,
// linked at NAME once the guard holds it, or, where the file system has no
// unnamed files, a file made at NAME and guarded at once. Its descriptor
// (read-write, closed on exec), or -1 with errno (EEXIST when the name is
// taken).
int moxit_make_guarded_file(const char *name, unsigned mode);

// NAME is no longer this process's to remove (it is gone, or handed on).
// Neither allocates nor takes a lock.
void moxit_unguard_file(const char *name);

// Ends the guard, if there is one, without removing anything: waits for its
// end a few seconds at most (one that does not end, stopped, is left to end
// by itself once continued). Neither allocates nor takes a lock.
void moxit_release_file_guard();

}  // namespace orv
