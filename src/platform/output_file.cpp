// Output files replaced whole through a temporary file beside them, or
// overwritten in place once the whole text exists.
#include "platform/output_file.h"

#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"
#include "platform/file_guard.h"
#include "platform/handed_outputs.h"
#include "platform/read_files.h"
#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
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

// N in decimal.
std::string decimal(long n)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", n);
    return text;
}

// "/proc/PID/fd/N" or "/proc/PID/task/TID/fd/N" of this process: N, else -1.
int proc_descriptor(const std::string &name)
{
    std::string rest;
    for (const std::string &prefix :
         {std::string("/proc/self/"), "/proc/" + decimal(getpid()) + "/"})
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

// The named temporary files not yet renamed or removed, removed at exit and
// on a fatal signal, and by the file guard when the process dies without a
// word (a SIGKILL between linking the text at a name beside the output and
// renaming it onto the output would leave it there). The signals are blocked
// while the list changes, so the handler never sees it half-changed.
std::vector<std::string> pending_files;
using signals_blocked = moxit_fatal_signals_blocked;

void remove_pending_files()
{
    for (const std::string &name : pending_files)
        again([&] { return unlink(name.c_str()); });
    moxit_release_file_guard();
}

void on_cleanup_signal(int sig)
{
    // A child still running (an assembler behind its wrapper) is ended and
    // collected first: nothing this process started outlives it.
    moxit_end_running_child();
    remove_pending_files();
    moxit_resume_fatal_signal(sig);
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
    moxit_unguard_file(name.c_str());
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

// The stem of the temporary names beside FILE: its directory, '/', '.' and
// its base name shortened so that the stem and a '.' with six characters
// stay within the directory's limit; false (ENAMETOOLONG) when no name fits.
bool temporary_stem(const std::string &file, std::string &stem)
{
    std::string directory = directory_of(file);
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit < 0)
        limit = NAME_MAX;
    constexpr size_t kDecoration = 8;  // the leading '.' and ".XXXXXX"
    if (size_t(limit) <= kDecoration) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string base = base_of(file);
    base = base.substr(0, std::min(base.size(), size_t(limit) - kDecoration));
    stem = directory + "/." + base + ".";
    return true;
}

// Makes a named file beside FILE, the stem (temporary_stem) + six random
// characters, by MAKE (the name; -1 with errno EEXIST when the name is
// taken) and lists it; MAKE's result, or -1 with errno. The fatal signals
// are blocked from before the file is made until it is listed. The guard
// holds the name from before it is made.
template <class Make>
int make_named(const std::string &file, std::string &temporary, Make make)
{
    std::string stem;
    temporary.clear();
    if (!temporary_stem(file, stem))
        return -1;
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_files) == 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = stem + random_suffix();
        // Made and listed at once: no signal between the two leaves it.
        signals_blocked blocked;
        moxit_guard_new_file(name.c_str());
        int result = make(name);
        if (result >= 0) {
            pending_files.push_back(name);
            temporary = name;
            return result;
        }
        int saved = errno;
        moxit_unguard_file(name.c_str());
        if (saved != EEXIST) {
            errno = saved;
            break;
        }
    }
    return -1;
}

// Makes a new temporary file beside FILE, named as make_named names it, with
// MODE (less the umask or as the default ACL says) and lists it; its
// descriptor, or -1 with errno.
int make_temporary(const std::string &file, mode_t mode, std::string &temporary)
{
    // The file stays while the text is written: one to remove on the way
    // out, however the process ends.
    moxit_arm_fatal_signals(true);
    return make_named(file, temporary, [&](const std::string &name) {
        return again([&] {
            return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        });
    });
}

