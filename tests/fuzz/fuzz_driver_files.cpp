// The confinement of a driver fuzz target's removals, renames, writes and
// device reads (see fuzz_driver_files.h). The scratch directory is the one TMPDIR names when
// the target starts: the process's scratch directory sets it before any
// constructor runs, and an input that sets TMPDIR does not move it.
#include "fuzz_driver_files.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string resolved(const char *path)
{
    char *real = path != nullptr ? realpath(path, nullptr) : nullptr;
    std::string text = real != nullptr ? real : "";
    std::free(real);
    return text;
}

const std::string scratch = resolved(std::getenv("TMPDIR"));
bool confined;

// Whether PATH, relative to the directory open as DIRECTORY (or the working
// directory), names an entry of the scratch directory or of one below it:
// its parent directory, symbolic links resolved, lies there.
bool inside(int directory, const char *path)
{
    std::string full = path;
    if (path[0] != '/') {
        char base[PATH_MAX];
        if (directory == AT_FDCWD) {
            if (getcwd(base, sizeof base) == nullptr)
                return false;
        } else {
            std::string link = "/proc/self/fd/" + std::to_string(directory);
            ssize_t length = readlink(link.c_str(), base, sizeof base - 1);
            if (length < 0)
                return false;
            base[length] = '\0';
        }
        full = std::string(base) + "/" + path;
    }
    size_t slash = full.find_last_of('/');
    std::string parent = resolved(slash == 0 ? "/" : full.substr(0, slash).c_str());
    return !scratch.empty() && !parent.empty() &&
           (parent == scratch || parent.compare(0, scratch.size() + 1, scratch + "/") == 0);
}

// The C library's own FUNCTION, which the one defined here stands in front
// of.
template <class Function>
Function *next_definition(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

int refused()
{
    errno = EACCES;
    return -1;
}

}  // namespace

extern "C" int unlinkat(int directory, const char *path, int flags) noexcept
{
    if (confined && !inside(directory, path))
        return refused();
    static auto *next = next_definition<int(int, const char *, int)>("unlinkat");
    return next(directory, path, flags);
}

extern "C" int unlink(const char *path) noexcept
{
    return unlinkat(AT_FDCWD, path, 0);
}

extern "C" int remove(const char *path) noexcept
{
    int result = unlinkat(AT_FDCWD, path, 0);
    if (result != 0 && errno == EISDIR)
        result = unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
    return result;
}

// Whether STATUS describes one of the memory devices that only give or take
// bytes (major 1: null 3, zero 5, full 7, random 8, urandom 9).
bool memory_device(const struct stat &status)
{
    unsigned minor_number = minor(status.st_rdev);
    return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 &&
           (minor_number == 3 || minor_number == 5 || minor_number == 7 || minor_number == 8 ||
            minor_number == 9);
}

// Whether PATH names a device that opening or reading could block on or
// that acts on the machine: anything but a regular file, a directory, a
// memory device and a FIFO in the scratch directory (which only a target
// that holds its reading end makes). A name that does not exist is none.
bool unsafe_device(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return false;
    return !memory_device(status) && !(S_ISFIFO(status.st_mode) && inside(AT_FDCWD, path));
}

// Whether PATH names a memory device, which may be written wherever it lies.
bool writable_device(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && memory_device(status);
}

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
    if (confined &&
        ((writes && !inside(AT_FDCWD, path) && !writable_device(path)) || unsafe_device(path)))
        return refused();
    static auto *next = next_definition<int(const char *, int, ...)>("open");
    return next(path, flags, mode);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (confined && (!inside(AT_FDCWD, from) || !inside(AT_FDCWD, to)))
        return refused();
    static auto *next = next_definition<int(const char *, const char *)>("rename");
    return next(from, to);
}

namespace orv::test {

void fuzz_confine_files(bool on)
{
    confined = on;
}

}  // namespace orv::test
