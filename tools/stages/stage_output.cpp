// Output files written beside their target and renamed into place, or
// written in place where a rename would lose what the name stands for.
#include "stage_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv::stage {
namespace {

constexpr int kMaxLinks = 40;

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

// The name a symbolic link at PATH leads to, or false when PATH is no link.
bool follow_link(const std::string &path, std::string &next)
{
    char link[PATH_MAX];
    ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    if (length < 0)
        return false;
    std::string text(link, size_t(length));
    next = text[0] == '/' ? text : directory_of(path) + "/" + text;
    return true;
}

// The file that TARGET names through symbolic links (also one that does not
// exist yet), so that writing a link replaces what it points to and keeps the
// link; false with ELOOP for a loop of links.
bool resolved_target(const std::string &target, std::string &file)
{
    file = target;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        std::string next;
        if (!follow_link(file, next))
            return true;
        file = next;
    }
    errno = ELOOP;
    return false;
}

bool spelled_under_system_tree(const std::string &name)
{
    return name.compare(0, 5, "/dev/") == 0 || name.compare(0, 6, "/proc/") == 0;
}

// True when the directory entry STATUS describes lives on the file system of
// /dev or of /proc.
bool held_by_system_tree(const struct stat &status)
{
    struct stat tree;
    for (const char *root : {"/dev", "/proc"})
        if (stat(root, &tree) == 0 && tree.st_dev == status.st_dev)
            return true;
    return false;
}

// "/proc/PID/fd/N" or "/proc/PID/task/TID/fd/N" of this process: N, else -1.
int proc_descriptor(const std::string &name)
{
    std::string prefix = "/proc/" + std::to_string(getpid()) + "/";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    std::string rest = name.substr(prefix.size());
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

// The descriptor of this process that TARGET stands for (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, also through links),
// else -1. Opening such a name would open the file anew, losing an append
// and truncating what the shell's redirection holds.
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
        if (int fd = proc_descriptor(full); fd >= 0)
            return fd;
        if (!follow_link(full, name))
            return -1;
    }
    return -1;
}

// The permissions a new output gets under the process's mask.
mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the temporary file FD the owner, group and permissions of EXISTING
// where the process may; a set-user-id or set-group-id bit goes when the
// owner or group cannot be kept.
bool copy_ownership(int fd, const struct stat &existing)
{
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0)
        (void)fchown(fd, uid_t(-1), existing.st_gid);
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    mode_t mode = existing.st_mode & 07777;
    if (now.st_uid != existing.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != existing.st_gid)
        mode &= ~mode_t(S_ISGID);
    return fchmod(fd, mode) == 0;
}

// The files the run has read, by device and inode.
std::vector<std::pair<unsigned long long, unsigned long long>> read_files;

bool was_read(const struct stat &status)
{
    return std::find(read_files.begin(), read_files.end(),
                     std::make_pair((unsigned long long)status.st_dev,
                                    (unsigned long long)status.st_ino)) != read_files.end();
}

// The files made by the run and not yet committed or discarded, removed at
// exit (a fatal error ends the run from inside the diagnostic engine) and on
// a fatal signal. The signals are blocked while the list changes, so the
// handler never sees it half-changed.
std::vector<std::string> pending_files;
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
        unlink(name.c_str());
}

void on_cleanup_signal(int sig)
{
    remove_pending_files();
    signal(sig, SIG_DFL);
    // Delivered when the handler returns, with the signal's default action.
    kill(getpid(), sig);
}

void note_pending(const std::string &name)
{
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_files) == 0;
    signals_blocked blocked;
    pending_files.push_back(name);
}

// Removes NAME from the list; with REMOVE the file goes as well.
void forget_pending(const std::string &name, bool remove)
{
    signals_blocked blocked;
    if (remove)
        unlink(name.c_str());
    auto it = std::find(pending_files.begin(), pending_files.end(), name);
    if (it != pending_files.end())
        pending_files.erase(it);
}

// A temporary file beside FILE: "." + the base name + ".XXXXXX", the base
// name shortened so that the whole stays within the directory's limit.
int make_temporary(const std::string &file, std::string &temporary)
{
    std::string directory = directory_of(file);
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit < 0)
        limit = NAME_MAX;
    std::string base = base_of(file);
    constexpr size_t kDecoration = 8;  // the leading '.' and ".XXXXXX"
    if (size_t(limit) <= kDecoration) {
        errno = ENAMETOOLONG;
        return -1;
    }
    base = base.substr(0, std::min(base.size(), size_t(limit) - kDecoration));
    temporary = directory + "/." + base + ".XXXXXX";
    return mkostemp(temporary.data(), O_CLOEXEC);
}

// Opens FILE to be written in place: a new file is made (and marked as the
// run's), an existing one is opened without losing its contents.
bool open_in_place(const std::string &file, stage_output &out)
{
    {
        // Made and listed at once: no signal between the two leaves it.
        signals_blocked blocked;
        out.fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode());
        if (out.fd >= 0)
            note_pending(file);
    }
    if (out.fd >= 0) {
        out.created = true;
        out.destination = file;
        return true;
    }
    if (errno == EEXIST)
        out.fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    return out.fd >= 0;
}

