// Output files, written whole or not at all: a failure at any point (a full
// disk, an error of the device, a signal) leaves either the old file whole or
// the complete new one. What the output name leads to, after its symbolic
// links (a link stays a link), decides how it is written, never its spelling
// or the device it lies on; it is examined without being opened:
//  - a descriptor name (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...) is
//    written through the process's own descriptor from its position; a
//    device, a FIFO or a socket is opened for writing only (a FIFO waits for
//    its reader) and written as the text comes. Neither is ever truncated or
//    removed.
//  - a regular file, or no file yet, is replaced whole: the text goes to an
//    unnamed file (O_TMPFILE) in its directory, or a hidden named temporary
//    beside it where there is none (or no /proc to link one through), linked
//    or renamed into place at the commit. Where a rename would change what
//    the name stands for (more than one link, an owner, group or ACL the new
//    file cannot take, another user's file in a sticky directory) or no
//    temporary can be made beside it, the text goes to a file on disk (in
//    the directory, else in the spare folder) and is copied over the file in
//    pieces at the commit: its old text is first copied to disk, its size
//    reserved, and on any failure the old bytes are copied back and its
//    length restored. No text is ever held in memory.
// An existing file the process may not write (its mode, another user's, a
// read-only mount) is refused (EACCES, EROFS) and left as it was; so is one
// written in place whose old text cannot be read. A symbolic link in a
// sticky directory that everyone may write is followed only when the
// process's user or the directory's owner owns it. A new file gets the mode
// that open(O_CREAT) with the mode given gives; a replaced one keeps its
// owner, group, mode and ACL. No output replaces a file that the run has
// read (moxit_note_read_file). "-" is standard output. The named temporaries
// are removed at exit and on every fatal signal a handler can catch; the
// module removes no file it did not make.
#pragma once

#include <cstdio>

#include "platform/files.h"
#include "platform/read_files.h"

namespace orv {

struct moxit_output {
    std::FILE *stream = nullptr;  // where the text goes
    // The module's own state; its names are host names of MOXIT_NAME_MAX
    // bytes at most with the NUL.
    char destination[MOXIT_NAME_MAX] = {};  // the file the text replaces
    char temporary[MOXIT_NAME_MAX] = {};    // the named temporary holding the text, or empty
    int text_fd = -1;                       // the file holding the text, or -1 (written directly)
    int target_fd = -1;                     // the file written in place, or -1
    bool existed = false;                   // the destination was there at the opening
};

enum class moxit_output_result {
    written,
    failed,           // errno tells why; the target is as it was
    names_read_file,  // the target is a file the run has read; left as it was
};

// Opens OUT for TARGET, a new file getting MODE (less the umask, or as the
// directory's default ACL says); false with errno when it cannot be written.
bool moxit_output_open(const char *target, moxit_output *out, unsigned mode = 0666);

// Puts the text written to OUT->stream in the target's place.
moxit_output_result moxit_output_commit(moxit_output *out);

// Closes the stream and removes the temporary file; the target stays as it
// was (a device or descriptor keeps what was written to it).
void moxit_output_discard(moxit_output *out);

// Makes an empty file for a program this process runs to write an output
// for TARGET: a new name in the spare folder, made exclusively and removed
// at exit and on every fatal signal, into NAME (MOXIT_NAME_MAX bytes);
// false with errno.
bool moxit_output_make_temporary(const char *target, char *name);

// Puts the text of the complete file FILE (made by
// moxit_output_make_temporary) at TARGET as moxit_output_open and
// moxit_output_commit write it, a new file getting MODE, then removes FILE.
moxit_output_result moxit_output_place(const char *file, const char *target, unsigned mode);

// Removes the named temporaries not yet placed. Neither allocates nor takes
// a lock.
void moxit_output_remove_temporaries();

// True when NAME, through its links, is a descriptor name of the process.
bool moxit_output_names_descriptor(const char *name);

// The file an output at NAME (a host name) replaces or writes in place: NAME
// through its symbolic links, into FILE (MOXIT_NAME_MAX bytes). False for a
// descriptor name, which names no file of its own, and where the links
// cannot be followed.
bool moxit_output_target(const char *name, char *file);

// The old text of a file that an output would write in place, kept on disk
// by a parent process whose commands write it, so that a failed run can put
// it back: the file itself and a copy of its text (unnamed, in its
// directory or in the spare folder).
struct moxit_kept_text {
    int file_fd = -1;
    int copy_fd = -1;
    long long size = 0;
};

// Keeps the old text of the file NAME (as moxit_output_target gives it) in
// KEPT when an output would write it in place: a regular file that a rename
// would change (more than one link, another user's in a sticky folder);
// false (nothing kept) otherwise or when it cannot be kept.
bool moxit_output_keep_text(const char *name, moxit_kept_text *kept);

// Writes the kept text back in pieces, when it changed, over the file at
// NAME (the kept file, or a regular file a program put there in its place)
// and gives it its old length. Neither allocates nor takes a lock.
void moxit_output_restore_text(const moxit_kept_text *kept, const char *name);

// Closes what KEPT holds.
void moxit_output_release_text(moxit_kept_text *kept);

// The folder (a host name ending in '/') for a file written in place whose
// own directory takes none: FOLDER is called the first time one is needed.
void moxit_output_use_spare_folder(const char *(*folder)());

// On every fatal signal a handler can catch (platform/fatal_signals.h),
// unless ignored at start, the child that moxit_fork_child started is ended
// and collected (platform/spawn.h), the named temporaries are removed and the
// process then ends by the same signal. Installed once the process has
// something to clean up: its first named temporary or child.
void moxit_output_handle_signals();

}  // namespace orv
