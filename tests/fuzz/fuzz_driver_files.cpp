// The confinement of a driver fuzz target's removals and renames (see
// fuzz_driver_files.h). The scratch directory is the one TMPDIR names when
// the target starts: the process's scratch directory sets it before any
// constructor runs, and an input that sets TMPDIR does not move it.
#include "fuzz_driver_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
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
    return int(syscall(SYS_unlinkat, directory, path, flags));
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

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (confined && (!inside(AT_FDCWD, from) || !inside(AT_FDCWD, to)))
        return refused();
    return int(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace orv::test {

void fuzz_confine_files(bool on)
{
    confined = on;
}

}  // namespace orv::test
