// The operation table through which the pipeline's common layer does its
// platform work, the platform's back end, and the common layer's entry points
// for back ends. Operations that fail return -1 and, where they take them, set
// *MESSAGE (an operation name) and *ERROR (the errno value).
#pragma once

#include <cstdio>

#include "support/pex.h"

namespace orv {

struct pex_backend {
    // A descriptor on NAME, or -1 with errno.
    int (*open_read)(pex_pipeline *pipeline, const char *name, int binary);
    // Creates or truncates NAME (mode 0600), or appends to it; -1 with errno.
    int (*open_write)(pex_pipeline *pipeline, const char *name, int binary, int append);
    // Starts PROGRAM with IN, OUT and ERR as its standard descriptors (closing
    // CLOSE_IN_CHILD, -1 for none, in the child); the child id or -1. The
    // operation owns IN, OUT and ERR unless they are 0, 1 and 2 themselves, and
    // closes them on success and failure alike.
    int (*run_child)(pex_pipeline *pipeline, int flags, const char *program,
                     const char *const *argv, const char *const *environment, int in, int out,
                     int err, int close_in_child, const char **message, int *error);
    int (*close)(pex_pipeline *pipeline, int descriptor);
    // Stores the child's status word, and its times when TIME is not null.
    int (*wait)(pex_pipeline *pipeline, int child_id, int *status, pex_time_record *time, int final,
                const char **message, int *error);
    // Optional operations (null when the back end has none).
    int (*make_pipe)(pex_pipeline *pipeline, int *descriptors, int binary);
    std::FILE *(*read_stream)(pex_pipeline *pipeline, int descriptor, int binary);
    std::FILE *(*write_stream)(pex_pipeline *pipeline, int descriptor, int binary);
    void (*clean_up)(pex_pipeline *pipeline);
};

// Spawns each child in wait mode with the parent's standard descriptors
// redirected for the duration of the spawn; no pipes, no streams on
// descriptors. Its clean-up frees the status array kept as backend data.
extern const pex_backend pex_dos_backend;

// A pipeline over BACKEND: next input 0, stderr pipe -1, the rest 0 or null.
pex_pipeline *pex_create_common(int flags, const char *program_name, const char *temp_base,
                                const pex_backend *backend);

// The name for a stage's output: without NAME a new unique file made from the
// temp base (base + "XXXXXX" unless the base already ends in it), or a new
// temporary file when there is no base; with PEX_NAME_IS_SUFFIX, base + NAME,
// or a new temporary file with that suffix when there is no base; otherwise
// NAME itself. A result other than NAME is a new string for the caller. Null
// when no unique or temporary file can be made.
const char *pex_stage_temp_name(pex_pipeline *pipeline, int flags, const char *name);

// Waits for the children not yet waited for. 1, or 0 with *MESSAGE and *ERROR
// when a wait failed (every child still counts as waited).
int pex_wait_children(pex_pipeline *pipeline, int final, const char **message, int *error);

}  // namespace orv