// Makes an unnamed file in the directory of FILE with MODE (less the umask
// or as the default ACL says); its descriptor, or -1 with errno (EOPNOTSUPP
// or EISDIR where the file system or the kernel has no unnamed files).
int make_unnamed(const std::string &file, mode_t mode)
{
    return again(
        [&] { return open(directory_of(file).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
}

// Gives the unnamed file FD the name NAME; -1 with errno (EEXIST when the
// name is taken).
int link_unnamed(int fd, const std::string &name)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int result =
        again([&] { return linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); });
    if (result != 0 && errno == ENOENT)
        // No /proc: the descriptor itself, where the process may link it so.
        result = again([&] { return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH); });
    return result;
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
    if (out->for_children) {
        // The children inherit a descriptor of their own.
        out->child_fd = fcntl(out->fd, F_DUPFD, 3);
        moxit_close(out->fd);
        out->fd = -1;
        return out->child_fd >= 0;
    }
    out->stream = moxit_fdopen_output(out->fd);
    if (out->stream == nullptr)
        return false;
    out->fd = -1;
    return true;
}

// The text goes into an unnamed file made for FILE with MODE, through a
// stream over a second descriptor of it; false with errno when none can be
// made.
bool open_unnamed(const std::string &file, mode_t mode, moxit_output *out)
{
    out->unnamed_fd = make_unnamed(file, mode);
    if (out->unnamed_fd < 0)
        return false;
    out->fd = fcntl(out->unnamed_fd, F_DUPFD_CLOEXEC, 3);
    return out->fd >= 0 && open_temporary_stream(out);
}

// Closes what open_unnamed or open_replacement made (an unnamed file goes
// with it).
void close_replacement(moxit_output *out)
{
    if (out->stream != nullptr)
        std::fclose(out->stream);
    out->stream = nullptr;
    if (out->fd >= 0)
        moxit_close(out->fd);
    out->fd = -1;
    if (out->unnamed_fd >= 0)
        moxit_close(out->unnamed_fd);
    out->unnamed_fd = -1;
    if (out->temporary_fd >= 0)
        moxit_close(out->temporary_fd);
    out->temporary_fd = -1;
    if (out->child_fd >= 0)
        moxit_close(out->child_fd);
    out->child_fd = -1;
}

// A file replaced whole: the text goes into an unnamed file with MODE or,
// where there is none, into a named temporary file; the file with the
// attributes EXISTING (open as TARGET_FD) when given. False with errno when
// neither can be made.
bool open_replacement(const std::string &file, mode_t mode, int target_fd,
                      const struct stat *existing, moxit_output *out)
{
    if (open_unnamed(file, mode, out) &&
        (existing == nullptr || copy_attributes(out->unnamed_fd, target_fd, *existing)))
        return true;
    close_replacement(out);
    int fd = make_temporary(file, mode, out->temporary);
    if (fd >= 0 && (existing == nullptr || copy_attributes(fd, target_fd, *existing))) {
        out->temporary_fd = fd;
        out->fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (out->fd >= 0 && open_temporary_stream(out))
            return true;
    }
    int saved = errno;
    if (fd >= 0 && out->temporary_fd != fd)
        moxit_close(fd);
    close_replacement(out);
    if (!out->temporary.empty()) {
        forget_pending(out->temporary, true);
        out->temporary.clear();
    }
    errno = saved;
    return false;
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

// The text of a file handed by the parent (platform/handed_outputs.h) goes
// into it from its start; the parent puts it in place.
bool open_handed(const std::string &target, int handed, moxit_output *out)
{
    out->destination = target;
    out->handed_fd = handed;
    out->fd = fcntl(handed, F_DUPFD_CLOEXEC, 3);
    if (out->fd < 0 || again([&] { return ftruncate(out->fd, 0); }) != 0 ||
        lseek(out->fd, 0, SEEK_SET) != 0)
        return false;
    out->stream = moxit_fdopen_output(out->fd);
    if (out->stream == nullptr)
        return false;
    out->fd = -1;
    return true;
}

// For child programs, the text of a file overwritten in place goes to a file
// in memory, copied at the commit.
bool open_in_memory(moxit_output *out)
{
    out->child_fd = memfd_create("output", 0);
    struct stat status;
    if (out->child_fd < 0 || fstat(out->child_fd, &status) != 0)
        return false;
    out->child_mode = status.st_mode & 07777;
    return true;
}

bool open_output(const std::string &target, moxit_output *out)
{
    if (int handed = moxit_handed_descriptor(target.c_str()); handed >= 0)
        // Child programs of this process write what it was handed.
        return out->for_children || open_handed(target, handed, out);
    if (int named = target == "-" ? 1 : named_descriptor(target); named >= 0) {
        // The children write there as it is.
        if (out->for_children)
            return true;
        out->fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (out->fd < 0)
            return false;
        out->stream = moxit_fdopen_output(out->fd);
        if (out->stream == nullptr)
            return false;
        out->fd = -1;  // the stream owns it
        return true;
    }
    std::string file;
    if (!resolve_links(target, file))
        return false;
    out->destination = file;
    // Read as well as written, so that an overwrite in place can keep the
    // old text.
    constexpr int kFlags = O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int fd = again([&] { return open(file.c_str(), O_RDWR | kFlags); });
    if (fd < 0 && errno == EACCES)
        fd = again([&] { return open(file.c_str(), O_WRONLY | kFlags); });
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        // A new file.
        return open_replacement(file, 0666, -1, nullptr, out);
    }
    out->existed = true;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        moxit_close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        if (out->for_children) {
            moxit_close(fd);
            return true;
        }
        out->stream = moxit_fdopen_output(fd);
        if (out->stream == nullptr) {
            moxit_close(fd);
            return false;
        }
        return true;
    }
    if (replaceable(file, status) && open_replacement(file, 0600, fd, &status, out)) {
        moxit_close(fd);
        return true;
    }
    out->fd = fd;
    return out->for_children ? open_in_memory(out) : open_buffer(out);
}