// Sets up the stream for the descriptor OUT.fd: a regular file gets its text
// at the commit, anything else as it comes.
bool stream_in_place(stage_output &out)
{
    struct stat status;
    if (fstat(out.fd, &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        out.stream = open_memstream(&out.buffer, &out.buffer_size);
    else
        out.stream = fdopen(out.fd, "wb");
    if (out.stream != nullptr && !S_ISREG(status.st_mode))
        out.fd = -1;  // the stream owns it now
    return out.stream != nullptr;
}

bool open_beside(const std::string &file, const struct stat *existing, stage_output &out)
{
    std::string temporary;
    int fd;
    {
        // Made and listed at once: no signal between the two leaves it.
        signals_blocked blocked;
        fd = make_temporary(file, temporary);
        if (fd >= 0)
            note_pending(temporary);
    }
    if (fd < 0)
        return false;
    out.temporary = temporary;
    out.destination = file;
    bool ready =
        existing != nullptr ? copy_ownership(fd, *existing) : fchmod(fd, new_file_mode()) == 0;
    if (ready && (out.stream = fdopen(fd, "wb")) != nullptr)
        return true;
    int saved = errno;
    close(fd);
    forget_pending(out.temporary, true);
    out.temporary.clear();
    errno = saved;
    return false;
}

bool open_output(const std::string &target, stage_output &out)
{
    if (stage_is_system_name(target)) {
        if (int fd = named_descriptor(target); fd >= 0)
            out.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        else
            out.fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, new_file_mode());
        out.truncate = false;
        return out.fd >= 0 && stream_in_place(out);
    }
    std::string file;
    if (!resolved_target(target, file))
        return false;
    struct stat status;
    bool exists = stat(file.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    out.truncate = true;
    if (exists && (!S_ISREG(status.st_mode) || status.st_nlink > 1))
        return open_in_place(file, out) && stream_in_place(out);
    if (open_beside(file, exists ? &status : nullptr, out))
        return true;
    // A directory that takes no temporary file: the file itself is written.
    return open_in_place(file, out) && stream_in_place(out);
}

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// True when the file that OUT would replace is one the run has read.
bool replaces_read_file(const stage_output &out)
{
    struct stat status;
    if (out.created || out.stream == stdout)
        return false;
    if (!out.temporary.empty())
        return stat(out.destination.c_str(), &status) == 0 && was_read(status);
    return out.fd >= 0 && fstat(out.fd, &status) == 0 && was_read(status);
}

}  // namespace

bool stage_is_system_name(const std::string &name)
{
    std::string path = name;
    for (int depth = 0; depth <= kMaxLinks; depth++) {
        struct stat status;
        if (spelled_under_system_tree(path))
            return true;
        if (lstat(path.c_str(), &status) != 0)
            return false;
        if (held_by_system_tree(status))
            return true;
        if (!follow_link(path, path))
            return false;
    }
    return false;
}

void stage_note_read_identity(unsigned long long device, unsigned long long inode)
{
    read_files.emplace_back(device, inode);
}

void stage_note_read_file(const std::string &path)
{
    struct stat status;
    if (path == "-" ? fstat(0, &status) == 0 : stat(path.c_str(), &status) == 0)
        stage_note_read_identity(status.st_dev, status.st_ino);
}

bool stage_output_open(const std::string &target, stage_output &out)
{
    out = {};
    out.target = target;
    if (target == "-") {
        out.stream = stdout;
        return true;
    }
    if (open_output(target, out))
        return true;
    int saved = errno;
    stage_output_discard(out);
    errno = saved;
    return false;
}

output_result stage_output_commit(stage_output &out)
{
    errno = 0;
    if (replaces_read_file(out)) {
        stage_output_discard(out);
        return output_result::names_read_file;
    }
    bool ok = std::fflush(out.stream) == 0 && !std::ferror(out.stream);
    if (out.stream != stdout && std::fclose(out.stream) != 0)
        ok = false;
    out.stream = nullptr;
    if (out.fd >= 0) {
        if (ok && out.truncate && ftruncate(out.fd, 0) != 0)
            ok = false;
        ok = ok && write_all(out.fd, out.buffer, out.buffer_size);
        if (close(out.fd) != 0)
            ok = false;
        out.fd = -1;
    }
    if (ok && !out.temporary.empty()) {
        signals_blocked blocked;
        ok = rename(out.temporary.c_str(), out.destination.c_str()) == 0;
        if (ok)
            forget_pending(out.temporary, false);
    }
    if (ok && out.created)
        forget_pending(out.destination, false);
    if (ok) {
        std::free(out.buffer);
        out = {};
        return output_result::written;
    }
    int saved = errno != 0 ? errno : EIO;
    stage_output_discard(out);
    errno = saved;
    return output_result::failed;
}

void stage_output_discard(stage_output &out)
{
    if (out.stream != nullptr && out.stream != stdout)
        std::fclose(out.stream);
    if (out.fd >= 0)
        close(out.fd);
    if (!out.temporary.empty())
        forget_pending(out.temporary, true);
    if (out.created)
        forget_pending(out.destination, true);
    std::free(out.buffer);
    out = {};
}

void stage_output_handle_signals()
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

}  // namespace orv::stage
