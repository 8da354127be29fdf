// Output files replaced whole through a file beside them, or overwritten in
// place in pieces once the whole text exists on disk.
#include "platform/output_file.h"

#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"
#include "platform/read_files.h"
#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace orv {
namespace {

constexpr int kMaxLinks = 40;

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

// The named temporaries not yet renamed or removed, removed at exit and on
// a fatal signal. The signals are blocked while the list changes, so the
// handler never sees it half-changed; the names are copies of their own, and
// the handler's walk allocates nothing.
char **pending_files = nullptr;
size_t pending_count = 0;
size_t pending_room = 0;
using signals_blocked = moxit_fatal_signals_blocked;

void remove_pending_files()
{
    for (size_t i = 0; i < pending_count; i++)
        again([&] { return unlink(pending_files[i]); });
}

void on_cleanup_signal(int sig)
{
    // A child still running (an assembler behind its wrapper) is ended and
    // collected first: nothing this process started outlives it.
    moxit_end_running_child();
    remove_pending_files();
    moxit_resume_fatal_signal(sig);
}

// Lists NAME, a file about to be made; false with errno ENOMEM. Called with
// the signals blocked; the first call registers the removal at exit.
bool list_pending(const char *name)
{
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_files) == 0;
    if (pending_count == pending_room) {
        size_t room = pending_room == 0 ? 4 : 2 * pending_room;
        void *grown = std::realloc(pending_files, room * sizeof *pending_files);
        if (grown == nullptr)
            return false;
        pending_files = static_cast<char **>(grown);
        pending_room = room;
    }
    char *copy = strdup(name);
    if (copy == nullptr)
        return false;
    pending_files[pending_count++] = copy;
    return true;
}

// Takes NAME off the list; with REMOVE the file goes first. A file that
// cannot be removed stays listed, for the exit to try again.
void forget_pending(const char *name, bool remove)
{
    signals_blocked blocked;
    if (remove && again([&] { return unlink(name); }) != 0 && errno != ENOENT)
        return;
    for (size_t i = pending_count; i-- > 0;) {
        if (std::strcmp(pending_files[i], name) != 0)
            continue;
        std::free(pending_files[i]);
        std::memmove(pending_files + i, pending_files + i + 1,
                     (pending_count - i - 1) * sizeof *pending_files);
        pending_count--;
        return;
    }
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
// stem and six characters stay within the directory's limit; false
// (ENAMETOOLONG) when no name fits, in the directory or in a host name.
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
           append_name(stem, used, ".") && used + kSuffixLength < MOXIT_NAME_MAX;
}

// Makes a file at a name beside FILE, the stem (temporary_stem) + six random
// characters, by MAKE (the name; -1 with errno EEXIST when the name is
// taken) and lists it, its name in TEMPORARY (MOXIT_NAME_MAX bytes); MAKE's
// result, or -1 with errno. The fatal signals, handled or not, are blocked
// from before the file is made until it is listed.
template <class Make>
int make_named(const char *file, char *temporary, Make make)
{
    char stem[MOXIT_NAME_MAX];
    temporary[0] = '\0';
    if (!temporary_stem(file, stem))
        return -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[kSuffixLength + 1];
        random_suffix(suffix);
        size_t used = 0;
        append_name(temporary, used, stem);
        append_name(temporary, used, suffix);
        signals_blocked blocked(true);
        if (!list_pending(temporary))
            break;
        int result = make(temporary);
        if (result >= 0)
            return result;
        int saved = errno;
        forget_pending(temporary, false);
        errno = saved;
        if (saved != EEXIST)
            break;
    }
    temporary[0] = '\0';
    return -1;
}

// Makes a named file beside FILE with MODE as make_named names it; its
// descriptor, or -1 with errno.
int make_temporary(const char *file, mode_t mode, char *temporary)
{
    // The file stays while its text is written: one to remove on the way
    // out, however the process ends.
    moxit_arm_fatal_signals();
    return make_named(file, temporary, [&](const char *name) {
        return again(
            [&] { return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode); });
    });
}

// An unnamed file in DIRECTORY with MODE; -1 with errno (EOPNOTSUPP or
// EISDIR where the file system or the kernel has none).
int make_unnamed(const char *directory, mode_t mode)
{
    return again([&] { return open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
}

// True when an unnamed file can be given a name: through its /proc entry,
// which a mount namespace may lack.
bool unnamed_files_linkable()
{
    static int linkable = -1;
    if (linkable < 0)
        linkable = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return linkable == 1;
}

// Gives the unnamed file FD the name NAME; -1 with errno (EEXIST when the
// name is taken).
int link_unnamed(int fd, const char *name)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return again([&] { return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW); });
}

