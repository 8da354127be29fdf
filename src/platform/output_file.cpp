// Output files replaced whole through a temporary file beside them, or
// overwritten in place once the whole text exists.
#include "platform/output_file.h"

#include "platform/descriptor_io.h"
#include "platform/read_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv {
namespace {

constexpr int kMaxLinks = 40;
const char kAccessAcl[] = "system.posix_acl_access";

// Runs CALL again while it fails with EINTR.
template <class Call>
auto again(Call call)
{
    for (;;) {
        auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

// True when the kernel follows the symbolic link that LINK describes, found
// at PATH: a link in a sticky directory that everyone may write is followed
// only when it belongs to the process's user or to the directory's owner.
bool may_follow(const std::string &path, const struct stat &link)
{
    if (link.st_uid == geteuid())
        return true;
    struct stat directory;
    if (again([&] { return stat(directory_of(path).c_str(), &directory); }) != 0)
        return false;
    if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return directory.st_uid == link.st_uid;
}

// The name the symbolic link at PATH leads to. 1 when PATH is a link, 0 when
// it is anything else or nothing, -1 with errno when it may not be followed
// (EACCES) or cannot be read.
int follow_link(const std::string &path, std::string &next)
{
    struct stat status;
    if (again([&] { return lstat(path.c_str(), &status); }) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISLNK(status.st_mode))
        return 0;
    if (!may_follow(path, status)) {
        errno = EACCES;
        return -1;
    }
    char link[PATH_MAX];
    ssize_t length = again([&] { return readlink(path.c_str(), link, sizeof link - 1); });
    if (length <= 0)
        return -1;
    std::string text(link, size_t(length));
    next = text[0] == '/' ? text : directory_of(path) + "/" + text;
    return 1;
}

// The file that TARGET leads to through its symbolic links (also one that
// does not exist yet); false with errno (ELOOP for a loop of links).
bool resolve_links(const std::string &target, std::string &file)
{
    file = target;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        std::string next;
        int followed = follow_link(file, next);
        if (followed <= 0)
            return followed == 0;
        file = next;
    }
    errno = ELOOP;
    return false;
}

// "/proc/PID/fd/N" or "/proc/PID/task/TID/fd/N" of this process: N, else -1.
int proc_descriptor(const std::string &name)
{
    std::string rest;
    for (const std::string &prefix :
         {std::string("/proc/self/"), "/proc/" + std::to_string(getpid()) + "/"})
        if (name.compare(0, prefix.size(), prefix) == 0)
            rest = name.substr(prefix.size());
    if (rest.compare(0, 5, "task/") == 0) {
        size_t slash = rest.find('/', 5);
        if (slash == std::string::npos)
            return -1;
        rest = rest.substr(slash + 1);
    }
    if (rest.compare(0, 3, "fd/") != 0 || rest.size() == 3 || rest.size() > 12 ||
        rest.find_first_not_of("0123456789", 3) != std::string::npos)
        return -1;
    return std::atoi(rest.c_str() + 3);
}

// The descriptor of this process that TARGET stands for, also through links,
// else -1. Opening such a name would open the file anew, losing an append and
// truncating what the shell's redirection holds.
int named_descriptor(const std::string &target)
{
    std::string name = target;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        char directory[PATH_MAX];
        if (realpath(directory_of(name).c_str(), directory) == nullptr)
            return -1;
        std::string full = std::string(directory) + "/" + base_of(name);
        if (std::strcmp(directory, "/") == 0)
            full = "/" + base_of(name);
        const char *const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
        for (int fd = 0; fd < 3; fd++)
            if (full == standard[fd])
                return fd;
        if (full.compare(0, 8, "/dev/fd/") == 0)
            full = "/proc/self/fd/" + full.substr(8);
        if (int fd = proc_descriptor(full); fd >= 0)
            return fd;
        if (follow_link(full, name) != 1)
            return -1;
    }
    return -1;
}

// The temporary files not yet renamed or removed, removed at exit and on a
// fatal signal. The signals are blocked while the list changes, so the
// handler never sees it half-changed.
std::vector<std::string> pending_files;
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct signals_blocked {
    sigset_t saved;
    signals_blocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &saved);
    }
    ~signals_blocked() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
};

void remove_pending_files()
{
    for (const std::string &name : pending_files)
        again([&] { return unlink(name.c_str()); });
}

