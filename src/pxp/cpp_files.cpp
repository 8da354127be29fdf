// Search directory names.

#include "pxp/cpp_files.h"

#include <cstring>

#include "support/xalloc.h"

namespace orv {

char *search_dir_join(const search_dir *dir, const char *name)
{
    size_t length = dir->name_length;
    // separator is 0 or 1 and is added straight into sizes and offsets: directory "inc" with "a.h"
    // gives "inc/a.h", eight bytes with the NUL.
    bool separator = length != 0 && dir->name[length - 1] != '/' && dir->name[length - 1] != '\\';
    size_t name_length = strlen(name);
    char *path = static_cast<char *>(malloc_or_exit(length + separator + name_length + 1));
    memcpy(path, dir->name, length);
    if (separator)
        path[length] = '/';
    memcpy(path + length + separator, name, name_length + 1);
    return path;
}

bool is_absolute_file_name(const char *name)
{
    // OR-ing 0x20 folds an ASCII capital letter to lower case, so "C:" and "c:" both count as a
    // drive prefix.
    return name[0] == '/' || name[0] == '\\' ||
           (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

}  // namespace orv