// Gives the new file FD the owner, group, ACL and permissions of the file
// FILE that EXISTING describes; false when it cannot take them all.
bool copy_attributes(int fd, const char *file, const struct stat &existing)
{
    static const char kAccessAcl[] = "system.posix_acl_access";
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) &&
        again([&] { return fchown(fd, existing.st_uid, existing.st_gid); }) != 0)
        return false;
    char acl[4096];
    ssize_t size = getxattr(file, kAccessAcl, acl, sizeof acl);
    if (size >= 0) {
        if (fsetxattr(fd, kAccessAcl, acl, size_t(size), 0) != 0)
            return false;
    } else if (errno != ENODATA && errno != ENOTSUP) {
        return false;
    } else if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // The new file took the directory's default ACL.
        return false;
    }
    return again([&] { return fchmod(fd, existing.st_mode & 07777); }) == 0;
}

// The text goes through a stream over a second descriptor of FD (from its
// position).
bool open_descriptor(int fd, moxit_output *out)
{
    fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return false;
    out->stream = moxit_fdopen_output(fd);
    if (out->stream != nullptr)
        return true;
    moxit_close(fd);
    return false;
}

// A file replaced whole: the text goes to an unnamed file with MODE or, where
// there is none, to a named temporary beside FILE; the file takes the
// attributes of EXISTING when given. False with errno when neither can be
// made.
bool open_replacement(const char *file, mode_t mode, const struct stat *existing, moxit_output *out)
{
    char directory[MOXIT_NAME_MAX];
    directory_of(file, directory);
    int fd = unnamed_files_linkable() ? make_unnamed(directory, mode) : -1;
    if (fd < 0)
        fd = make_temporary(file, mode, out->temporary);
    out->text_fd = fd;
    return fd >= 0 && (existing == nullptr || copy_attributes(fd, file, *existing)) &&
           open_descriptor(out->text_fd, out);
}

// True when a rename onto FILE (which STATUS describes) keeps what its name
// stands for: one link, and not another user's file in a sticky directory;
// and its directory takes a temporary beside it, of a name the host takes.
bool replaceable(const char *file, const struct stat &status)
{
    char parent[MOXIT_NAME_MAX];
    char stem[MOXIT_NAME_MAX];
    directory_of(file, parent);
    struct stat directory;
    if (status.st_nlink > 1 || again([&] { return stat(parent, &directory); }) != 0 ||
        faccessat(AT_FDCWD, parent, W_OK | X_OK, AT_EACCESS) != 0 || !temporary_stem(file, stem))
        return false;
    return !(directory.st_mode & S_ISVTX) || status.st_uid == geteuid();
}

const char *(*spare_folder)() = nullptr;

// Writes all SIZE bytes of DATA to FD from OFFSET; false with errno (ENOSPC
// for a write that moved nothing). Neither allocates nor takes a lock.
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

// A file on disk for a copy of the file at NAME: unnamed in its directory
// where the file system allows, else in the spare folder; its descriptor,
// or -1 with errno.
int spare_file(const char *name)
{
    char directory[MOXIT_NAME_MAX];
    directory_of(name, directory);
    int fd = make_unnamed(directory, 0600);
    const char *folder = spare_folder != nullptr ? spare_folder() : "/tmp/";
    if (fd < 0)
        fd = make_unnamed(folder, 0600);
    if (fd >= 0)
        return fd;
    // A named file in the spare folder, gone from there as soon as it is made.
    char beside[MOXIT_NAME_MAX];
    char temporary[MOXIT_NAME_MAX];
    size_t used = 0;
    if (!append_name(beside, used, folder) || !append_name(beside, used, base_of(name)))
        return -1;
    signals_blocked blocked(true);
    fd = make_temporary(beside, 0600, temporary);
    if (fd >= 0)
        forget_pending(temporary, true);
    return fd;
}

// The one buffer of the unit's copies in pieces: no two of them run at once.
char copy_buffer[1 << 16];

// Copies the first SIZE bytes of FROM over the start of TO in pieces (no
// more memory as SIZE grows); false with errno. Neither allocates nor takes
// a lock.
bool copy_text(int from, int to, long long size)
{
    bool ranged = true;
    for (off_t done = 0; done < size;) {
        size_t piece = size_t(std::min<long long>(size - done, sizeof copy_buffer));
        ssize_t n;
        if (ranged) {
            off_t in = done, at = done;
            n = again([&] { return copy_file_range(from, &in, to, &at, piece, 0); });
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                ranged = false;
                continue;
            }
        } else {
            n = again([&] { return pread(from, copy_buffer, piece, done); });
            if (n > 0 && !write_all(to, copy_buffer, size_t(n), done))
                return false;
        }
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the file is shorter than it was
            return false;
        }
        done += n;
    }
    return true;
}

