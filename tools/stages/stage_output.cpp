// Output files written beside their target and renamed into place.
#include "stage_output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/regular_file.h"

namespace orv::stage {
namespace {

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that TARGET names through symbolic links (also one that does not
// exist yet), so that writing a link replaces what it points to and keeps the
// link.
std::string resolved_target(const std::string &target)
{
    std::string file = target;
    for (int depth = 0; depth < 40; depth++) {
        char link[PATH_MAX];
        ssize_t length = readlink(file.c_str(), link, sizeof link - 1);
        if (length < 0)
            break;
        std::string next(link, size_t(length));
        file = next[0] == '/' ? next : directory_of(file) + "/" + next;
    }
    return file;
}

// The permissions the output gets: the existing target's, else those of a
// new file under the process's mask.
mode_t output_mode(const struct stat *existing)
{
    if (existing != nullptr)
        return existing->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary files not yet committed or discarded, removed at exit: a
// fatal error ends the run from inside the diagnostic engine.
std::vector<std::string> pending_temporaries;

void remove_pending_temporaries()
{
    for (const std::string &name : pending_temporaries)
        remove_regular_file(name.c_str());
}

void note_pending(const std::string &name)
{
    static bool registered = false;
    if (!registered)
        registered = atexit(remove_pending_temporaries) == 0;
    pending_temporaries.push_back(name);
}

void forget_pending(stage_output &out)
{
    for (auto it = pending_temporaries.begin(); it != pending_temporaries.end(); ++it)
        if (*it == out.temporary) {
            pending_temporaries.erase(it);
            break;
        }
    out.temporary.clear();
}

}  // namespace

bool stage_output_open(const std::string &target, stage_output &out)
{
    out = {};
    out.target = target;
    if (target == "-") {
        out.stream = stdout;
        return true;
    }
    std::string file = resolved_target(target);
    struct stat status;
    bool exists = stat(file.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        out.stream = std::fopen(file.c_str(), "wb");
        return out.stream != nullptr;
    }
    std::string base = file.substr(file.rfind('/') + 1);
    std::string pattern = directory_of(file) + "/." + base + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    out.temporary = pattern;
    out.destination = file;
    note_pending(pattern);
    if (fchmod(fd, output_mode(exists ? &status : nullptr)) != 0 ||
        (out.stream = fdopen(fd, "wb")) == nullptr) {
        int saved = errno;
        close(fd);
        remove_regular_file(out.temporary.c_str());
        forget_pending(out);
        errno = saved;
        return false;
    }
    return true;
}

bool stage_output_commit(stage_output &out)
{
    errno = 0;
    bool ok = std::fflush(out.stream) == 0 && !std::ferror(out.stream);
    if (out.stream != stdout && std::fclose(out.stream) != 0)
        ok = false;
    out.stream = nullptr;
    if (ok && !out.temporary.empty() && rename(out.temporary.c_str(), out.destination.c_str()) != 0)
        ok = false;
    if (!ok) {
        int saved = errno != 0 ? errno : EIO;
        if (!out.temporary.empty())
            remove_regular_file(out.temporary.c_str());
        errno = saved;
    }
    forget_pending(out);
    return ok;
}

void stage_output_discard(stage_output &out)
{
    if (out.stream != nullptr && out.stream != stdout)
        std::fclose(out.stream);
    out.stream = nullptr;
    if (!out.temporary.empty())
        remove_regular_file(out.temporary.c_str());
    forget_pending(out);
}

}  // namespace orv::stage