// The whole text of the file FD, its length in SIZE; null with errno when
// it cannot be read (EACCES for a file open for writing only).
char *read_old_text(int fd, size_t &size)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return nullptr;
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) {
        errno = EACCES;
        return nullptr;
    }
    size = size_t(status.st_size);
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (text == nullptr)
        return nullptr;
    size_t done = 0;
    while (done < size) {
        ssize_t n = again([&] { return pread(fd, text + done, size - done, off_t(done)); });
        if (n < 0) {
            int saved = errno;
            std::free(text);
            errno = saved;
            return nullptr;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    size = done;
    return text;
}

// After a failed write into FD, whose old text OLD is OLD_SIZE bytes long:
// its first WRITTEN bytes get the old ones back and the file its old length
// (when GROWN, the length changed); errno stays that of the failure.
void restore_old_text(int fd, const char *old, size_t old_size, size_t written, bool grown)
{
    int saved = errno;
    write_all(fd, old, std::min(written, old_size), 0);
    if (grown)
        again([&] { return ftruncate(fd, off_t(old_size)); });
    errno = saved;
}

// Overwrites the file OUT->fd with the text, keeping the old text until the
// new one is whole; no signal stops it half-way. Its size is reserved first
// where the file system can. A longer text writes its part past the old end
// first, then the old length's worth; a shorter one is written, then the
// file cut to its length. On any failure the old bytes are written back and
// the old length restored, so that the old text survives every single
// failure; a file whose old text cannot be read is not touched.
bool overwrite_in_place(moxit_output *out)
{
    signals_blocked blocked;
    size_t old_size = 0;
    char *old = read_old_text(out->fd, old_size);
    if (old == nullptr)
        return false;
    size_t size = out->buffer_size;
    bool ok = true;
    if (size > 0 &&
        again([&] { return fallocate(out->fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)); }) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        ok = false;
    if (ok && size > old_size) {
        if (!write_all(out->fd, out->buffer + old_size, size - old_size, off_t(old_size))) {
            restore_old_text(out->fd, old, old_size, 0, true);
            ok = false;
        } else if (!write_all(out->fd, out->buffer, old_size, 0)) {
            restore_old_text(out->fd, old, old_size, old_size, true);
            ok = false;
        }
    } else if (ok) {
        if (!write_all(out->fd, out->buffer, size, 0) ||
            (size < old_size && again([&] { return ftruncate(out->fd, off_t(size)); }) != 0)) {
            restore_old_text(out->fd, old, old_size, size, false);
            ok = false;
        }
    }
    int saved = errno;
    std::free(old);
    errno = saved;
    return ok;
}

// Renames the named temporary file, which holds the whole text, onto the
// target.
bool rename_into_place(moxit_output *out)
{
    signals_blocked blocked;
    if (again([&] { return rename(out->temporary.c_str(), out->destination.c_str()); }) != 0)
        return false;
    forget_pending(out->temporary, false);
    out->temporary.clear();
    return true;
}

// Links the unnamed file, which holds the whole text, into place: at the
// target's name when there was no file there, else at a name beside it that
// is then renamed onto it.
bool link_into_place(moxit_output *out)
{
    // The name beside the target lives only until the rename, which no
    // signal precedes, handled or not.
    signals_blocked blocked(true);
    if (!out->existed) {
        if (link_unnamed(out->unnamed_fd, out->destination) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    if (make_named(out->destination, out->temporary, [&](const std::string &name) {
            return link_unnamed(out->unnamed_fd, name);
        }) < 0)
        return false;
    return rename_into_place(out);
}

// Copies the text the children wrote to the file in memory over the file
// OUT->fd in place, as overwrite_in_place writes it, and gives that file the
// mode the children gave theirs, if they changed it.
bool copy_in_place(moxit_output *out)
{
    struct stat status;
    if (fstat(out->child_fd, &status) != 0)
        return false;
    size_t size = size_t(status.st_size);
    out->buffer = static_cast<char *>(std::malloc(size + 1));
    if (out->buffer == nullptr)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = again(
            [&] { return pread(out->child_fd, out->buffer + done, size - done, off_t(done)); });
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += size_t(n);
    }
    out->buffer_size = done;
    if (!overwrite_in_place(out))
        return false;
    mode_t mode = status.st_mode & 07777;
    return mode == out->child_mode || again([&] { return fchmod(out->fd, mode); }) == 0;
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
    // The first failed write tells why, not a later call that met its end.
    errno = 0;
    bool ok = std::fflush(out->stream) == 0 && !std::ferror(out->stream);
    int error = moxit_stream_write_error(out->stream);
    if (!ok && error == 0)
        error = errno;
    if (std::fclose(out->stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out->stream = nullptr;
    if (!ok) {
        errno = error;
    } else if (out->unnamed_fd >= 0) {
        ok = link_into_place(out);
    } else if (!out->temporary.empty()) {
        ok = rename_into_place(out);
    } else if (out->fd >= 0) {
        ok = overwrite_in_place(out);
        int saved = errno;
        if (moxit_close(out->fd) != 0 && ok)
            ok = false;
        else
            errno = saved;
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

bool moxit_output_open_for_children(const char *target, moxit_output *out)
{
    *out = {};
    out->for_children = true;
    if (open_output(target, out) && (out->child_fd < 0 || moxit_mark_unwritten(out->child_fd)))
        return true;
    int saved = errno;
    moxit_output_discard(out);
    errno = saved;
    return false;
}

bool moxit_output_commit_children(moxit_output *out)
{
    bool ok = true;
    if (out->child_fd < 0 || !moxit_handed_written(out->child_fd)) {
        // Nothing made, or nothing written to it: the target stays as the
        // children left it.
    } else if (out->unnamed_fd >= 0) {
        ok = link_into_place(out);
    } else if (!out->temporary.empty()) {
        ok = rename_into_place(out);
    } else if (out->fd >= 0) {
        ok = copy_in_place(out);
    }
    int saved = errno != 0 ? errno : EIO;
    moxit_output_discard(out);
    errno = saved;
    return ok;
}

void moxit_output_remove_temporaries()
{
    for (const std::string &name : pending_files)
        again([&] { return unlink(name.c_str()); });
}

void moxit_output_discard(moxit_output *out)
{
    close_replacement(out);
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
    moxit_defer_fatal_signals(on_cleanup_signal);
}

}  // namespace orv
