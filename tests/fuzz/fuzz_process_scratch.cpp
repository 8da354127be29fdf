// Every fuzz target process keeps all the files it makes in one scratch
// directory of its own, and leaves nothing behind however it ends.
//
// Before anything else runs, the process makes "orv-fuzz-XXXXXX" in the
// temporary directory (TMPDIR, else /tmp) and points TMPDIR at it, and TMP
// and TEMP, which the driver reads when an input leaves TMPDIR unset or
// names no directory: the targets' own files, those of the code under test
// and libFuzzer's own (fork mode, merge) are made there. The processes that
// libFuzzer starts (the workers of fork mode and of -jobs, the merge's) each
// make a directory of their own beside it: ORV_FUZZ_TMPDIR passes the
// temporary directory down to them.
//
// A normal end (exit) removes the directory. libFuzzer ends the process
// with _Exit after a finding (crash, leak, timeout, out of memory), and a
// signal may end it; neither runs anything of the process's own. For those
// a reaper process, forked at the start, makes the directory itself (so it
// never exists without its reaper), waits for the end of file on a pipe
// whose writing end only the target holds, then removes the directory.
// The reaper holds no other descriptor of the target's (a caller that reads
// the target's output sees its end when the target ends), ignores the
// signals that end a run (Ctrl-C), sits in a process group of its own (a
// kill of the target's group does not reach it) and removes nothing outside
// the directory: it follows no symbolic link (a link is removed as a name)
// and removes the directory itself only while it is the one made at the
// start.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory that holds the scratch directories of one fuzzing run's
// processes, from the first of them to those it starts.
const char BASE_VARIABLE[] = "ORV_FUZZ_TMPDIR";

// Removals of the entries of a directory that entries keep appearing in
// give up after this many passes.
constexpr int MOST_PASSES = 8;

// After the target's end, the reaper tries again while processes that the
// target started may still make files in the directory.
constexpr int REAPER_ATTEMPTS = 50;
constexpr useconds_t REAPER_PAUSE = 100'000;

// The scratch directory: its name in the directory open as base_descriptor,
// and itself open as scratch_descriptor.
char scratch_name[NAME_MAX + 1];
char scratch_path[PATH_MAX];
int base_descriptor = -1;
int scratch_descriptor = -1;
// The process that made it, the only one that removes it at its exit, and
// the writing end of the reaper's pipe.
pid_t owner;
int reaper_pipe = -1;

[[noreturn]] void fail(const char *what, const char *where)
{
    std::fprintf(stderr, "fuzz target: cannot %s %s: %s\n", what, where, std::strerror(errno));
    std::_Exit(1);
}

// Removes every entry below the directory open as DESCRIPTOR, which it
// closes: a directory after its entries, anything else as a name (a
// symbolic link is never followed).
void empty_directory(int descriptor)
{
    DIR *directory = fdopendir(descriptor);
    if (directory == nullptr) {
        close(descriptor);
        return;
    }
    bool removed = true;
    for (int pass = 0; removed && pass < MOST_PASSES; pass++) {
        removed = false;
        rewinddir(directory);
        while (const dirent *entry = readdir(directory)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            int at = dirfd(directory);
            if (unlinkat(at, name, 0) == 0) {
                removed = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM)
                continue;
            int inner = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0)
                continue;
            empty_directory(inner);
            if (unlinkat(at, name, AT_REMOVEDIR) == 0)
                removed = true;
        }
    }
    closedir(directory);
}

// Whether the scratch directory is gone (removed by anyone).
bool scratch_gone()
{
    struct stat made;
    return fstat(scratch_descriptor, &made) != 0 || made.st_nlink == 0;
}

// Removes the scratch directory and everything in it.
void remove_scratch()
{
    if (scratch_gone())
        return;
    int entries = openat(scratch_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entries >= 0)
        empty_directory(entries);
    struct stat made;
    struct stat named;
    if (fstat(scratch_descriptor, &made) == 0 &&
        fstatat(base_descriptor, scratch_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == made.st_dev && named.st_ino == made.st_ino)
        unlinkat(base_descriptor, scratch_name, AT_REMOVEDIR);
}

// Closes every descriptor but KEEP's three.
void close_all_but(int (&keep)[3])
{
    std::sort(std::begin(keep), std::end(keep));
    unsigned from = 0;
    for (int descriptor : keep) {
        if (static_cast<unsigned>(descriptor) > from)
            close_range(from, descriptor - 1, 0);
        from = descriptor + 1;
    }
    if (close_range(from, ~0U, 0) == 0 || errno != ENOSYS)
        return;
    // A kernel without close_range: every other descriptor up to the limit
    // (bounded, where the limit is none).
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    for (rlim_t descriptor = 0; descriptor < std::min<rlim_t>(limit.rlim_cur, 1 << 20);
         descriptor++) {
        if (std::find(std::begin(keep), std::end(keep), static_cast<int>(descriptor)) ==
            std::end(keep))
            close(static_cast<int>(descriptor));
    }
}

// Reads from DESCRIPTOR into BUFFER, at most SIZE bytes, up to the end of
// file; returns how many it read.
size_t read_to_end(int descriptor, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(descriptor, buffer + done, size - done);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
        if (got > 0)
            done += got;
    }
    return done;
}

