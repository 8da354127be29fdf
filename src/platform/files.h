// File calls of the platform. Every name passes through moxit_expand_name:
// a name that starts with "/dev/env/" continues with a variable name (up to
// '/', '\\', '~' or the end), and prefix and variable name stand for the
// variable's value; when the variable is unset or empty, for the default
// written between '~' after the name ("/dev/env/V~default~/rest"), else for
// nothing. A default may hold "/dev/env/" names with defaults of their own
// (the '~' pairs nest). A result that starts with "/dev/env/" again is
// expanded again, at most MOXIT_EXPAND_DEPTH times (then ELOOP); a result of
// MOXIT_NAME_MAX bytes or more fails with ENAMETOOLONG. "/dev/null" is the
// null device; names under "/proc/" do not exist (ENOENT). The calls return
// what their host counterparts return, with errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>

namespace orv {

constexpr std::size_t MOXIT_NAME_MAX = 4096;    // host names, with the NUL
constexpr int MOXIT_EXPAND_DEPTH = 16;          // expansions of one name
constexpr std::size_t MOXIT_FIXPATH_MAX = 260;  // moxit_fixpath's result

// Open flags of the platform, mapped to the host's by moxit_open. Binary and
// text are the same on the host. Unknown bits fail with EINVAL.
enum {
    MOXIT_O_RDONLY = 0,
    MOXIT_O_WRONLY = 1,
    MOXIT_O_RDWR = 2,
    MOXIT_O_BINARY = 4,
    MOXIT_O_TEXT = 8,
    MOXIT_O_CREAT = 0x100,
    MOXIT_O_EXCL = 0x200,
    MOXIT_O_NOCTTY = 0x400,
    MOXIT_O_TRUNC = 0x800,
    MOXIT_O_APPEND = 0x1000,
};

// Access modes, combinable: 14 asks for read, write and execute.
enum { MOXIT_F_OK = 1, MOXIT_R_OK = 2, MOXIT_W_OK = 4, MOXIT_X_OK = 8 };

// File-type bits of moxit_stat_record::mode (mask 0xF000).
enum {
    MOXIT_S_IFMT = 0xF000,
    MOXIT_S_IFREG = 0x0000,
    MOXIT_S_IFBLK = 0x1000,
    MOXIT_S_IFCHR = 0x2000,
    MOXIT_S_IFDIR = 0x3000,
    MOXIT_S_IFIFO = 0x4000,  // pipes, sockets and every other kind
};

struct moxit_stat_record {
    unsigned mode;                   // file-type bits | permission bits (07777)
    std::int64_t size;               // bytes
    std::int64_t modification_time;  // seconds since the epoch
    std::uint64_t device;            // device and inode identify the file
    std::uint64_t inode;
    std::uint64_t links;       // names the file has (hard links)
    std::int64_t change_time;  // last status change, nanoseconds since the epoch
    bool own;                  // the process's effective user owns it, or is root
};

inline bool moxit_s_isreg(unsigned mode)
{
    return (mode & MOXIT_S_IFMT) == MOXIT_S_IFREG;
}
inline bool moxit_s_isdir(unsigned mode)
{
    return (mode & MOXIT_S_IFMT) == MOXIT_S_IFDIR;
}

// Writes the expanded name into result (size bytes); 0, or -1 with errno
// (ENAMETOOLONG, ELOOP) and result empty.
int moxit_expand_name(const char *name, char *result, std::size_t size);

// The working directory is read once and kept: a run never changes it. A
// program that changes it (a test) calls this afterwards.
void moxit_forget_working_directory();

// The canonical absolute form of path in result (MOXIT_FIXPATH_MAX bytes):
// "/dev/env/" names expanded, relative names joined to the working directory,
// '/' separators, "." and ".." and repeated separators removed, no trailing
// '/' but for the root; symbolic links are not followed. 0, or -1 with errno
// (ENAMETOOLONG when the form does not fit) and result empty.
int moxit_fixpath(const char *path, char *result);

// New files get the mode given (moxit_open) or 0666 (moxit_fopen), less the
// umask; descriptors and streams are closed on exec of a child. An open that
// a signal interrupted (EINTR) is made again. The streams are those of
// moxit_fdopen (descriptor_io.h), whose reads and writes are made again too.
int moxit_open(const char *name, int flags, unsigned mode = 0666);
std::FILE *moxit_fopen(const char *name, const char *mode);
// As the host's freopen (a null name changes the mode of the stream's own
// file), except that the result is a new stream; the old one is closed, and
// on any failure the result is null.
std::FILE *moxit_freopen(const char *name, const char *mode, std::FILE *stream);
int moxit_access(const char *name, int mode);
// Neither allocates nor takes a lock, so a signal handler may call it.
int moxit_stat(const char *name, moxit_stat_record *result);
int moxit_fstat(int fd, moxit_stat_record *result);
// The real absolute name of the directory NAME (links followed, as by
// moxit_realpath) into RESOLVED (MOXIT_NAME_MAX bytes), when no other user
// can replace what this process puts there: every directory on that name,
// the root included, belongs to the process's user or to root, and no other
// user (its group or everyone) may write it unless it is sticky. 0, or -1
// with errno (EACCES for a directory another user controls).
int moxit_private_directory(const char *name, char *resolved);
// What NAME itself is, a symbolic link not followed: 1 a symbolic link, 0
// anything else, -1 with errno when it does not exist.
int moxit_link_status(const char *name);
DIR *moxit_opendir(const char *name);
// As the host's realpath: resolved has MOXIT_NAME_MAX bytes, or null for a
// new malloc'd result.
char *moxit_realpath(const char *name, char *resolved);
// Made again when a signal interrupts it. Neither allocates nor takes a
// lock, so a signal handler may call it.
int moxit_remove(const char *name);

// The descriptor flags (the platform's fcntl request 2): nonnegative for an
// open descriptor, -1 with EBADF for a closed one.
int moxit_descriptor_flags(int fd);

}  // namespace orv
