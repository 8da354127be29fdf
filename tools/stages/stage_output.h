// Output files of the stand-ins, written so that no failure leaves a
// half-written file and no output replaces a file before the run is done
// with it:
//  - a regular file reached by its own name with one link, or a new file, is
//    written to a temporary file beside it (its name kept within the
//    directory's name limit), which replaces it only when everything was
//    written; a symbolic link stays a link and the file it names is replaced,
//    with that file's owner, group and permissions where the process may keep
//    them;
//  - everything else is written in place: a name under /dev/ or /proc/ or
//    leading there (/dev/stdout, /dev/fd/N and /proc/self/fd/N are written
//    through the process's own descriptor, so an append stays an append), a
//    device, pipe or socket, a file with more than one link, and a file whose
//    directory takes no temporary file. A regular file written in place
//    keeps its old contents until the commit; a device or pipe is never
//    removed.
// An output is never a file that the run has read: the commit refuses it and
// leaves the file as it was. "-" is standard output.
#pragma once

#include <cstdio>
#include <string>

namespace orv::stage {

struct stage_output {
    std::string target;       // as named
    std::string destination;  // the file the temporary replaces
    std::string temporary;    // empty when the target is written in place
    std::FILE *stream = nullptr;
    int fd = -1;             // the target written in place, held until the commit
    bool truncate = false;   // the commit empties the target first
    bool created = false;    // the run made the target written in place
    char *buffer = nullptr;  // the text for a regular file written in place
    size_t buffer_size = 0;
};

enum class output_result {
    written,
    failed,           // errno tells why; the temporary file is gone
    names_read_file,  // the target is a file the run has read; left as it was
};

// True when NAME, or a symbolic link on the way from it to a file, lies under
// /dev/ or /proc/ (by its spelling or by the file system holding the name):
// such a name stands for a device or a descriptor and is written in place.
bool stage_is_system_name(const std::string &name);

// Records that the run reads PATH (when it exists), so that no output replaces
// it.
void stage_note_read_file(const std::string &path);
void stage_note_read_identity(unsigned long long device, unsigned long long inode);

// Opens OUT for TARGET; false with errno set when it cannot be opened.
bool stage_output_open(const std::string &target, stage_output &out);

// Flushes and closes the stream and puts the text in the target's place.
output_result stage_output_commit(stage_output &out);

// Closes the stream and removes the temporary file (and a target the run
// made); a target written in place otherwise stays as it was.
void stage_output_discard(stage_output &out);

// On SIGINT, SIGTERM and SIGHUP (unless ignored at start) the temporary
// files are removed and the process then dies by the same signal.
void stage_output_handle_signals();

}  // namespace orv::stage
