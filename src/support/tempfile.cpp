/*
 * Makes temporary file names from six characters of a 62-character alphabet. The characters come
 * from one process-wide counter, which create_unique_file and temp_file_name advance with the
 * clock and process id. create_unique_file retries exclusive creation until a name is free.
 * create_temp_file_with_prefix builds the template under choose_temp_directory, creates the file,
 * closes it and returns the name. temp_file_name only forms a name.
 */
#include "support/tempfile.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "support/strbuild.h"

namespace orv {

static const char temp_name_alphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static constexpr unsigned TEMP_NAME_ALPHABET_SIZE = sizeof temp_name_alphabet - 1;
static constexpr int TEMP_NAME_TRIES = 999999;
static constexpr uint64_t TEMP_NAME_STEP = 7777;

// Advances at every call and at every name already taken, so that names do
// not repeat within a run.
static uint64_t temp_name_state = 0;

int create_unique_file(char *template_name, int suffix_length)
{
    const size_t length = std::strlen(template_name);
    // The template must hold the six X plus the suffix; a negative suffix length is rejected the
    // same way, with the template left unchanged.
    if (suffix_length < 0 || length < static_cast<size_t>(suffix_length) + 6) {
        errno = EINVAL;
        return -1;
    }
    char *x = template_name + length - suffix_length - 6;
    if (std::memcmp(x, "XXXXXX", 6) != 0) {
        errno = EINVAL;
        return -1;
    }

    struct timeval now;
    gettimeofday(&now, nullptr);
    temp_name_state += (static_cast<uint64_t>(now.tv_usec) << 16) ^
                       static_cast<uint64_t>(now.tv_sec) ^ static_cast<uint64_t>(getpid());

    for (int tries = 0; tries < TEMP_NAME_TRIES; tries++) {
        uint64_t v = temp_name_state;
        for (int k = 0; k < 6; k++) {
            // The state is written in base 62, lowest digit first: state 63 gives "bbaaaa".
            x[k] = temp_name_alphabet[v % TEMP_NAME_ALPHABET_SIZE];
            v /= TEMP_NAME_ALPHABET_SIZE;
        }
        const int fd = moxit_open(
            template_name, MOXIT_O_RDWR | MOXIT_O_BINARY | MOXIT_O_CREAT | MOXIT_O_EXCL, 0600);
        if (fd >= 0)
            return fd;
        // Only a name already in use (EEXIST, or EISDIR for a directory of that name) is worth
        // another try; any other error ends the search.
        if (errno != EEXIST && errno != EISDIR)
            break;
        // Stepping the state changes the name for the next try without reading the clock again.
        temp_name_state += TEMP_NAME_STEP;
    }
    // errno is saved around clearing the template, so the caller sees the error of the last open.
    const int saved = errno;
    template_name[0] = '\0';
    errno = saved;
    return -1;
}

char *create_temp_file_with_prefix(const char *prefix, const char *suffix)
{
    if (prefix == nullptr)
        prefix = "cc";
    if (suffix == nullptr)
        suffix = "";
    const char *directory = choose_temp_directory();
    char *name = join_strings(directory, prefix, "XXXXXX", suffix, nullptr);
    const int fd = create_unique_file(name, static_cast<int>(std::strlen(suffix)));
    if (fd == -1) {
        const int saved = errno;
        std::free(name);
        errno = saved;
        return nullptr;
    }
    if (moxit_close(fd) != 0) {
        const int saved = errno;
        // The file already exists at this point, so it is removed before the close failure is
        // reported.
        moxit_remove(name);
        std::free(name);
        errno = saved;
        return nullptr;
    }
    return name;
}

char *create_temp_file(const char *suffix)
{
    return create_temp_file_with_prefix(nullptr, suffix);
}

char *temp_file_name(const char *suffix)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    temp_name_state += (static_cast<uint64_t>(now.tv_usec) << 16) ^
                       static_cast<uint64_t>(now.tv_sec) ^ static_cast<uint64_t>(getpid());
    char letters[7];
    uint64_t v = temp_name_state;
    for (int k = 0; k < 6; k++) {
        letters[k] = temp_name_alphabet[v % TEMP_NAME_ALPHABET_SIZE];
        v /= TEMP_NAME_ALPHABET_SIZE;
    }
    letters[6] = '\0';
    temp_name_state += TEMP_NAME_STEP;
    return join_strings(choose_temp_directory(), "cc", letters, suffix != nullptr ? suffix : "",
                        nullptr);
}

}  // namespace orv
