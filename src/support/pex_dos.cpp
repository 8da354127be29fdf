// The pipeline's back end on this platform: no pipes; each child runs to its
// end inside the spawn call (wait mode), with the parent's standard
// descriptors redirected to the stage's input, output and error for the
// duration of the call and restored afterwards on every path. The status words
// are kept by child index, which is the child id.
#include "support/pex_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

static int pex_dos_open_read(pex_pipeline *, const char *name, int binary)
{
    return moxit_open(name, MOXIT_O_RDONLY | (binary ? MOXIT_O_BINARY : MOXIT_O_TEXT));
}

static int pex_dos_open_write(pex_pipeline *, const char *name, int binary, int append)
{
    const int flags = MOXIT_O_WRONLY | MOXIT_O_CREAT | (append ? MOXIT_O_APPEND : MOXIT_O_TRUNC) |
                      (binary ? MOXIT_O_BINARY : MOXIT_O_TEXT);
    return moxit_open(name, flags, 0600);
}

static int pex_dos_close(pex_pipeline *, int descriptor)
{
    return moxit_close(descriptor);
}

static int pex_dos_wait(pex_pipeline *pipeline, int child_id, int *status, pex_time_record *time,
                        int, const char **, int *)
{
    ORV_ASSERT(child_id >= 0 && child_id < pipeline->child_count);
    if (time != nullptr)
        *time = pex_time_record{};
    *status = static_cast<int *>(pipeline->backend_data)[child_id];
    return 0;
}

// A standard descriptor redirected for the spawn and the copy that keeps the
// parent's own. The copies lie above the standard descriptors and are closed
// on exec, so no child inherits them.
struct pex_dos_saved {
    int standard;
    int copy;
};

// Puts every saved descriptor back and closes the copies, going on past a
// failure; the first failure is the result.
static const char *pex_dos_restore(const pex_dos_saved *saved, int count, int *error)
{
    const char *failure = nullptr;
    for (int i = 0; i < count; i++) {
        if (dup2(saved[i].copy, saved[i].standard) < 0 && failure == nullptr) {
            failure = "dup2";
            *error = errno;
        }
        if (moxit_close(saved[i].copy) < 0 && failure == nullptr) {
            failure = "close";
            *error = errno;
        }
    }
    return failure;
}

static int pex_dos_exec_child(pex_pipeline *pipeline, int flags, const char *program,
                              const char *const *argv, const char *const *environment, int in,
                              int out, int err, int, const char **message, int *error)
{
    const bool into_stdout = (flags & PEX_STDERR_INTO_STDOUT) != 0;
    // For each standard descriptor: whether it is redirected, where from, and
    // the stage's own descriptor that is closed once it is in place (-1: none).
    const bool redirect[3] = {in != 0, out != 1, err != 2 || into_stdout};
    const int source[3] = {in, out, into_stdout ? 1 : err};
    int pending[3] = {in != 0 ? in : -1, out != 1 ? out : -1, err != 2 ? err : -1};

    pex_dos_saved saved[3];
    int saved_count = 0;
    const char *failure = nullptr;
    for (int fd = 0; fd < 3 && failure == nullptr; fd++) {
        if (!redirect[fd])
            continue;
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) {
            failure = "dup";
            break;
        }
        saved[saved_count++] = pex_dos_saved{fd, copy};
        if (dup2(source[fd], fd) < 0) {
            failure = "dup2";
            break;
        }
        if (pending[fd] >= 0) {
            const int stage_descriptor = pending[fd];
            pending[fd] = -1;  // released even when close reports an error
            if (moxit_close(stage_descriptor) < 0)
                failure = "close";
        }
    }
    if (failure != nullptr) {
        *error = errno;
        for (int descriptor : pending) {
            if (descriptor >= 0)
                moxit_close(descriptor);
        }
        int restore_error;
        pex_dos_restore(saved, saved_count, &restore_error);
        *message = failure;
        return -1;
    }

    const bool search = (flags & PEX_PATH_SEARCH) != 0;
    int status;
    if (environment != nullptr)
        status = search ? moxit_spawnvpe(MOXIT_P_WAIT, program, argv, environment)
                        : moxit_spawnve(MOXIT_P_WAIT, program, argv, environment);
    else
        status = search ? moxit_spawnvp(MOXIT_P_WAIT, program, argv)
                        : moxit_spawnv(MOXIT_P_WAIT, program, argv);
    const int spawn_error = errno;

    failure = pex_dos_restore(saved, saved_count, error);
    if (failure != nullptr) {
        *message = failure;
        return -1;
    }
    if (status == -1) {
        *message = search ? "spawnvp" : "spawnv";
        *error = spawn_error;
        return -1;
    }

    const int child = pipeline->child_count;
    int *statuses =
        static_cast<int *>(realloc_or_exit(pipeline->backend_data, (child + 1) * sizeof(int)));
    statuses[child] = status;
    pipeline->backend_data = statuses;
    return child;
}

static void pex_dos_clean_up(pex_pipeline *pipeline)
{
    std::free(pipeline->backend_data);
    pipeline->backend_data = nullptr;
}

const pex_backend pex_dos_backend = {
    pex_dos_open_read,
    pex_dos_open_write,
    pex_dos_exec_child,
    pex_dos_close,
    pex_dos_wait,
    nullptr,
    nullptr,
    nullptr,
    pex_dos_clean_up,
};

pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base)
{
    return pex_create_common(flags & ~PEX_WANT_PIPES, program_name, temp_base, &pex_dos_backend);
}

}  // namespace orv
