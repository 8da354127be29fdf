// Output files, written so that a failure at any point (a full disk, an
// error of the device, a signal) leaves either the old file whole or the
// complete new one. What the output name leads to, after its symbolic links
// (a link stays a link), decides how it is written, never its spelling or the
// device it lies on:
//  - a descriptor name (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
//    /proc/self/fd/N, /proc/PID/fd/N of this process) is written through the
//    process's own descriptor from its position, so an append stays an
//    append; a device, a FIFO or a socket is written as the text comes.
//    Neither is ever truncated or removed.
//  - anything else (a regular file, or no file yet) is replaced whole: the
//    text goes to an unnamed file (O_TMPFILE) in the directory of the file
//    the name leads to, linked into place at the commit (a new file at once,
//    an existing one through a name beside it that is renamed onto it), so
//    that no death of the process, SIGKILL included, leaves a file behind.
//    Where the file system has no unnamed files, a named temporary file
//    beside it takes the text. A named file beside the output (this one, or
//    the name an unnamed file is linked at before its rename) is held by the
//    file guard (platform/file_guard.h) from before it is linked, or from
//    right after it is made, in a process that keeps one (the driver), so
//    that a SIGKILL leaves nothing beside the output (but one that comes
//    between making a named file and guarding it). Where a rename
//    would change what the name stands for (a file with more than one link,
//    an owner, group or ACL that the temporary file cannot take, another
//    user's file in a sticky directory) or no temporary file can be made
//    beside it, the file itself is overwritten at the commit, once the whole
//    text exists: the old bytes are read first and kept until the new text is
//    whole, its size is reserved where the file system can, and on any
//    failure the old bytes are written back and the old length restored, so
//    that the old text survives. A file whose old text cannot be read is
//    refused (EACCES) before anything is written to it.
// Writing stops at the first failed write, and that write's error is the
// one the commit reports.
// An existing file the process may not write is refused (EACCES, EROFS) and
// left as it was. A symbolic link in a sticky directory that everyone may
// write is followed only when the process's user or the directory's owner
// owns it (EACCES otherwise). A new file gets the permissions that creating
// it with mode 0666 gives (the umask, or the directory's default ACL).
// No output replaces a file that the run has read (moxit_note_read_file).
// "-" is standard output. The module removes no file it did not make.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/read_files.h"

namespace orv {

struct moxit_output {
    std::FILE *stream = nullptr;  // where the text goes
    // The module's own state; its names are host names, of MOXIT_NAME_MAX
    // bytes at most with the NUL.
    char destination[MOXIT_NAME_MAX] = {};  // the file the text replaces
    char temporary[MOXIT_NAME_MAX] = {};    // the named temporary file beside it, or empty
    int unnamed_fd = -1;                    // the unnamed file holding the text, or -1
    int temporary_fd = -1;                  // the named temporary file, kept to tell it placed
    bool existed = false;                   // the destination was there at the opening
    int fd = -1;                            // the named temporary file, or the file overwritten
    char *buffer = nullptr;                 // the text for it
    std::size_t buffer_size = 0;
    int handed_fd = -1;         // the file the parent handed for the target, or -1
    bool for_children = false;  // child programs write the text
    int child_fd = -1;          // the file they write (inherited), or -1
    unsigned child_mode = 0;    // its mode when made, for an overwrite in place
};

enum class moxit_output_result {
    written,
    failed,           // errno tells why; the target is as it was
    names_read_file,  // the target is a file the run has read; left as it was
};

// Opens OUT for TARGET; false with errno set when it cannot be written.
bool moxit_output_open(const char *target, moxit_output *out);

// Puts the text written to OUT->stream in the target's place. A file that
// the parent handed for the target (platform/handed_outputs.h) takes the
// text instead; the parent puts it in place.
moxit_output_result moxit_output_commit(moxit_output *out);

// Opens OUT for TARGET, for text that child programs write: OUT->child_fd is
// then the new file they write from its start (not close-on-exec), made as
// moxit_output_open makes the file for its text (a file in memory for an
// overwrite in place), or -1 where the children write to what TARGET leads
// to as it is (a descriptor, a device, a FIFO, a file handed to this
// process). False with errno when it cannot be made.
bool moxit_output_open_for_children(const char *target, moxit_output *out);

// Puts what the children wrote to OUT->child_fd in the target's place, as
// moxit_output_commit does, with the mode they gave it; false with errno. A
// file no child wrote (platform/handed_outputs.h) leaves the target as it
// is. OUT is discarded either way.
bool moxit_output_commit_children(moxit_output *out);

// Removes the named temporary files beside outputs not yet put in place.
// Neither allocates nor takes a lock.
void moxit_output_remove_temporaries();

// Closes the stream and removes the temporary file; the target stays as it
// was (a device or descriptor keeps what was written to it).
void moxit_output_discard(moxit_output *out);

// True when NAME, through its links, is a descriptor name of the process.
bool moxit_output_names_descriptor(const char *name);

// On every fatal signal a handler can catch (platform/fatal_signals.h),
// unless ignored at start, the child that moxit_fork_child started is ended
// and collected (platform/spawn.h), the named temporary files are removed and
// the process then ends by the same signal. Those still there at exit are removed
// as well. The handler is installed once the process has something to clean
// up: at the first named file it makes or the first child it starts.
void moxit_output_handle_signals();

}  // namespace orv
