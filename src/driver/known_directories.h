// The directories one run of the driver has seen to be searchable: access
// for search succeeded on one, or a file was found inside it. Nothing in the
// driver makes a directory unsearchable, so asking the system about one of
// them again (whether it can be searched, whether it is a directory) could
// only give the same answer; the look-ups ask here first. Names are compared
// as written, each ending in a separator.
#pragma once

#include <cstddef>

namespace orv {

struct installation_state;

// Records in INSTALLATION the first LENGTH characters of DIRECTORY, which end
// in a separator.
void note_searchable_directory(installation_state &installation, const char *directory,
                               size_t length);
// Whether the first LENGTH characters of DIRECTORY were recorded.
bool searchable_directory_known(const installation_state &installation, const char *directory,
                                size_t length);
// Forgets every recorded directory (a new run).
void forget_searchable_directories(installation_state &installation);

}  // namespace orv
