#include "platform/files.h"

#include "platform/descriptor_io.h"
#include "platform/host_name.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

static_assert(MOXIT_NAME_MAX >= PATH_MAX, "host names must fit the name buffers");

static const char env_prefix[] = "/dev/env/";
static const std::size_t env_prefix_length = sizeof env_prefix - 1;

static bool starts_with_env_prefix(const char *text)
{
    return std::strncmp(text, env_prefix, env_prefix_length) == 0;
}

static bool ends_variable_name(char c)
{
    return c == '\0' || c == '/' || c == '\\' || c == '~';
}

static bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// The length of a default that starts at text (after its opening '~'), up to
// the '~' that closes it; a "/dev/env/NAME~" inside opens a nested default.
// *closed tells whether the closing '~' was found (else the default runs to the
// end of the text).
static std::size_t default_length(const char *text, bool *closed)
{
    std::size_t depth = 0;
    std::size_t i = 0;
    while (text[i] != '\0') {
        if (starts_with_env_prefix(text + i)) {
            i += env_prefix_length;
            while (!ends_variable_name(text[i]))
                i++;
            if (text[i] == '~') {
                depth++;
                i++;
            }
            continue;
        }
        if (text[i] == '~') {
            if (depth == 0) {
                *closed = true;
                return i;
            }
            depth--;
        }
        i++;
    }
    *closed = false;
    return i;
}

// Replaces the "/dev/env/NAME[~default~]" at the start of text (limit bytes)
// by its value, in place. 0, or -1 with ENAMETOOLONG. Kept out of line, so
// that its buffers deepen the stack only for the names that need them.
__attribute__((noinline)) static int expand_once(char *text, std::size_t limit)
{
    const char *name = text + env_prefix_length;
    std::size_t name_length = 0;
    while (!ends_variable_name(name[name_length]))
        name_length++;

    char variable[MOXIT_NAME_MAX];
    std::memcpy(variable, name, name_length);
    variable[name_length] = '\0';
    const char *value = std::getenv(variable);

    const char *rest = name + name_length;
    const char *default_text = "";
    std::size_t default_text_length = 0;
    if (*rest == '~') {
        bool closed;
        default_text = rest + 1;
        default_text_length = default_length(default_text, &closed);
        rest = default_text + default_text_length + (closed ? 1 : 0);
    }
    std::size_t value_length;
    if (value == nullptr || *value == '\0') {
        value = default_text;
        value_length = default_text_length;
    } else {
        value_length = std::strlen(value);
    }
    std::size_t rest_length = std::strlen(rest);
    if (value_length + rest_length >= limit) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char expanded[MOXIT_NAME_MAX];
    std::memcpy(expanded, value, value_length);
    std::memcpy(expanded + value_length, rest, rest_length + 1);
    std::memcpy(text, expanded, value_length + rest_length + 1);
    return 0;
}

