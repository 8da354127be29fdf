// The environment functions of a driver fuzz target's process (see
// fuzz_driver_environment.h), with the C library's behaviour: setenv copies
// NAME=VALUE, putenv puts the caller's string itself, unsetenv removes every
// entry of its name, and a name that is empty or holds '=' is refused with
// EINVAL. environ points to an array of this file's own; where anything else
// has replaced it, the next change copies it into that array first. The
// state is plain data, set up on first use: the process's scratch directory
// sets TMPDIR before any constructor of the target runs.
#include "fuzz_driver_environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The entries of environ while it is `entries`: `count` strings and a null,
// in room for `capacity` pointers.
char **entries;
size_t count;
size_t capacity;

// The entries every input starts from (`start_count` strings), once
// fuzz_hold_environment has kept them.
char **start_entries;
size_t start_count;

// The strings setenv made and that are not freed yet.
char **made;
size_t made_count;
size_t made_capacity;

// Makes room for NEEDED pointers in *ARRAY; false when memory runs out.
bool reserve(char ***array, size_t *room, size_t needed)
{
    if (needed <= *room)
        return true;
    size_t grown = needed < 64 ? 64 : needed * 2;
    void *moved = std::realloc(*array, grown * sizeof(char *));
    if (moved == nullptr)
        return false;
    *array = static_cast<char **>(moved);
    *room = grown;
    return true;
}

// Makes environ this file's array, with room for EXTRA more entries.
bool own_environment(size_t extra)
{
    if (environ == entries && entries != nullptr) {
        if (!reserve(&entries, &capacity, count + extra + 1))
            return false;
        environ = entries;
        return true;
    }
    // The array is someone else's (the process's first, or one that
    // replaced this file's): its entries are copied.
    size_t found = 0;
    while (environ != nullptr && environ[found] != nullptr)
        found++;
    char **copy = static_cast<char **>(std::malloc((found + extra + 1) * sizeof(char *)));
    if (copy == nullptr)
        return false;
    if (found != 0)
        std::memcpy(copy, environ, found * sizeof(char *));
    copy[found] = nullptr;
    std::free(entries);
    entries = copy;
    count = found;
    capacity = found + extra + 1;
    environ = entries;
    return true;
}

// A call's failure with ERROR, as the C library reports it.
int failure(int error)
{
    errno = error;
    return -1;
}

// Whether NAME (LENGTH bytes) is a name that may be set.
bool valid_name(const char *name, size_t length)
{
    return name != nullptr && length != 0 && std::memchr(name, '=', length) == nullptr;
}

// Whether ENTRY is NAME=... (NAME being LENGTH bytes).
bool names(const char *entry, const char *name, size_t length)
{
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// Removes every entry of NAME (LENGTH bytes) from `entries`, from index FROM.
void remove_entries(const char *name, size_t length, size_t from = 0)
{
    size_t kept = from;
    for (size_t i = from; i < count; i++)
        if (!names(entries[i], name, length))
            entries[kept++] = entries[i];
    count = kept;
    entries[count] = nullptr;
}

// Puts STRING, whose name is its first LENGTH bytes, in the place of the
// first entry of that name (the others go) or at the end. Room for one more
// entry is there.
void put(char *string, size_t length)
{
    for (size_t i = 0; i < count; i++) {
        if (names(entries[i], string, length)) {
            entries[i] = string;
            remove_entries(string, length, i + 1);
            return;
        }
    }
    entries[count++] = string;
    entries[count] = nullptr;
}

// Whether the environment, whoever's array environ is, holds STRING itself.
bool held(const char *string)
{
    for (char **entry = environ; entry != nullptr && *entry != nullptr; entry++)
        if (*entry == string)
            return true;
    return false;
}

}  // namespace

extern "C" int setenv(const char *name, const char *value, int overwrite) noexcept
{
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (!valid_name(name, length))
        return failure(EINVAL);
    if (!own_environment(1) || !reserve(&made, &made_capacity, made_count + 1))
        return failure(ENOMEM);
    if (!overwrite) {
        for (size_t i = 0; i < count; i++)
            if (names(entries[i], name, length))
                return 0;
    }
    size_t value_length = std::strlen(value);
    char *string = static_cast<char *>(std::malloc(length + value_length + 2));
    if (string == nullptr)
        return failure(ENOMEM);
    std::memcpy(string, name, length);
    string[length] = '=';
    std::memcpy(string + length + 1, value, value_length + 1);
    made[made_count++] = string;
    put(string, length);
    return 0;
}

extern "C" int unsetenv(const char *name) noexcept
{
    size_t length = std::strlen(name);
    if (!valid_name(name, length))
        return failure(EINVAL);
    if (!own_environment(0))
        return failure(ENOMEM);
    remove_entries(name, length);
    return 0;
}

extern "C" int putenv(char *string) noexcept
{
    const char *equals = std::strchr(string, '=');
    // A string without '=' removes its name, as the C library does.
    if (equals == nullptr)
        return unsetenv(string);
    size_t length = static_cast<size_t>(equals - string);
    if (length == 0)
        return failure(EINVAL);
    if (!own_environment(1))
        return failure(ENOMEM);
    put(string, length);
    return 0;
}

extern "C" int clearenv() noexcept
{
    if (!own_environment(0))
        return failure(ENOMEM);
    count = 0;
    entries[0] = nullptr;
    return 0;
}

namespace orv::test {

void fuzz_hold_environment()
{
    if (start_entries != nullptr)
        return;
    if (setenv("LC_ALL", "C", 1) != 0 || !own_environment(0))
        std::abort();
    start_entries = static_cast<char **>(std::malloc((count + 1) * sizeof(char *)));
    if (start_entries == nullptr)
        std::abort();
    std::memcpy(start_entries, entries, (count + 1) * sizeof(char *));
    start_count = count;
}

void fuzz_release_environment()
{
    if (start_entries != nullptr) {
        if (!own_environment(start_count))
            std::abort();
        std::memcpy(entries, start_entries, (start_count + 1) * sizeof(char *));
        count = start_count;
    }
    size_t still_made = 0;
    for (size_t i = 0; i < made_count; i++) {
        if (held(made[i]))
            made[still_made++] = made[i];
        else
            std::free(made[i]);
    }
    made_count = still_made;
}

}  // namespace orv::test
