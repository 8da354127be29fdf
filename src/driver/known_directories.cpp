// A short list of directory names: one run looks inside a handful of
// installation directories, so a few entries answer the repeated questions.
#include "driver/known_directories.h"

#include <cstdlib>
#include <cstring>

#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

namespace {

constexpr size_t KNOWN_DIRECTORIES = 16;
char *known[KNOWN_DIRECTORIES];
size_t known_count;

}  // namespace

bool searchable_directory_known(const char *directory, size_t length)
{
    for (size_t i = 0; i < known_count; i++)
        if (std::strlen(known[i]) == length && std::memcmp(known[i], directory, length) == 0)
            return true;
    return false;
}

void note_searchable_directory(const char *directory, size_t length)
{
    if (length == 0 || !is_dir_separator(directory[length - 1]) ||
        searchable_directory_known(directory, length))
        return;
    if (known_count == KNOWN_DIRECTORIES) {
        free(known[0]);
        std::memmove(known, known + 1, (KNOWN_DIRECTORIES - 1) * sizeof(char *));
        known_count--;
    }
    char *copy = static_cast<char *>(malloc_or_exit(length + 1));
    std::memcpy(copy, directory, length);
    copy[length] = '\0';
    known[known_count++] = copy;
}

void forget_searchable_directories()
{
    for (size_t i = 0; i < known_count; i++)
        free(known[i]);
    known_count = 0;
}

}  // namespace orv
