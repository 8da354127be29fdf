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
//    text goes to a temporary file beside the file the name leads to, which
//    is renamed onto it at the commit. Where a rename would change what the
//    name stands for (a file with more than one link, an owner, group or ACL
//    that the temporary file cannot take, another user's file in a sticky
//    directory) or no temporary file can be made beside it, the file itself
//    is overwritten at the commit, once the whole text exists: its size is
//    reserved first and it is cut to the new length last, so that a failed
//    write leaves the old text whole.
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
#include <string>

#include "platform/read_files.h"

namespace orv {

struct moxit_output {
    std::FILE *stream = nullptr;  // where the text goes
    // The module's own state.
    std::string destination;  // the file the text replaces
    std::string temporary;    // the temporary file beside it, or empty
    int fd = -1;              // the temporary file, or the file overwritten
    char *buffer = nullptr;   // the text for it
    std::size_t buffer_size = 0;
};

enum class moxit_output_result {
    written,
    failed,           // errno tells why; the target is as it was
    names_read_file,  // the target is a file the run has read; left as it was
};

// Opens OUT for TARGET; false with errno set when it cannot be written.
bool moxit_output_open(const char *target, moxit_output *out);

// Puts the text written to OUT->stream in the target's place.
moxit_output_result moxit_output_commit(moxit_output *out);

// Closes the stream and removes the temporary file; the target stays as it
// was (a device or descriptor keeps what was written to it).
void moxit_output_discard(moxit_output *out);

// True when NAME, through its links, is a descriptor name of the process.
bool moxit_output_names_descriptor(const char *name);

// On SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (unless ignored at start)
// the temporary files are removed and the process then dies by the same
// signal. Temporary files still there at exit are removed as well.
void moxit_output_handle_signals();

}  // namespace orv
