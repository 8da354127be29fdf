// Name helpers: cutting a short ending and finding the stem of a path.
#include <cstring>

#include "options/finish_checks_helpers.h"
#include "support/paths.h"

namespace orv {

void trim_short_suffix(char *name, size_t length)
{
    for (size_t i = 2; i <= 4 && length > i; i++) {
        if (name[length - i] == '.') {
            name[length - i] = '\0';
            return;
        }
    }
}

size_t stem_of_path(const char *path, const char **start)
{
    const char *base = path;
    for (const char *p = path; *p != '\0'; p++)
        if (is_dir_separator(*p))
            base = p + 1;
    *start = base;
    const char *dot = std::strrchr(base, '.');
    return dot != nullptr ? size_t(dot - base) : std::strlen(base);
}

}  // namespace orv
