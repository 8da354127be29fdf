#include "support/temp_directory.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

char *cached_temp_directory = nullptr;

const char *choose_temp_directory()
{
    if (cached_temp_directory != nullptr)
        return cached_temp_directory;
    const char *candidates[] = {std::getenv("TMPDIR"),
                                std::getenv("TMP"),
                                std::getenv("TEMP"),
                                "c:/",
                                "/var/tmp",
                                "/usr/tmp",
                                "/tmp"};
    // Each candidate is resolved once; the run then uses the real name
    // only, never the candidate's own (a link another user may re-point, or
    // a folder renamed away under the run). A plain file that passes the
    // checks is no directory to make files in.
    char real[MOXIT_NAME_MAX];
    const char *chosen = ".";
    for (const char *candidate : candidates) {
        if (candidate != nullptr && moxit_private_directory(candidate, real) == 0 &&
            moxit_access(real, MOXIT_R_OK | MOXIT_W_OK | MOXIT_X_OK) == 0) {
            chosen = real;
            break;
        }
    }
    const size_t length = std::strlen(chosen);
    char *directory = static_cast<char *>(malloc_or_exit(length + 2));
    std::memcpy(directory, chosen, length + 1);
    if (length == 0 || !is_dir_separator(chosen[length - 1])) {
        directory[length] = '/';
        directory[length + 1] = '\0';
    }
    cached_temp_directory = directory;
    return directory;
}

void forget_temp_directory()
{
    std::free(cached_temp_directory);
    cached_temp_directory = nullptr;
}

}  // namespace orv
