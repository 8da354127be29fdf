// The outputs a parent hands to its programs through the environment.
#include "platform/handed_outputs.h"

#include "platform/errors.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

const char kVariable[] = "MOXIT_HANDED_OUTPUTS";

// One record a handed file: "FD:DEVICE:INODE:WRITTEN:LENGTH:" and the
// name's LENGTH bytes, so that a name may hold any character.
bool next_record(const char *&text, int &fd, std::uint64_t &device, std::uint64_t &inode,
                 int &written, const char *&name, std::size_t &length)
{
    int used = 0;
    if (std::sscanf(text, "%d:%" SCNu64 ":%" SCNu64 ":%d:%zu:%n", &fd, &device, &inode, &written,
                    &length, &used) != 5 ||
        used == 0 || std::strlen(text + used) < length)
        return false;
    name = text + used;
    text = name + length;
    return true;
}

// The directory of the first BASE bytes of NAME ("." for none) resolved,
// into RESOLVED.
bool resolved_directory(const char *name, std::size_t base, char *resolved)
{
    char directory[PATH_MAX];
    if (base >= sizeof directory)
        return false;
    if (base == 0)
        std::strcpy(directory, ".");
    else
        std::memcpy(directory, name, base), directory[base] = '\0';
    return realpath(directory, resolved) != nullptr;
}

// The offset of the last component of the LENGTH bytes at NAME.
std::size_t base_offset(const char *name, std::size_t length)
{
    std::size_t base = length;
    while (base > 0 && name[base - 1] != '/')
        base--;
    return base;
}

// True when NAME and HANDED (LENGTH bytes) name the same file: the same
// spelling, or the same last component in the same directory.
bool same_name(const char *name, const char *handed, std::size_t length)
{
    std::size_t wanted = std::strlen(name);
    if (length == wanted && std::memcmp(handed, name, length) == 0)
        return true;
    std::size_t base = base_offset(name, wanted), other_base = base_offset(handed, length);
    if (base == wanted || wanted - base != length - other_base ||
        std::memcmp(name + base, handed + other_base, wanted - base) != 0)
        return false;
    char first[PATH_MAX], second[PATH_MAX];
    return resolved_directory(name, base, first) &&
           resolved_directory(handed, other_base, second) && std::strcmp(first, second) == 0;
}

}  // namespace

// The variable's "NAME=VALUE" string while it is set: the environment holds
// this very string (putenv), so that it is freed when replaced or unset;
// setenv would keep every value it was ever given for the process's life.
static char *handed_entry = nullptr;

bool moxit_hand_outputs(const moxit_handed_output *outputs, std::size_t count)
{
    if (count == 0) {
        if (unsetenv(kVariable) != 0 && errno != EINVAL)
            return false;
        std::free(handed_entry);
        handed_entry = nullptr;
        return true;
    }
    std::size_t size = sizeof kVariable + 1;
    for (std::size_t i = 0; i < count; i++)
        size += 96 + std::strlen(outputs[i].name);
    char *entry = static_cast<char *>(std::malloc(size));
    if (entry == nullptr)
        return false;
    std::memcpy(entry, kVariable, sizeof kVariable - 1);
    entry[sizeof kVariable - 1] = '=';
    char *value = entry + sizeof kVariable;
    size -= sizeof kVariable;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; i++) {
        struct stat status;
        if (fstat(outputs[i].fd, &status) != 0) {
            int saved = errno;
            std::free(entry);
            errno = saved;
            return false;
        }
        std::size_t length = std::strlen(outputs[i].name);
        used += std::size_t(std::snprintf(
            value + used, size - used, "%d:%" PRIu64 ":%" PRIu64 ":%d:%zu:", outputs[i].fd,
            std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), outputs[i].written ? 1 : 0,
            length));
        std::memcpy(value + used, outputs[i].name, length);
        used += length;
    }
    value[used] = '\0';
    if (putenv(entry) != 0) {
        int saved = errno;
        std::free(entry);
        errno = saved;
        return false;
    }
    std::free(handed_entry);
    handed_entry = entry;
    return true;
}

namespace {

// The descriptor handed for NAME, or -1; with WRITTEN_ONLY, only one that an
// earlier program wrote.
int handed_descriptor(const char *name, bool written_only)
{
    const char *text = std::getenv(kVariable);
    if (text == nullptr || name == nullptr)
        return -1;
    int fd, written;
    std::uint64_t device, inode;
    const char *handed;
    std::size_t length;
    while (*text != '\0' && next_record(text, fd, device, inode, written, handed, length)) {
        if (!same_name(name, handed, length))
            continue;
        if (written_only && (written == 0 || !moxit_handed_written(fd)))
            return -1;
        struct stat status;
        if (fd < 0)
            return -1;
        if (fstat(fd, &status) != 0) {
            // A descriptor that is not open is a stale variable: nothing was
            // handed. One that is open but cannot be examined may be the
            // handed file, and writing elsewhere would leave the parent's
            // file empty under a run that ends well: the program fails.
            if (errno == EBADF)
                return -1;
            std::fprintf(stderr, "%s: fatal error: cannot examine the file handed for %s: %s\n",
                         program_invocation_short_name, name, moxit_strerror(errno));
            std::exit(1);
        }
        if (!S_ISREG(status.st_mode) || std::uint64_t(status.st_dev) != device ||
            std::uint64_t(status.st_ino) != inode)
            return -1;
        return fd;
    }
    return -1;
}

}  // namespace

int moxit_open_to_hand(const char *name)
{
    int fd;
    while ((fd = open(name, O_RDWR | O_NOFOLLOW | O_NOCTTY)) < 0 && errno == EINTR) {
    }
    return fd;
}

// An unwritten file holds one zero byte, in a hole: a program that takes the
// file truncates it, and no output of a program is that byte alone.
bool moxit_mark_unwritten(int fd)
{
    int result;
    while ((result = ftruncate(fd, 1)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool moxit_handed_written(int fd)
{
    struct stat status;
    char byte = 1;
    if (fstat(fd, &status) != 0 || status.st_size != 1)
        return true;
    ssize_t got;
    while ((got = pread(fd, &byte, 1, 0)) < 0 && errno == EINTR) {
    }
    return got != 1 || byte != '\0';
}

int moxit_handed_descriptor(const char *name)
{
    return handed_descriptor(name, false);
}

int moxit_handed_input(const char *name)
{
    return handed_descriptor(name, true);
}

int moxit_read_handed(int fd)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int reader;
    while ((reader = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
    }
    if (reader >= 0)
        return reader;
    // No /proc: a second descriptor of the same file, from its start (the
    // writer has ended; nothing else moves the position).
    reader = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (reader >= 0 && lseek(reader, 0, SEEK_SET) < 0) {
        int saved = errno;
        close(reader);
        errno = saved;
        return -1;
    }
    return reader;
}

}  // namespace orv