// The reaper. It makes the directory in BASE (scratch_path is its
// template), so that the directory never exists without it, and reports it
// on REPORT: the error number of the failure (0 for none), then the
// directory's path. Then it waits for the end of file on WAKEUP (every
// writing end closed: the target has ended) and removes the directory.
[[noreturn]] void reap(int wakeup, int report, const char *base)
{
    setpgid(0, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(signal, SIG_IGN);
    int error = 0;
    if (mkdtemp(scratch_path) == nullptr)
        error = errno;
    else if ((base_descriptor = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 ||
             (scratch_descriptor =
                  open(scratch_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0) {
        error = errno;
        rmdir(scratch_path);
    }
    std::strcpy(scratch_name, std::strrchr(scratch_path, '/') + 1);
    char message[sizeof error + PATH_MAX];
    std::memcpy(message, &error, sizeof error);
    size_t length = sizeof error + (error == 0 ? std::strlen(scratch_path) : 0);
    std::memcpy(message + sizeof error, scratch_path, length - sizeof error);
    for (size_t done = 0; done < length;) {
        ssize_t written = write(report, message + done, length - done);
        if (written < 0 && errno != EINTR)
            break;
        if (written > 0)
            done += written;
    }
    if (error != 0)
        _exit(0);
    int keep[3] = {wakeup, base_descriptor, scratch_descriptor};
    close_all_but(keep);
    // Nothing is ever written: a read ends at the end of file. A read that
    // fails otherwise cannot tell whether the target lives, and the
    // directory is left to it.
    for (;;) {
        char byte;
        ssize_t got = read(wakeup, &byte, 1);
        if (got == 0)
            break;
        if (got < 0 && errno != EINTR)
            _exit(0);
    }
    for (int attempt = 0; attempt < REAPER_ATTEMPTS && !scratch_gone(); attempt++) {
        if (attempt > 0)
            usleep(REAPER_PAUSE);
        remove_scratch();
    }
    _exit(0);
}

void remove_at_exit()
{
    // A process that the code under test forked and that exits leaves the
    // directory to the target.
    if (getpid() != owner)
        return;
    remove_scratch();
    close(reaper_pipe);
}

__attribute__((constructor(101))) void make_process_scratch()
{
    const char *base = std::getenv(BASE_VARIABLE);
    if (base == nullptr || *base == '\0')
        base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0')
        base = "/tmp";
    // Named from the root: an input may run in another working directory.
    std::string base_path = base;
    if (base_path[0] != '/') {
        char *current = getcwd(nullptr, 0);
        if (current == nullptr)
            fail("name the working directory for", base);
        base_path = std::string(current) + "/" + base_path;
        std::free(current);
    }
    int length =
        std::snprintf(scratch_path, sizeof scratch_path, "%s/orv-fuzz-XXXXXX", base_path.c_str());
    if (length < 0 || static_cast<size_t>(length) >= sizeof scratch_path) {
        errno = ENAMETOOLONG;
        fail("make a scratch directory in", base_path.c_str());
    }

    // The reaper's group is set on both sides, so that a kill of the
    // target's group finds it either in the group before it made the
    // directory or outside it.
    int wakeup[2];
    int report[2];
    if (pipe2(wakeup, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
        fail("make the reaper's pipes in", base_path.c_str());
    pid_t reaper = fork();
    if (reaper < 0)
        fail("start the reaper of a scratch directory in", base_path.c_str());
    if (reaper == 0) {
        close(wakeup[1]);
        close(report[0]);
        reap(wakeup[0], report[1], base_path.c_str());
    }
    setpgid(reaper, reaper);
    close(wakeup[0]);
    close(report[1]);
    reaper_pipe = wakeup[1];
    owner = getpid();

    int error = EPIPE;
    char message[sizeof error + PATH_MAX] = {};
    size_t got = read_to_end(report[0], message, sizeof message - 1);
    close(report[0]);
    if (got >= sizeof error)
        std::memcpy(&error, message, sizeof error);
    if (error != 0 || got <= sizeof error) {
        errno = error != 0 ? error : EPIPE;
        fail("make a scratch directory in", base_path.c_str());
    }
    std::strcpy(scratch_path, message + sizeof error);
    std::strcpy(scratch_name, std::strrchr(scratch_path, '/') + 1);
    base_descriptor = open(base_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    scratch_descriptor = open(scratch_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (base_descriptor < 0 || scratch_descriptor < 0)
        fail("open", scratch_path);

    setenv(BASE_VARIABLE, base_path.c_str(), 0);
    for (const char *variable : {"TMPDIR", "TMP", "TEMP"})
        setenv(variable, scratch_path, 1);
    std::atexit(remove_at_exit);
}

}  // namespace
