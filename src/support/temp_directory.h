// The directory for temporary files, chosen once per run: the real absolute
// name of a directory where no other user can replace what the run puts
// there, so that every temporary name lies under a path nobody else can
// re-point.
#pragma once

namespace orv {

// The directory with a trailing separator: the real absolute name (links
// followed once, as by realpath) of the first of $TMPDIR, $TMP, $TEMP,
// "c:/" (a folder of the working directory), "/var/tmp", "/usr/tmp" and
// "/tmp" that is a directory, may be read, written and searched, and where
// every directory on the real name belongs to the user or to root and may
// be written by no other user unless it is sticky; else ".". Chosen on the
// first call and kept in cached_temp_directory. Never null.
const char *choose_temp_directory();
extern char *cached_temp_directory;

// Forgets the directory chosen, so that the next call chooses again under
// the environment of that moment: for a process that runs the driver once
// per input, each run under an environment of its own.
void forget_temp_directory();

}  // namespace orv
