// A short list of directory names: one run looks inside a handful of
// installation directories, so a few entries answer the repeated questions.
#include "driver/known_directories.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "driver/run_state_installation.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

// The names and their count are the run state's installation member.
constexpr size_t KNOWN_DIRECTORIES =
    std::extent_v<decltype(installation_state::known_directory_names)>;

bool searchable_directory_known(const installation_state &installation, const char *directory,
                                size_t length)
{
    // A linear scan over the recorded entries. Checking strlen first rejects names of another
    // length and keeps memcmp from reading past the end of a shorter stored name.
    for (size_t i = 0; i < installation.known_directory_count; i++)
        if (std::strlen(installation.known_directory_names[i]) == length &&
            std::memcmp(installation.known_directory_names[i], directory, length) == 0)
            return true;
    return false;
}

void note_searchable_directory(installation_state &installation, const char *directory,
                               size_t length)
{
    // Nothing is recorded for an empty name or one not ending in a separator, and a name already
    // recorded is not stored twice.
    if (length == 0 || !is_dir_separator(directory[length - 1]) ||
        searchable_directory_known(installation, directory, length))
        return;
    // When the table is full, the oldest entry (index 0) is freed and the rest shift down one
    // place. The table therefore keeps the KNOWN_DIRECTORIES most recently noted names.
    if (installation.known_directory_count == KNOWN_DIRECTORIES) {
        free(installation.known_directory_names[0]);
        std::memmove(installation.known_directory_names, installation.known_directory_names + 1,
                     (KNOWN_DIRECTORIES - 1) * sizeof(char *));
        installation.known_directory_count--;
    }
    // DIRECTORY need not end after LENGTH characters, so a NUL-terminated copy of just those
    // characters is stored. The table owns the copy.
    char *copy = static_cast<char *>(malloc_or_exit(length + 1));
    std::memcpy(copy, directory, length);
    copy[length] = '\0';
    installation.known_directory_names[installation.known_directory_count++] = copy;
}

void forget_searchable_directories(installation_state &installation)
{
    for (size_t i = 0; i < installation.known_directory_count; i++)
        free(installation.known_directory_names[i]);
    // The freed pointers stay in the array, but a count of 0 means none of them is read again.
    installation.known_directory_count = 0;
}

}  // namespace orv
