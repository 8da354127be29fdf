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

// The names the module builds and keeps are host names of MOXIT_NAME_MAX
// bytes at most, with the NUL: the host refuses a longer one with
// ENAMETOOLONG, and so do these helpers.

// Appends the LENGTH bytes at TEXT to NAME (MOXIT_NAME_MAX bytes), whose
// length is USED; false (ENAMETOOLONG) when the result would not fit.
bool append_name(char *name, size_t &used, const char *text, size_t length)
{
    if (length >= MOXIT_NAME_MAX - used) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name + used, text, length);
    used += length;
    name[used] = '\0';
    return true;
}

bool append_name(char *name, size_t &used, const char *text)
{
    return append_name(name, used, text, std::strlen(text));
}

// Sets NAME (MOXIT_NAME_MAX bytes) to TEXT; false (ENAMETOOLONG, NAME
// empty) when it does not fit.
bool copy_name(char *name, const char *text)
{
    size_t used = 0;
    name[0] = '\0';
    return append_name(name, used, text);
}

// Sets DIRECTORY (MOXIT_NAME_MAX bytes) to the directory of PATH, a name
// that fits: "." when PATH has no '/'.
void directory_of(const char *path, char *directory)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(directory, ".");
        return;
    }
    size_t length = slash == path ? 1 : size_t(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
}

const char *base_of(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

// True when the kernel follows the symbolic link that LINK describes, found
// at PATH: a link in a sticky directory that everyone may write is followed
// only when it belongs to the process's user or to the directory's owner.
bool may_follow(const char *path, const struct stat &link)
{
    if (link.st_uid == geteuid())
        return true;
    char parent[MOXIT_NAME_MAX];
    directory_of(path, parent);
    struct stat directory;
    if (again([&] { return stat(parent, &directory); }) != 0)
        return false;
    if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return directory.st_uid == link.st_uid;
}

// The name the symbolic link at PATH leads to, into NEXT (MOXIT_NAME_MAX
// bytes). 1 when PATH is a link, 0 when it is anything else or nothing, -1
// with errno when it may not be followed (EACCES), cannot be read, or leads
// to a name too long for the host (ENAMETOOLONG).
int follow_link(const char *path, char *next)
{
    struct stat status;
    if (again([&] { return lstat(path, &status); }) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISLNK(status.st_mode))
        return 0;
    if (!may_follow(path, status)) {
        errno = EACCES;
        return -1;
    }
    char link[PATH_MAX];
    ssize_t length = again([&] { return readlink(path, link, sizeof link - 1); });
    if (length <= 0)
        return -1;
    size_t used = 0;
    next[0] = '\0';
    if (link[0] != '/') {
        directory_of(path, next);
        used = std::strlen(next);
        if (!append_name(next, used, "/"))
            return -1;
    }
    return append_name(next, used, link, size_t(length)) ? 1 : -1;
}

// The file that TARGET leads to through its symbolic links (also one that
// does not exist yet), into FILE (MOXIT_NAME_MAX bytes); false with errno
// (ELOOP for a loop of links).
bool resolve_links(const char *target, char *file)
{
    if (!copy_name(file, target))
        return false;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        char next[MOXIT_NAME_MAX];
        int followed = follow_link(file, next);
        if (followed <= 0)
            return followed == 0;
        std::strcpy(file, next);
    }
    errno = ELOOP;
    return false;
}

// "/proc/PID/fd/N" or "/proc/PID/task/TID/fd/N" of this process: N, else -1.
int proc_descriptor(const char *name)
{
    char own[32];
    std::snprintf(own, sizeof own, "/proc/%ld/", long(getpid()));
    const char *rest = "";
    for (const char *prefix : {"/proc/self/", static_cast<const char *>(own)})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            rest = name + std::strlen(prefix);
    if (std::strncmp(rest, "task/", 5) == 0) {
        const char *slash = std::strchr(rest + 5, '/');
        if (slash == nullptr)
            return -1;
        rest = slash + 1;
    }
    size_t length = std::strlen(rest);
    if (std::strncmp(rest, "fd/", 3) != 0 || length == 3 || length > 12 ||
        std::strspn(rest + 3, "0123456789") != length - 3)
        return -1;
    return std::atoi(rest + 3);
}