int moxit_expand_name(const char *name, char *result, std::size_t size)
{
    if (size > 0)
        result[0] = '\0';
    char work[MOXIT_NAME_MAX];
    std::size_t length = std::strlen(name);
    if (length >= sizeof work) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(work, name, length + 1);
    for (int round = 0; starts_with_env_prefix(work); round++) {
        if (round == MOXIT_EXPAND_DEPTH) {
            errno = ELOOP;
            return -1;
        }
        if (expand_once(work, sizeof work) != 0)
            return -1;
    }
    length = std::strlen(work);
    if (length >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(result, work, length + 1);
    return 0;
}

// Appends the components of text to the canonical absolute name in out
// (*length bytes so far, capacity bytes): empty components and "." vanish,
// ".." removes the last component. 0, or -1 when it does not fit.
static int append_components(char *out, std::size_t *length, std::size_t capacity, const char *text)
{
    while (*text != '\0') {
        while (is_separator(*text))
            text++;
        std::size_t component = 0;
        while (text[component] != '\0' && !is_separator(text[component]))
            component++;
        if (component == 0 || (component == 1 && text[0] == '.')) {
            // nothing to add
        } else if (component == 2 && text[0] == '.' && text[1] == '.') {
            while (*length > 0 && out[*length - 1] != '/')
                (*length)--;
            if (*length > 0)
                (*length)--;
        } else {
            if (*length + 1 + component >= capacity)
                return -1;
            out[(*length)++] = '/';
            std::memcpy(out + *length, text, component);
            *length += component;
        }
        text += component;
    }
    return 0;
}

// The working directory, read once: a run never changes it, and every
// relative name would otherwise cost a system call. Filled before it is
// marked known, so that a signal handler that finds it unknown reads the
// directory into its own buffer.
static char known_directory[MOXIT_NAME_MAX];
static std::atomic<bool> directory_known{false};

void moxit_forget_working_directory()
{
    directory_known.store(false, std::memory_order_release);
}

// The working directory: the one kept, else read into SCRATCH
// (MOXIT_NAME_MAX bytes) and kept. Null with errno when it cannot be read.
static const char *working_directory(char *scratch)
{
    if (directory_known.load(std::memory_order_acquire))
        return known_directory;
    if (getcwd(scratch, MOXIT_NAME_MAX) == nullptr)
        return nullptr;
    std::memcpy(known_directory, scratch, std::strlen(scratch) + 1);
    directory_known.store(true, std::memory_order_release);
    return scratch;
}

// The canonical absolute form of a host name in out (capacity bytes), without
// expanding anything. 0, or -1 with errno.
static int canonical_name(const char *name, char *out, std::size_t capacity)
{
    std::size_t length = 0;
    if (!is_separator(name[0])) {
        char scratch[MOXIT_NAME_MAX];
        const char *directory = working_directory(scratch);
        if (directory == nullptr)
            return -1;
        if (append_components(out, &length, capacity, directory) != 0) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    if (append_components(out, &length, capacity, name) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (length == 0)
        out[length++] = '/';
    out[length] = '\0';
    return 0;
}

int moxit_fixpath(const char *path, char *result)
{
    result[0] = '\0';
    char expanded[MOXIT_NAME_MAX];
    if (moxit_expand_name(path, expanded, sizeof expanded) != 0)
        return -1;
    // Work in a buffer that holds any working directory joined to any name,
    // so that ".." can shorten a long intermediate form below the limit.
    char canonical[2 * MOXIT_NAME_MAX + 2];
    if (canonical_name(expanded, canonical, sizeof canonical) != 0)
        return -1;
    std::size_t length = std::strlen(canonical);
    if (length >= MOXIT_FIXPATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(result, canonical, length + 1);
    return 0;
}

// Kept out of line: its buffer would otherwise deepen the stack of every
// call of moxit_names_proc.
__attribute__((noinline)) static bool canonical_name_is_proc(const char *host)
{
    char canonical[2 * MOXIT_NAME_MAX + 2];
    if (canonical_name(host, canonical, sizeof canonical) != 0)
        return false;
    return std::strncmp(canonical, "/proc", 5) == 0 &&
           (canonical[5] == '\0' || canonical[5] == '/');
}

bool moxit_names_proc(const char *host)
{
    // The canonical form only drops components: an absolute name without
    // "proc" in it cannot lead there, and needs no canonical form.
    if (is_separator(host[0]) && std::strstr(host, "proc") == nullptr)
        return false;
    return canonical_name_is_proc(host);
}

int moxit_host_name(const char *name, char *host)
{
    if (moxit_expand_name(name, host, MOXIT_NAME_MAX) != 0)
        return -1;
    if (moxit_names_proc(host)) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

// The host's open flags for the platform's, false for unknown bits or an
// unknown access mode.
static bool host_open_flags(int flags, int *host_flags)
{
    const int known = 3 | MOXIT_O_BINARY | MOXIT_O_TEXT | MOXIT_O_CREAT | MOXIT_O_EXCL |
                      MOXIT_O_NOCTTY | MOXIT_O_TRUNC | MOXIT_O_APPEND;
    if ((flags & ~known) != 0)
        return false;
    switch (flags & 3) {
    case MOXIT_O_RDONLY:
        *host_flags = O_RDONLY;
        break;
    case MOXIT_O_WRONLY:
        *host_flags = O_WRONLY;
        break;
    case MOXIT_O_RDWR:
        *host_flags = O_RDWR;
        break;
    default:
        return false;
    }
    if (flags & MOXIT_O_CREAT)
        *host_flags |= O_CREAT;
    if (flags & MOXIT_O_EXCL)
        *host_flags |= O_EXCL;
    if (flags & MOXIT_O_NOCTTY)
        *host_flags |= O_NOCTTY;
    if (flags & MOXIT_O_TRUNC)
        *host_flags |= O_TRUNC;
    if (flags & MOXIT_O_APPEND)
        *host_flags |= O_APPEND;
    *host_flags |= O_CLOEXEC;
    return true;
}

int moxit_open(const char *name, int flags, unsigned mode)
{
    int host_flags;
    if (!host_open_flags(flags, &host_flags)) {
        errno = EINVAL;
        return -1;
    }
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return -1;
    int fd;
    // An open that a signal interrupted (of a FIFO, or on a network file
    // system) is made again.
    while ((fd = open(host, host_flags, static_cast<mode_t>(mode))) < 0 && errno == EINTR) {
    }
    return fd;
}

// The open flags and the stream mode ("r", "w" or "a", "+" for both) of a
// stream mode of the platform ('t' and 'b' change nothing on the host, 'x'
// is O_EXCL); false with EINVAL for any other mode.
static bool stream_open_flags(const char *mode, int *flags, char *stream_mode)
{
    bool both = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        *flags = both ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        *flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        *flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return false;
    }
    for (const char *c = mode + 1; *c != '\0'; c++) {
        if (*c == 'x')
            *flags |= O_EXCL;
        else if (std::strchr("+tbe", *c) == nullptr) {
            errno = EINVAL;
            return false;
        }
    }
    *flags |= O_CLOEXEC;
    stream_mode[0] = mode[0];
    stream_mode[1] = both ? '+' : '\0';
    stream_mode[2] = '\0';
    return true;
}

// Opens the host name HOST as a stream of moxit_fdopen.
static std::FILE *open_stream(const char *host, const char *mode)
{
    int flags;
    char stream_mode[3];
    if (!stream_open_flags(mode, &flags, stream_mode))
        return nullptr;
    int fd;
    while ((fd = open(host, flags, 0666)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return nullptr;
    std::FILE *stream = moxit_fdopen(fd, stream_mode);
    if (stream == nullptr) {
        int saved = errno;
        moxit_close(fd);
        errno = saved;
    }
    return stream;
}

std::FILE *moxit_fopen(const char *name, const char *mode)
{
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return nullptr;
    return open_stream(host, mode);
}

std::FILE *moxit_freopen(const char *name, const char *mode, std::FILE *stream)
{
    char host[MOXIT_NAME_MAX];
    if (name == nullptr) {
        // The stream's own file, as the host's freopen finds it.
        std::snprintf(host, sizeof host, "/proc/self/fd/%d", moxit_stream_descriptor(stream));
    } else if (moxit_host_name(name, host) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    std::FILE *reopened = open_stream(host, mode);
    int saved = errno;
    std::fclose(stream);
    errno = saved;
    return reopened;
}

int moxit_access(const char *name, int mode)
{
    if ((mode & ~(MOXIT_F_OK | MOXIT_R_OK | MOXIT_W_OK | MOXIT_X_OK)) != 0) {
        errno = EINVAL;
        return -1;
    }
    int host_mode = F_OK;
    if (mode & MOXIT_R_OK)
        host_mode |= R_OK;
    if (mode & MOXIT_W_OK)
        host_mode |= W_OK;
    if (mode & MOXIT_X_OK)
        host_mode |= X_OK;
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return -1;
    return access(host, host_mode);
}

static void fill_stat_record(const struct stat &info, moxit_stat_record *result)
{
    unsigned type;
    if (S_ISREG(info.st_mode))
        type = MOXIT_S_IFREG;
    else if (S_ISDIR(info.st_mode))
        type = MOXIT_S_IFDIR;
    else if (S_ISCHR(info.st_mode))
        type = MOXIT_S_IFCHR;
    else if (S_ISBLK(info.st_mode))
        type = MOXIT_S_IFBLK;
    else
        type = MOXIT_S_IFIFO;
    result->mode = type | (info.st_mode & 07777);
    result->size = info.st_size;
    result->modification_time = info.st_mtime;
    result->device = info.st_dev;
    result->inode = info.st_ino;
    result->links = info.st_nlink;
    result->change_time = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    // The process keeps its user: asked once.
    static uid_t user = uid_t(-1);
    if (user == uid_t(-1))
        user = geteuid();
    result->own = info.st_uid == user || user == 0;
}

int moxit_stat(const char *name, moxit_stat_record *result)
{
    struct stat info;
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return -1;
    if (stat(host, &info) != 0)
        return -1;
    fill_stat_record(info, result);
    return 0;
}

// Whether the directory whose host name is PATH, reached without following
// a symbolic link, is one that no user but this process's or root can
// change: it belongs to one of them, and no other user (its group or
// everyone) may write it unless it is sticky.
static bool folder_is_private(const char *path)
{
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

int moxit_private_directory(const char *name, char *resolved)
{
    char real[MOXIT_NAME_MAX];
    if (moxit_realpath(name, real) == nullptr)
        return -1;
    if (real[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    // Every folder from the root down: a sticky one keeps its entries
    // (the next folder, the user's or root's) from other users, any other
    // must be writable by nobody else, so that no name on the way can be
    // renamed away or replaced by a link once checked.
    bool private_path = folder_is_private("/");
    for (char *end = real + 1; private_path && real[1] != '\0'; end++) {
        if (*end != '/' && *end != '\0')
            continue;
        const char kept = *end;
        *end = '\0';
        private_path = folder_is_private(real);
        *end = kept;
        if (kept == '\0')
            break;
    }
    if (!private_path) {
        errno = EACCES;
        return -1;
    }
    std::memcpy(resolved, real, std::strlen(real) + 1);
    return 0;
}

int moxit_link_status(const char *name)
{
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return -1;
    struct stat info;
    if (lstat(host, &info) != 0)
        return -1;
    return S_ISLNK(info.st_mode) ? 1 : 0;
}

int moxit_fstat(int fd, moxit_stat_record *result)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return -1;
    fill_stat_record(info, result);
    return 0;
}

DIR *moxit_opendir(const char *name)
{
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return nullptr;
    return opendir(host);
}

// The canonical form of the host name HOST into TARGET (MOXIT_NAME_MAX
// bytes), as the host's realpath gives it. The name of an existing file is
// taken from the kernel's record of a descriptor opened on it, which costs
// three system calls however many components the name has (realpath reads
// each component's link); when that record is no absolute name of a file
// still there, realpath resolves it.
static char *resolve_host_name(const char *host, char *target)
{
    int fd;
    while ((fd = open(host, O_PATH | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd >= 0) {
        char record[32];
        std::snprintf(record, sizeof record, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(record, target, MOXIT_NAME_MAX - 1);
        moxit_close(fd);
        static const char deleted[] = " (deleted)";
        const std::size_t deleted_length = sizeof deleted - 1;
        if (length > 0 && length < ssize_t(MOXIT_NAME_MAX) - 1 && target[0] == '/' &&
            !(std::size_t(length) >= deleted_length &&
              std::memcmp(target + length - deleted_length, deleted, deleted_length) == 0)) {
            target[length] = '\0';
            return target;
        }
    }
    return realpath(host, target);
}

char *moxit_realpath(const char *name, char *resolved)
{
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return nullptr;
    char target[MOXIT_NAME_MAX];
    if (resolve_host_name(host, target) == nullptr)
        return nullptr;
    // A link may lead into "/proc", which does not exist here either.
    if (moxit_names_proc(target)) {
        errno = ENOENT;
        return nullptr;
    }
    if (resolved == nullptr) {
        resolved = strdup(target);
        if (resolved == nullptr)
            errno = ENOMEM;
        return resolved;
    }
    std::memcpy(resolved, target, std::strlen(target) + 1);
    return resolved;
}

int moxit_remove(const char *name)
{
    char host[MOXIT_NAME_MAX];
    if (moxit_host_name(name, host) != 0)
        return -1;
    int result;
    while ((result = std::remove(host)) != 0 && errno == EINTR) {
    }
    return result;
}

int moxit_descriptor_flags(int fd)
{
    return fcntl(fd, F_GETFD);
}

}  // namespace orv