void on_cleanup_signal(int sig)
{
    remove_pending_files();
    signal(sig, SIG_DFL);
    // Delivered when the handler returns, with the signal's default action.
    kill(getpid(), sig);
}

// Takes NAME off the list; with REMOVE the file goes first. A file that
// cannot be removed stays listed, for the exit to try again.
void forget_pending(const std::string &name, bool remove)
{
    signals_blocked blocked;
    if (remove && again([&] { return unlink(name.c_str()); }) != 0 && errno != ENOENT)
        return;
    auto it = std::find(pending_files.begin(), pending_files.end(), name);
    if (it != pending_files.end())
        pending_files.erase(it);
}

// A name no other run is likely to choose at once.
std::string random_suffix()
{
    static unsigned long long state = 0;
    if (state == 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state = (unsigned long long)now.tv_nsec * 2654435761u ^ (unsigned long long)getpid() << 20 ^
                (unsigned long long)now.tv_sec;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        suffix += letters[state % (sizeof letters - 1)];
    }
    return suffix;
}

// Makes a new temporary file beside FILE, "." + its base name + ".XXXXXX",
// the base name shortened so that the whole stays within the directory's
// limit, with MODE (less the umask or as the default ACL says) and lists it;
// its descriptor, or -1 with errno.
int make_temporary(const std::string &file, mode_t mode, std::string &temporary)
{
    std::string directory = directory_of(file);
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit < 0)
        limit = NAME_MAX;
    constexpr size_t kDecoration = 8;  // the leading '.' and ".XXXXXX"
    if (size_t(limit) <= kDecoration) {
        temporary.clear();
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string base = base_of(file);
    base = base.substr(0, std::min(base.size(), size_t(limit) - kDecoration));
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_files) == 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        temporary = directory + "/." + base + "." + random_suffix();
        // Made and listed at once: no signal between the two leaves it.
        signals_blocked blocked;
        int fd = again([&] {
            return open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        mode);
        });
        if (fd >= 0) {
            pending_files.push_back(temporary);
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return -1;
}

// Gives the temporary file FD the owner, group, ACL and permissions of the
// file EXISTING (open as TARGET_FD); false when it cannot take them all.
bool copy_attributes(int fd, int target_fd, const struct stat &existing)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) &&
        again([&] { return fchown(fd, existing.st_uid, existing.st_gid); }) != 0)
        return false;
    char acl[4096];
    ssize_t size = fgetxattr(target_fd, kAccessAcl, acl, sizeof acl);
    if (size >= 0) {
        if (fsetxattr(fd, kAccessAcl, acl, size_t(size), 0) != 0)
            return false;
    } else if (errno != ENODATA && errno != ENOTSUP) {
        return false;
    } else if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // The temporary file took the directory's default ACL.
        return false;
    }
    return again([&] { return fchmod(fd, existing.st_mode & 07777); }) == 0;
}

// Writes all of DATA to FD from OFFSET.
bool write_all(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        ssize_t n = again([&] { return pwrite(fd, data, size, offset); });
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The text of a file overwritten in place is kept until the commit.
bool open_buffer(moxit_output *out)
{
    out->stream = open_memstream(&out->buffer, &out->buffer_size);
    return out->stream != nullptr;
}

// The text of a file replaced whole goes straight into the temporary file,
// through a stream that owns its descriptor from then on.
bool open_temporary_stream(moxit_output *out)
{
    out->stream = moxit_fdopen(out->fd, "w");
    if (out->stream == nullptr)
        return false;
    out->fd = -1;
    return true;
}

// True when a rename onto FILE (which STATUS describes) keeps what its name
// stands for: one link, and not another user's file in a sticky directory.
bool replaceable(const std::string &file, const struct stat &status)
{
    if (status.st_nlink > 1)
        return false;
    struct stat directory;
    if (again([&] { return stat(directory_of(file).c_str(), &directory); }) != 0)
        return false;
    return !(directory.st_mode & S_ISVTX) || status.st_uid == geteuid() ||
           directory.st_uid == geteuid();
}

bool open_output(const std::string &target, moxit_output *out)
{
    if (int named = target == "-" ? 1 : named_descriptor(target); named >= 0) {
        out->fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (out->fd < 0)
            return false;
        out->stream = moxit_fdopen(out->fd, "w");
        if (out->stream == nullptr)
            return false;
        out->fd = -1;  // the stream owns it
        return true;
    }
    std::string file;
    if (!resolve_links(target, file))
        return false;
    out->destination = file;
    int fd =
        again([&] { return open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW); });
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        // A new file.
        out->fd = make_temporary(file, 0666, out->temporary);
        return out->fd >= 0 && open_temporary_stream(out);
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        moxit_close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        out->stream = moxit_fdopen(fd, "w");
        if (out->stream == nullptr) {
            moxit_close(fd);
            return false;
        }
        return true;
    }
    if (replaceable(file, status)) {
        int temporary_fd = make_temporary(file, 0600, out->temporary);
        if (temporary_fd >= 0 && copy_attributes(temporary_fd, fd, status)) {
            moxit_close(fd);
            out->fd = temporary_fd;
            return open_temporary_stream(out);
        }
        if (temporary_fd >= 0) {
            moxit_close(temporary_fd);
            forget_pending(out->temporary, true);
            out->temporary.clear();
        }
    }
    out->fd = fd;
    return open_buffer(out);
}