// Closes what the opening made; a named temporary goes.
void close_output(moxit_output *out)
{
    if (out->stream != nullptr)
        std::fclose(out->stream);
    for (int fd : {out->text_fd, out->target_fd})
        if (fd >= 0)
            moxit_close(fd);
    if (out->temporary[0] != '\0')
        forget_pending(out->temporary, true);
    *out = {};
}

// The existing file FILE, which a rename would change, is written in place:
// it is opened for reading (to keep its old text) and writing, and the text
// goes to a spare file. False with errno (EACCES when the old text cannot
// be read).
bool open_in_place(const char *file, moxit_output *out)
{
    // Not blocking, in case a FIFO took the name since it was examined.
    out->target_fd =
        again([&] { return open(file, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
    struct stat status;
    if (out->target_fd < 0 || fstat(out->target_fd, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    out->text_fd = spare_file(file);
    return out->text_fd >= 0 && open_descriptor(out->text_fd, out);
}

bool open_output(const char *target, mode_t mode, moxit_output *out)
{
    if (int named = std::strcmp(target, "-") == 0 ? 1 : named_descriptor(target); named >= 0)
        return open_descriptor(named, out);
    if (!resolve_links(target, out->destination))
        return false;
    const char *file = out->destination;
    struct stat status;
    if (again([&] { return lstat(file, &status); }) != 0)
        return errno == ENOENT && open_replacement(file, mode, nullptr, out);
    out->existed = true;
    if (!S_ISREG(status.st_mode)) {
        // A FIFO waits here for its reader, as a shell's redirection does.
        int fd = again([&] { return open(file, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW); });
        if (fd < 0)
            return false;
        bool opened = open_descriptor(fd, out);
        moxit_close(fd);
        return opened;
    }
    if (faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0)
        return false;
    if (replaceable(file, status) && open_replacement(file, 0600, &status, out))
        return true;
    char kept[MOXIT_NAME_MAX];
    std::strcpy(kept, file);
    close_output(out);
    std::strcpy(out->destination, kept);
    out->existed = true;
    return open_in_place(file, out);
}

// Overwrites the file OUT->target_fd with the text of OUT->text_fd, keeping
// the old text on disk until the new one is whole; no signal stops it
// half-way. Its size is reserved first where the file system can; on any
// failure the old bytes are copied back and the old length restored.
bool write_in_place(moxit_output *out)
{
    signals_blocked blocked;
    struct stat target, text;
    if (fstat(out->target_fd, &target) != 0 || fstat(out->text_fd, &text) != 0)
        return false;
    int backup = spare_file(out->destination);
    if (backup < 0)
        return false;
    bool ok = copy_text(out->target_fd, backup, target.st_size);
    if (ok && text.st_size > 0 &&
        again([&] { return fallocate(out->target_fd, FALLOC_FL_KEEP_SIZE, 0, text.st_size); }) !=
            0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        ok = false;
    else if (ok && (!copy_text(out->text_fd, out->target_fd, text.st_size) ||
                    (text.st_size < target.st_size &&
                     again([&] { return ftruncate(out->target_fd, text.st_size); }) != 0))) {
        int saved = errno;
        copy_text(backup, out->target_fd, target.st_size);
        again([&] { return ftruncate(out->target_fd, target.st_size); });
        errno = saved;
        ok = false;
    }
    int saved = errno;
    moxit_close(backup);
    errno = saved;
    return ok;
}

// Renames the named temporary, which holds the whole text, onto the target.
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
    if (!out->existed) {
        if (link_unnamed(out->text_fd, out->destination) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    // The name beside the target lives only until the rename, which no
    // signal precedes, handled or not.
    signals_blocked blocked(true);
    return make_named(out->destination, out->temporary,
                      [&](const char *name) { return link_unnamed(out->text_fd, name); }) == 0 &&
           rename_into_place(out);
}

// True when the file OUT would replace is one the run has read.
bool replaces_read_file(const moxit_output *out)
{
    struct stat status;
    return out->destination[0] != '\0' && stat(out->destination, &status) == 0 &&
           S_ISREG(status.st_mode) && moxit_is_read_file(status.st_dev, status.st_ino);
}

// Discards OUT, keeping errno, a failure's reason (EIO where no call set
// one).
void discard_keeping_errno(moxit_output *out)
{
    int saved = errno != 0 ? errno : EIO;
    close_output(out);
    errno = saved;
}

}  // namespace

bool moxit_output_open(const char *target, moxit_output *out, unsigned mode)
{
    // A file that goes between its examination and its opening (another run
    // on the same name removed it) is examined again: it is a new file then.
    for (int attempt = 0; attempt < 3; attempt++) {
        *out = {};
        if (open_output(target, mode_t(mode), out))
            return true;
        bool vanished = errno == ENOENT;
        discard_keeping_errno(out);
        if (!vanished)
            break;
    }
    return false;
}

moxit_output_result moxit_output_commit(moxit_output *out)
{
    if (replaces_read_file(out)) {
        close_output(out);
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
    if (!ok)
        errno = error;
    else if (out->target_fd >= 0)
        ok = write_in_place(out);
    else if (out->temporary[0] != '\0')
        ok = rename_into_place(out);
    else if (out->text_fd >= 0)
        ok = link_into_place(out);
    if (ok) {
        close_output(out);
        return moxit_output_result::written;
    }
    discard_keeping_errno(out);
    return moxit_output_result::failed;
}

void moxit_output_discard(moxit_output *out)
{
    close_output(out);
}

bool moxit_output_make_temporary(const char *target, char *name)
{
    const char *folder = spare_folder != nullptr ? spare_folder() : "/tmp/";
    char beside[MOXIT_NAME_MAX];
    size_t used = 0;
    if (!append_name(beside, used, folder) || !append_name(beside, used, base_of(target)))
        return false;
    int fd = make_temporary(beside, 0600, name);
    return fd >= 0 && moxit_close(fd) == 0;
}

moxit_output_result moxit_output_place(const char *file, const char *target, unsigned mode)
{
    moxit_output out;
    int from = again([&] { return open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
    moxit_output_result result = moxit_output_result::failed;
    if (from >= 0 && moxit_output_open(target, &out, mode)) {
        ssize_t n;
        while ((n = moxit_read(from, copy_buffer, sizeof copy_buffer)) > 0 &&
               std::fwrite(copy_buffer, 1, size_t(n), out.stream) == size_t(n)) {
        }
        if (n == 0)
            result = moxit_output_commit(&out);
        else
            discard_keeping_errno(&out);
    }
    int saved = errno;
    if (from >= 0)
        moxit_close(from);
    forget_pending(file, true);
    errno = saved;
    return result;
}

bool moxit_output_names_descriptor(const char *name)
{
    return named_descriptor(name) >= 0;
}

bool moxit_output_target(const char *name, char *file)
{
    return named_descriptor(name) < 0 && resolve_links(name, file);
}

bool moxit_output_keep_text(const char *name, moxit_kept_text *kept)
{
    *kept = {};
    // NAME is the file itself: an output writes it in place when it is a
    // regular file that a rename would change.
    struct stat status;
    if (again([&] { return lstat(name, &status); }) != 0 || !S_ISREG(status.st_mode) ||
        replaceable(name, status))
        return false;
    kept->file_fd = again([&] { return open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (kept->file_fd >= 0 && fstat(kept->file_fd, &status) == 0 && S_ISREG(status.st_mode)) {
        kept->size = status.st_size;
        kept->copy_fd = spare_file(name);
        if (kept->copy_fd >= 0 && copy_text(kept->file_fd, kept->copy_fd, kept->size))
            return true;
    }
    moxit_output_release_text(kept);
    return false;
}

void moxit_output_restore_text(const moxit_kept_text *kept, const char *name)
{
    struct stat file, now;
    if (kept->copy_fd < 0 || fstat(kept->file_fd, &file) != 0)
        return;
    // A program that wrote NAME anew (unlinking it first) left the kept file
    // under its other names only: the text goes back at NAME.
    int fd = kept->file_fd;
    if (stat(name, &now) == 0 && S_ISREG(now.st_mode) &&
        (now.st_ino != file.st_ino || now.st_dev != file.st_dev)) {
        fd = again([&] { return open(name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
        if (fd >= 0 && fstat(fd, &file) != 0) {
            moxit_close(fd);
            fd = -1;
        }
        if (fd < 0)
            fd = kept->file_fd;
    }
    // Compared whole only when the length is the same.
    bool same = file.st_size == kept->size;
    static char mine[1 << 12], old[1 << 12];
    for (off_t at = 0; same && at < kept->size; at += sizeof mine) {
        size_t piece = size_t(std::min<long long>(kept->size - at, sizeof mine));
        same = pread(fd, mine, piece, at) == ssize_t(piece) &&
               pread(kept->copy_fd, old, piece, at) == ssize_t(piece) &&
               std::memcmp(mine, old, piece) == 0;
    }
    if (!same) {
        copy_text(kept->copy_fd, fd, kept->size);
        again([&] { return ftruncate(fd, kept->size); });
    }
    if (fd != kept->file_fd)
        moxit_close(fd);
}

void moxit_output_release_text(moxit_kept_text *kept)
{
    for (int fd : {kept->file_fd, kept->copy_fd})
        if (fd >= 0)
            moxit_close(fd);
    *kept = {};
}

void moxit_output_use_spare_folder(const char *(*folder)())
{
    spare_folder = folder;
}

void moxit_output_remove_temporaries()
{
    remove_pending_files();
}

void moxit_output_handle_signals()
{
    moxit_defer_fatal_signals(on_cleanup_signal);
}

}  // namespace orv