// The descriptor of this process that TARGET stands for, also through links,
// else -1. Opening such a name would open the file anew, losing an append and
// truncating what the shell's redirection holds.
int named_descriptor(const char *target)
{
    char name[MOXIT_NAME_MAX];
    if (!copy_name(name, target))
        return -1;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        char parent[MOXIT_NAME_MAX];
        char directory[PATH_MAX];
        directory_of(name, parent);
        if (realpath(parent, directory) == nullptr)
            return -1;
        char full[MOXIT_NAME_MAX];
        size_t used = 0;
        if (!append_name(full, used, std::strcmp(directory, "/") == 0 ? "" : directory) ||
            !append_name(full, used, "/") || !append_name(full, used, base_of(name)))
            return -1;
        const char *const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
        for (int fd = 0; fd < 3; fd++)
            if (std::strcmp(full, standard[fd]) == 0)
                return fd;
        if (std::strncmp(full, "/dev/fd/", 8) == 0) {
            char rest[MOXIT_NAME_MAX];
            std::strcpy(rest, full + 8);
            used = 0;
            if (!append_name(full, used, "/proc/self/fd/") || !append_name(full, used, rest))
                return -1;
        }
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
// while the list changes, so the handler never sees it half-changed; the
// names are copies in memory of their own, and the handler's walk allocates
// nothing.
char **pending_files = nullptr;
size_t pending_count = 0;
size_t pending_room = 0;
using signals_blocked = moxit_fatal_signals_blocked;

void remove_pending_files()
{
    for (size_t i = 0; i < pending_count; i++)
        again([&] { return unlink(pending_files[i]); });
    moxit_release_file_guard();
}

// Room on the list for one more name, and a copy of NAME to put there: the
// copy, or null with errno ENOMEM. Called with the signals blocked.
char *prepare_pending(const char *name)
{
    if (pending_count == pending_room) {
        size_t room = pending_room == 0 ? 4 : 2 * pending_room;
        void *grown = std::realloc(pending_files, room * sizeof *pending_files);
        if (grown == nullptr)
            return nullptr;
        pending_files = static_cast<char **>(grown);
        pending_room = room;
    }
    return strdup(name);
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
void forget_pending(const char *name, bool remove)
{
    signals_blocked blocked;
    if (remove && again([&] { return unlink(name); }) != 0 && errno != ENOENT)
        return;
    char *listed = nullptr;
    for (size_t i = 0; i < pending_count && listed == nullptr; i++) {
        if (std::strcmp(pending_files[i], name) != 0)
            continue;
        listed = pending_files[i];
        std::memmove(pending_files + i, pending_files + i + 1,
                     (pending_count - i - 1) * sizeof *pending_files);
        pending_count--;
    }
    moxit_unguard_file(name);
    std::free(listed);
}

// The random characters that end a temporary's name.
constexpr size_t kSuffixLength = 6;

// kSuffixLength characters of a name no other run is likely to choose at
// once, into SUFFIX, with the NUL.
void random_suffix(char suffix[kSuffixLength + 1])
{
    static unsigned long long state = 0;
    if (state == 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state = (unsigned long long)now.tv_nsec * 2654435761u ^ (unsigned long long)getpid() << 20 ^
                (unsigned long long)now.tv_sec;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (size_t i = 0; i < kSuffixLength; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        suffix[i] = letters[state % (sizeof letters - 1)];
    }
    suffix[kSuffixLength] = '\0';
}

// The stem of the temporary names beside FILE, into STEM (MOXIT_NAME_MAX
// bytes): its directory, '/', '.' and its base name shortened so that the
// stem and a '.' with six characters stay within the directory's limit;
// false (ENAMETOOLONG) when no name fits, in the directory or in a host name.
bool temporary_stem(const char *file, char *stem)
{
    char directory[MOXIT_NAME_MAX];
    directory_of(file, directory);
    long limit = pathconf(directory, _PC_NAME_MAX);
    if (limit < 0)
        limit = NAME_MAX;
    constexpr size_t kDecoration = 8;  // the leading '.' and ".XXXXXX"
    if (size_t(limit) <= kDecoration) {
        errno = ENAMETOOLONG;
        return false;
    }
    const char *base = base_of(file);
    size_t used = 0;
    return append_name(stem, used, directory) && append_name(stem, used, "/.") &&
           append_name(stem, used, base,
                       std::min(std::strlen(base), size_t(limit) - kDecoration)) &&
           append_name(stem, used, ".");
}

// Makes a named file beside FILE, the stem (temporary_stem) + six random
// characters, by MAKE (the name; -1 with errno EEXIST when the name is
// taken) and lists it, its name in TEMPORARY (MOXIT_NAME_MAX bytes); MAKE's
// result, or -1 with errno. The fatal signals are blocked from before the
// file is made until it is listed, and its room on the list is had before
// it is made. The guard holds the unnamed file UNNAMED_FD from before MAKE
// links it at the name; without one (-1), the file whose descriptor MAKE
// returns from right after it is made (only SIGKILL can come between the
// two).
template <class Make>
int make_named(const char *file, char *temporary, int unnamed_fd, Make make)
{
    char stem[MOXIT_NAME_MAX];
    temporary[0] = '\0';
    if (!temporary_stem(file, stem))
        return -1;
    size_t stem_length = std::strlen(stem);
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_files) == 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[MOXIT_NAME_MAX];
        char suffix[kSuffixLength + 1];
        random_suffix(suffix);
        std::memcpy(name, stem, stem_length + 1);
        size_t used = stem_length;
        if (!append_name(name, used, suffix))
            break;
        // Made and listed at once: no signal between the two leaves it.
        signals_blocked blocked;
        char *listed = prepare_pending(name);
        if (listed == nullptr)
            break;
        if (unnamed_fd >= 0)
            moxit_guard_file(name, unnamed_fd);
        int result = make(name);
        if (result >= 0) {
            if (unnamed_fd < 0)
                moxit_guard_file(name, result);
            pending_files[pending_count++] = listed;
            std::strcpy(temporary, name);
            return result;
        }
        int saved = errno;
        std::free(listed);
        if (unnamed_fd >= 0)
            moxit_unguard_file(name);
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
int make_temporary(const char *file, mode_t mode, char *temporary)
{
    // The file stays while the text is written: one to remove on the way
    // out, however the process ends.
    moxit_arm_fatal_signals(true);
    return make_named(file, temporary, -1, [&](const char *name) {
        return again(
            [&] { return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode); });
    });
}

// Makes an unnamed file in the directory of FILE with MODE (less the umask
// or as the default ACL says); its descriptor, or -1 with errno (EOPNOTSUPP
// or EISDIR where the file system or the kernel has no unnamed files).
int make_unnamed(const char *file, mode_t mode)
{
    char directory[MOXIT_NAME_MAX];
    directory_of(file, directory);
    return again([&] { return open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
}

// Gives the unnamed file FD the name NAME; -1 with errno (EEXIST when the
// name is taken).
int link_unnamed(int fd, const char *name)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int result = again([&] { return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW); });
    if (result != 0 && errno == ENOENT)
        // No /proc: the descriptor itself, where the process may link it so.
        result = again([&] { return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH); });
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
bool open_unnamed(const char *file, mode_t mode, moxit_output *out)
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
bool open_replacement(const char *file, mode_t mode, int target_fd, const struct stat *existing,
                      moxit_output *out)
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
    if (out->temporary[0] != '\0') {
        forget_pending(out->temporary, true);
        out->temporary[0] = '\0';
    }
    errno = saved;
    return false;
}

// True when a rename onto FILE (which STATUS describes) keeps what its name
// stands for: one link, and not another user's file in a sticky directory.
bool replaceable(const char *file, const struct stat &status)
{
    if (status.st_nlink > 1)
        return false;
    char parent[MOXIT_NAME_MAX];
    directory_of(file, parent);
    struct stat directory;
    if (again([&] { return stat(parent, &directory); }) != 0)
        return false;
    return !(directory.st_mode & S_ISVTX) || status.st_uid == geteuid() ||
           directory.st_uid == geteuid();
}

// True when a temporary beside FILE, through which a new file would take
// its place, has a name the host takes.
bool room_for_temporary(const char *file)
{
    char stem[MOXIT_NAME_MAX];
    return temporary_stem(file, stem) && std::strlen(stem) + kSuffixLength < MOXIT_NAME_MAX;
}

// The text of a file handed by the parent (platform/handed_outputs.h) goes
// into it from its start; the parent puts it in place. A name too long for
// the host is kept as none: it names no file the run has read.
bool open_handed(const char *target, int handed, moxit_output *out)
{
    copy_name(out->destination, target);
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

bool open_output(const char *target, moxit_output *out)
{
    if (int handed = moxit_handed_descriptor(target); handed >= 0)
        // Child programs of this process write what it was handed.
        return out->for_children || open_handed(target, handed, out);
    if (int named = std::strcmp(target, "-") == 0 ? 1 : named_descriptor(target); named >= 0) {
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
    if (!resolve_links(target, out->destination))
        return false;
    const char *file = out->destination;
    // Read as well as written, so that an overwrite in place can keep the
    // old text.
    constexpr int kFlags = O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int fd = again([&] { return open(file, O_RDWR | kFlags); });
    if (fd < 0 && errno == EACCES)
        fd = again([&] { return open(file, O_WRONLY | kFlags); });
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
    if (replaceable(file, status) && room_for_temporary(file) &&
        open_replacement(file, 0600, fd, &status, out)) {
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
    if (again([&] { return rename(out->temporary, out->destination); }) != 0)
        return false;
    forget_pending(out->temporary, false);
    out->temporary[0] = '\0';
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
    if (make_named(out->destination, out->temporary, out->unnamed_fd,
                   [&](const char *name) { return link_unnamed(out->unnamed_fd, name); }) < 0)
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
    // Only the file's owner may change its mode: another user's file keeps
    // the mode it has, as it keeps its owner, rather than failing a run whose
    // text is already in place.
    mode_t mode = status.st_mode & 07777;
    struct stat target;
    if (mode == out->child_mode || (fstat(out->fd, &target) == 0 && target.st_uid != geteuid()))
        return true;
    return again([&] { return fchmod(out->fd, mode); }) == 0;
}

// True when the file OUT would replace is one the run has read.
bool replaces_read_file(const moxit_output *out)
{
    struct stat status;
    if (out->fd >= 0 && out->temporary[0] == '\0')
        return fstat(out->fd, &status) == 0 && moxit_is_read_file(status.st_dev, status.st_ino);
    return out->destination[0] != '\0' && stat(out->destination, &status) == 0 &&
           S_ISREG(status.st_mode) && moxit_is_read_file(status.st_dev, status.st_ino);
}

// Discards OUT, keeping errno, a failure's reason (EIO where no call set
// one).
void discard_keeping_errno(moxit_output *out)
{
    int saved = errno != 0 ? errno : EIO;
    moxit_output_discard(out);
    errno = saved;
}

}  // namespace

bool moxit_output_open(const char *target, moxit_output *out)
{
    *out = {};
    if (open_output(target, out))
        return true;
    discard_keeping_errno(out);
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
    } else if (out->temporary[0] != '\0') {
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
    discard_keeping_errno(out);
    return moxit_output_result::failed;
}

bool moxit_output_open_for_children(const char *target, moxit_output *out)
{
    *out = {};
    out->for_children = true;
    if (open_output(target, out) && (out->child_fd < 0 || moxit_mark_unwritten(out->child_fd)))
        return true;
    discard_keeping_errno(out);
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
    } else if (out->temporary[0] != '\0') {
        ok = rename_into_place(out);
    } else if (out->fd >= 0) {
        ok = copy_in_place(out);
    }
    discard_keeping_errno(out);
    return ok;
}

void moxit_output_remove_temporaries()
{
    for (size_t i = 0; i < pending_count; i++)
        again([&] { return unlink(pending_files[i]); });
}

void moxit_output_discard(moxit_output *out)
{
    close_replacement(out);
    if (out->temporary[0] != '\0')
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
