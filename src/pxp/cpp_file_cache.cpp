// The file cache.

#include "pxp/cpp_file_cache.h"

#include <cerrno>

#include "pxp/cpp_deps.h"
#include "pxp/cpp_not_built.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_session_access.h"

namespace orv {

void report_open_failure(cpp_session *reader, cached_file *file, bool angled,
                         location_t location)
{
    int error = errno;
    int system_level = angled ? 1 : 0;
    if (reader->buffer != nullptr)
        cpp_not_built("the line table's highest line, for the system level of a failed open");
    file->error = error;
    const cpp_settings &s = reader->settings;
    bool counts = s.deps_style > (system_level != 0 ? 1 : 0);
    int level = CPP_DL_FATAL;
    if (counts) {
        if (s.deps_missing_generated && error == ENOENT) {
            deps_add_dep(cpp_session_deps(reader), file->name);
            if (!s.deps_need_output)
                return;
        }
    } else if (s.deps_style != 0 && !s.deps_need_output) {
        level = CPP_DL_WARNING;
    }
    errno = error;
    cpp_report_errno_filename(reader, level, file->path != nullptr ? file->path : file->name,
                              location);
}

}  // namespace orv
