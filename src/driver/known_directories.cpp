// A short list of directory names: one run looks inside a handful of
// installation directories, so a few entries answer the repeated questions.
#include "driver/known_directories.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "driver/run_state_installation.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

// The names and their count are run state (driver/run_state.h).
constexpr size_t KNOWN_DIRECTORIES = std::size(known_directory_names);

bool searchable_directory_known(const char *directory, size_t length)
{
    for (size_t i = 0; i < known_directory_count; i++)
        if (std::strlen(known_directory_names[i]) == length &&
            std::memcmp(known_directory_names[i], directory, length) == 0)
            return true;
    return false;
}

void note_searchable_directory(const char *directory, size_t length)
{
    if (length == 0 || !is_dir_separator(directory[length - 1]) ||
        searchable_directory_known(directory, length))
        return;
    if (known_directory_count == KNOWN_DIRECTORIES) {
        free(known_directory_names[0]);
        std::memmove(known_directory_names, known_directory_names + 1,
                     (KNOWN_DIRECTORIES - 1) * sizeof(char *));
        known_directory_count--;
    }
    char *copy = static_cast<char *>(malloc_or_exit(length + 1));
    std::memcpy(copy, directory, length);
    copy[length] = '\0';
    known_directory_names[known_directory_count++] = copy;
}

void forget_searchable_directories()
{
    for (size_t i = 0; i < known_directory_count; i++)
        free(known_directory_names[i]);
    known_directory_count = 0;
}

}  // namespace orv