// Overwrites the file OUT->fd with the text, its size reserved first (where
// the file system can reserve it) and cut to the new length last; no signal
// stops it half-way. When the text cannot be written, the file gets its old
// length back.
bool overwrite_in_place(moxit_output *out)
{
    signals_blocked blocked;
    struct stat old;
    if (fstat(out->fd, &old) != 0)
        return false;
    off_t size = off_t(out->buffer_size);
    if (size > 0 && again([&] { return fallocate(out->fd, 0, 0, size); }) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        int saved = errno;
        again([&] { return ftruncate(out->fd, old.st_size); });
        errno = saved;
        return false;
    }
    if (!write_all(out->fd, out->buffer, out->buffer_size, 0)) {
        int saved = errno;
        again([&] { return ftruncate(out->fd, old.st_size); });
        errno = saved;
        return false;
    }
    return again([&] { return ftruncate(out->fd, size); }) == 0;
}

// Renames the temporary file, which holds the whole text, onto the target.
bool replace_whole(moxit_output *out)
{
    signals_blocked blocked;
    if (again([&] { return rename(out->temporary.c_str(), out->destination.c_str()); }) != 0)
        return false;
    forget_pending(out->temporary, false);
    out->temporary.clear();
    return true;
}

// True when the file OUT would replace is one the run has read.
bool replaces_read_file(const moxit_output *out)
{
    struct stat status;
    if (out->fd >= 0 && out->temporary.empty())
        return fstat(out->fd, &status) == 0 && moxit_is_read_file(status.st_dev, status.st_ino);
    return !out->destination.empty() && stat(out->destination.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) && moxit_is_read_file(status.st_dev, status.st_ino);
}

}  // namespace

bool moxit_output_open(const char *target, moxit_output *out)
{
    *out = {};
    if (open_output(target, out))
        return true;
    int saved = errno;
    moxit_output_discard(out);
    errno = saved;
    return false;
}

moxit_output_result moxit_output_commit(moxit_output *out)
{
    if (replaces_read_file(out)) {
        moxit_output_discard(out);
        return moxit_output_result::names_read_file;
    }
    errno = 0;
    bool ok = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
    if (std::fclose(out->stream) != 0)
        ok = false;
    out->stream = nullptr;
    if (ok && !out->temporary.empty()) {
        ok = replace_whole(out);
    } else if (ok && out->fd >= 0) {
        ok = overwrite_in_place(out);
        if (moxit_close(out->fd) != 0)
            ok = false;
        out->fd = -1;
    }
    if (ok) {
        moxit_output_discard(out);
        return moxit_output_result::written;
    }
    int saved = errno != 0 ? errno : EIO;
    moxit_output_discard(out);
    errno = saved;
    return moxit_output_result::failed;
}

void moxit_output_discard(moxit_output *out)
{
    if (out->stream != nullptr)
        std::fclose(out->stream);
    if (out->fd >= 0)
        moxit_close(out->fd);
    if (!out->temporary.empty())
        forget_pending(out->temporary, true);
    std::free(out->buffer);
    *out = {};
}

bool moxit_output_names_descriptor(const char *name)
{
    return named_descriptor(name) >= 0;
}

void moxit_output_handle_signals()
{
    for (int sig : kCleanupSignals) {
        struct sigaction action, previous;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_cleanup_signal;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals)
            sigaddset(&action.sa_mask, other);
        // A signal the parent ignores stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}

}  // namespace orv
