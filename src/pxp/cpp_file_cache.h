// The file cache: finding headers along the search chains, reading and
// entering them, and reporting files that cannot be opened.
#pragma once

#include "pxp/line_map.h"

namespace orv {

struct cpp_session;
struct cached_file;

// Reports that FILE could not be opened (the current errno, which becomes
// the file's): fatal, or a warning or only a dependency when dependency
// output is wanted without preprocessed output.
void report_open_failure(cpp_session *reader, cached_file *file, bool angled,
                         location_t location);

}  // namespace orv
