// The pipeline's common layer: choosing each stage's standard input, output
// and error, running the stage through the back end, collecting statuses and
// times, the streams on the first stage's input and the last stage's output,
// and removing the intermediate files at the end.
#include "support/pex_backend.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "support/strbuild.h"
#include "support/tempfile.h"
#include "support/xalloc.h"

namespace orv {

// calloc_or_exit zeroes every field and exits rather than returning null.
pex_pipeline *pex_create_common(int flags, const char *program_name, const char *temp_base,
                                const pex_backend *backend)
{
    pex_pipeline *pipeline = static_cast<pex_pipeline *>(calloc_or_exit(1, sizeof(pex_pipeline)));
    pipeline->flags = flags;
    pipeline->program_name = program_name;
    pipeline->temp_base = temp_base;
    // Input 0 makes the first stage read the parent's standard input unless pex_stage_input_file
    // chooses a file.
    pipeline->next_input = 0;
    // The error pipe must be set to -1 explicitly, because the zero left by calloc would name
    // descriptor 0.
    pipeline->stderr_pipe = -1;
    pipeline->backend_ops = backend;
    return pipeline;
}

// A unique file made from the temp base: the base itself when it already
// ends in the six X, else the base followed by them.
static char *pex_unique_name_from_base(const char *base)
{
    const size_t length = std::strlen(base);
    // A base of "/tmp/cc" becomes "/tmp/ccXXXXXX". A base shorter than six bytes always gets the
    // suffix.
    const bool has_template = length >= 6 && std::strcmp(base + length - 6, "XXXXXX") == 0;
    char *name = has_template ? strdup_or_exit(base) : join_strings(base, "XXXXXX", nullptr);
    const int fd = create_unique_file(name, 0);
    if (fd < 0) {
        std::free(name);
        return nullptr;
    }
    // Only the name is kept. The file stays in place, reserving it, and open_write later reopens
    // it by name and truncates it.
    moxit_close(fd);
    return name;
}

// Callers tell a made name from their own by comparing the result's pointer with NAME, since only
// the last case returns NAME itself.
const char *pex_stage_temp_name(pex_pipeline *pipeline, int flags, const char *name)
{
    if (name == nullptr) {
        if (pipeline->temp_base == nullptr)
            return create_temp_file(nullptr);
        return pex_unique_name_from_base(pipeline->temp_base);
    }
    if ((flags & PEX_NAME_IS_SUFFIX) != 0) {
        if (pipeline->temp_base == nullptr)
            return create_temp_file(name);
        return join_strings(pipeline->temp_base, name, nullptr);
    }
    return name;
}

int pex_wait_children(pex_pipeline *pipeline, int final, const char **message, int *error)
{
    const int count = pipeline->child_count;
    const int first = pipeline->number_waited;
    // When no child is left to wait for, the result is 1 and *MESSAGE and *ERROR are left
    // untouched.
    if (first == count)
        return 1;
    const bool keep_times = (pipeline->flags & PEX_KEEP_TIMES) != 0;
    // Both arrays grow to the current child count on each call. Entries before FIRST keep the
    // results of earlier waits.
    pipeline->statuses =
        static_cast<int *>(realloc_or_exit(pipeline->statuses, count * sizeof(int)));
    if (keep_times)
        pipeline->times = static_cast<pex_time_record *>(
            realloc_or_exit(pipeline->times, count * sizeof(pex_time_record)));
    int result = 1;
    for (int i = first; i < count; i++) {
        // Zeroing before each wait leaves 0 in place of whatever a failed wait does not store.
        pipeline->statuses[i] = 0;
        pex_time_record *time = nullptr;
        if (keep_times) {
            time = &pipeline->times[i];
            *time = pex_time_record{};
        }
        // A failed wait does not stop the loop: later children are still waited for.
        if (pipeline->backend_ops->wait(pipeline, pipeline->child_ids[i], &pipeline->statuses[i],
                                        time, final, message, error) < 0)
            result = 0;
    }
    // Set even after a failure, so no child is ever waited for twice.
    pipeline->number_waited = count;
    return result;
}

static void pex_add_remove_name(pex_pipeline *pipeline, char *name)
{
    // The list grows one slot per name. pex_destroy removes each file and frees its name.
    pipeline->remove_names = static_cast<char **>(
        realloc_or_exit(pipeline->remove_names, (pipeline->remove_count + 1) * sizeof(char *)));
    pipeline->remove_names[pipeline->remove_count++] = name;
}

// Records a stage's output file as the next stage's input. Unless temporary
// files are kept, the file is deleted at the end: the list takes a name made
// here (MADE) and a copy of the caller's own. The next input name is owned
// only when it was made here and kept off the list.
static void pex_set_next_input_name(pex_pipeline *pipeline, const char *name, char *made)
{
    if ((pipeline->flags & PEX_KEEP_TEMPS) == 0) {
        // Without PEX_KEEP_TEMPS the list owns the string, and the next input name merely points
        // at it. With PEX_KEEP_TEMPS nothing is listed, and a made name is freed through the next
        // input name instead. The caller's own string is never freed here.
        pex_add_remove_name(pipeline, made != nullptr ? made : strdup_or_exit(name));
        pipeline->next_input_name_owned = 0;
    } else {
        pipeline->next_input_name_owned = made != nullptr;
    }
    // The cast only fits the field's type. A caller's string is never owned, so it is never freed
    // through this pointer.
    pipeline->next_input_name = const_cast<char *>(name);
}

static void pex_release_next_input_name(pex_pipeline *pipeline)
{
    if (pipeline->next_input_name_owned)
        std::free(pipeline->next_input_name);
    pipeline->next_input_name = nullptr;
    pipeline->next_input_name_owned = 0;
}

const char *pex_run_stage_env(pex_pipeline *pipeline, int flags, const char *program,
                              const char *const *argv, const char *const *environment,
                              const char *output_name, const char *error_name, int *error)
{
    const pex_backend *ops = pipeline->backend_ops;
    const char *message = nullptr;
    *error = 0;

    if (pipeline->input_stream != nullptr) {
        // Closing flushes what the caller wrote through pex_stage_input_file before this stage
        // opens that file. The stream is forgotten even when the close fails.
        const int closed = std::fclose(pipeline->input_stream);
        pipeline->input_stream = nullptr;
        if (closed != 0) {
            *error = errno;
            return "closing pipeline input file";
        }
    }

    // Standard input: the previous stage's output file, or the next input.
    int in = -1;
    if (pipeline->next_input_name != nullptr) {
        // Earlier children must be finished before their output file is read. On this back end
        // they have already ended, so this only collects their statuses.
        if (!pex_wait_children(pipeline, 0, &message, error))
            return message;
        in = ops->open_read(pipeline, pipeline->next_input_name, (flags & PEX_BINARY_IN) != 0);
        if (in < 0) {
            *error = errno;
            return "open temporary file";
        }
        // The name is dropped once the file is open. A listed file is still deleted by
        // pex_destroy.
        pex_release_next_input_name(pipeline);
    } else {
        in = pipeline->next_input;
        // A final stage sets the next input to -1, so any later stage is refused here.
        if (in < 0)
            return "pipeline already complete";
    }

    int out = -1;
    int err = -1;
    char *made_output = nullptr;  // a name made by this call and still its own

    // Standard output.
    if ((flags & PEX_FINAL_STAGE) != 0) {
        if (output_name == nullptr) {
            // A final stage with no output name writes to the parent's own standard output.
            out = 1;
        } else if ((flags & PEX_NAME_IS_SUFFIX) != 0) {
            // Without a temp base the suffix is the whole name.
            const char *base = pipeline->temp_base != nullptr ? pipeline->temp_base : "";
            // With base "/tmp/cc" and suffix ".s" the stage writes "/tmp/cc.s". The joined name
            // belongs to this call until the open below.
            made_output = join_strings(base, output_name, nullptr);
            output_name = made_output;
        }
        // This marks the pipeline complete for later calls to run a stage and for
        // pex_stage_output_stream.
        pipeline->next_input = -1;
    } else {
        const char *name = pex_stage_temp_name(pipeline, flags, output_name);
        if (name == nullptr) {
            message = "could not create temporary file";
            goto failed;
        }
        // A name that differs from the caller's pointer was made by pex_stage_temp_name and is
        // handed over together with its ownership.
        pex_set_next_input_name(pipeline, name,
                                name != output_name ? const_cast<char *>(name) : nullptr);
        output_name = name;
    }
    if (out < 0) {
        out = ops->open_write(pipeline, output_name, (flags & PEX_BINARY_OUT) != 0,
                              (flags & PEX_APPEND_OUT) != 0);
        if (out < 0) {
            *error = errno;
            message = "open temporary output file";
            goto failed;
        }
        // The descriptor does not need the name, so a joined name is freed as soon as it is open.
        std::free(made_output);
        made_output = nullptr;
    }

    // Standard error.
    if (error_name != nullptr && (flags & PEX_STDERR_TO_PIPE) != 0) {
        message = "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
        goto failed;
    }
    if (pipeline->stderr_pipe != -1) {
        // Only one error pipe can be held, so a stage that took one must be the last stage to run.
        message = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
        goto failed;
    }
    if (error_name == nullptr) {
        if ((flags & PEX_STDERR_TO_PIPE) != 0) {
            int descriptors[2];
            // This platform's back end has no make_pipe, so PEX_STDERR_TO_PIPE always fails here
            // with EINVAL.
            if (ops->make_pipe == nullptr) {
                *error = EINVAL;
                message = "pipe";
                goto failed;
            }
            if (ops->make_pipe(pipeline, descriptors, (flags & PEX_BINARY_ERR) != 0) < 0) {
                *error = errno;
                message = "pipe";
                goto failed;
            }
            // The read end stays with the pipeline for pex_stage_error_stream. The write end
            // becomes the child's standard error.
            pipeline->stderr_pipe = descriptors[0];
            err = descriptors[1];
        } else {
            err = 2;
        }
    } else {
        err = ops->open_write(pipeline, error_name, (flags & PEX_BINARY_ERR) != 0,
                              (flags & PEX_APPEND_ERR) != 0);
        if (err < 0) {
            *error = errno;
            message = "open error file";
            goto failed;
        }
    }

    {
        // The back end owns the three descriptors from here on.
        const int child = ops->run_child(pipeline, flags, program, argv, environment, in, out, err,
                                         -1, &message, error);
        // run_child closes in, out and err on failure too, so this returns directly instead of
        // jumping to failed, which would close them a second time.
        if (child < 0)
            return message;
        // Ids are kept in start order, which is also the order that pex_wait_children and the
        // gathered status arrays follow.
        pipeline->child_ids = static_cast<int *>(
            realloc_or_exit(pipeline->child_ids, (pipeline->child_count + 1) * sizeof(int)));
        pipeline->child_ids[pipeline->child_count++] = child;
        return nullptr;
    }

failed:
    // Descriptor 0 of the first stage, 1 and 2 are the parent's own and stay open.
    if (in > 0)
        ops->close(pipeline, in);
    if (out >= 0 && out != 1)
        ops->close(pipeline, out);
    if (err >= 0 && err != 2)
        ops->close(pipeline, err);
    std::free(made_output);
    return message;
}

const char *pex_run_stage(pex_pipeline *pipeline, int flags, const char *program,
                          const char *const *argv, const char *output_name, const char *error_name,
                          int *error)
{
    return pex_run_stage_env(pipeline, flags, program, argv, nullptr, output_name, error_name,
                             error);
}

// Waits for the children as the final step; false with errno on failure.
static bool pex_wait_final(pex_pipeline *pipeline)
{
    const char *message = nullptr;
    int error = 0;
    // The final flag is passed to the back end's wait for each remaining child.
    if (pex_wait_children(pipeline, 1, &message, &error))
        return true;
    errno = error;
    return false;
}

// Copies the first COUNT entries of SOURCE (one per child, of SIZE bytes each)
// into TARGET; entries beyond the children become 0.
static void pex_copy_per_child(const pex_pipeline *pipeline, int count, const void *source,
                               void *target, size_t size)
{
    if (count <= 0)
        return;
    const int copied = count < pipeline->child_count ? count : pipeline->child_count;
    // memcpy is skipped for zero entries, because before any stage has run the source array is
    // still null.
    if (copied > 0)
        std::memcpy(target, source, copied * size);
    // With COUNT 5 and 3 children, three entries are copied and the last two are zeroed. With
    // COUNT below the child count nothing is zeroed.
    std::memset(static_cast<char *>(target) + copied * size, 0, (count - copied) * size);
}

int pex_gather_status(pex_pipeline *pipeline, int count, int *statuses)
{
    if (!pex_wait_final(pipeline))
        return 0;
    pex_copy_per_child(pipeline, count, pipeline->statuses, statuses, sizeof(int));
    return 1;
}

int pex_gather_times(pex_pipeline *pipeline, int count, pex_time_record *times)
{
    // The flag is tested first: times are only recorded with it, and without it no wait happens.
    if ((pipeline->flags & PEX_KEEP_TIMES) == 0 || !pex_wait_final(pipeline))
        return 0;
    pex_copy_per_child(pipeline, count, pipeline->times, times, sizeof(pex_time_record));
    return 1;
}

void pex_destroy(pex_pipeline *pipeline)
{
    const pex_backend *ops = pipeline->backend_ops;
    // Descriptor 0 is the parent's standard input, and -1 marks a completed pipeline, so neither
    // is closed.
    if (pipeline->next_input > 0)
        ops->close(pipeline, pipeline->next_input);
    if (pipeline->stderr_pipe > 0)
        ops->close(pipeline, pipeline->stderr_pipe);
    if (pipeline->output_stream != nullptr)
        std::fclose(pipeline->output_stream);
    if (pipeline->error_stream != nullptr)
        std::fclose(pipeline->error_stream);
    if (pipeline->number_waited < pipeline->child_count) {
        const char *message = nullptr;
        int error = 0;
        // Clearing the flag keeps this wait from growing a times array that is freed right after.
        pipeline->flags &= ~PEX_KEEP_TIMES;
        pex_wait_children(pipeline, 1, &message, &error);
    }
    pex_release_next_input_name(pipeline);
    std::free(pipeline->child_ids);
    std::free(pipeline->statuses);
    std::free(pipeline->times);
    // Files are removed only after every child has been waited for. A failed removal is ignored.
    for (int i = 0; i < pipeline->remove_count; i++) {
        moxit_remove(pipeline->remove_names[i]);
        std::free(pipeline->remove_names[i]);
    }
    std::free(pipeline->remove_names);
    // clean_up must follow the waits, because this platform's wait reads the statuses kept in the
    // back end data.
    if (ops->clean_up != nullptr)
        ops->clean_up(pipeline);
    std::free(pipeline);
}

std::FILE *pex_stage_input_file(pex_pipeline *pipeline, int flags, const char *name)
{
    // Input can be chosen only before any stage runs, while the next input is still the parent's
    // standard input and no name or stream has been set.
    if (pipeline->child_count != 0 || pipeline->next_input != 0 ||
        pipeline->next_input_name != nullptr || pipeline->input_stream != nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const char *file_name = pex_stage_temp_name(pipeline, flags, name);
    if (file_name == nullptr)
        return nullptr;
    char *made = file_name != name ? const_cast<char *>(file_name) : nullptr;
    // A file made here is temporary like a stage's output (deleted by
    // pex_destroy even when it cannot be opened now); the caller's own file is
    // left alone.
    bool owned = made != nullptr;
    // Listing the made name first means the file is deleted by pex_destroy even when opening it
    // fails below.
    if (made != nullptr && (pipeline->flags & PEX_KEEP_TEMPS) == 0) {
        pex_add_remove_name(pipeline, made);
        owned = false;
    }
    const bool binary = (flags & PEX_BINARY_OUT) != 0;
    const pex_backend *ops = pipeline->backend_ops;
    const int fd = ops->open_write(pipeline, file_name, binary, 0);
    // This platform's back end has no write_stream, so the stream is made directly on the
    // descriptor.
    std::FILE *stream = fd < 0 ? nullptr : moxit_fdopen(fd, binary ? "wb" : "w");
    if (stream == nullptr) {
        // errno is saved because closing the descriptor and freeing the name may change it.
        const int error = errno;
        if (fd >= 0)
            ops->close(pipeline, fd);
        if (owned)
            std::free(made);
        errno = error;
        return nullptr;
    }
    pipeline->input_stream = stream;
    // The first stage reads this file once the stage call has closed the stream.
    pipeline->next_input_name = const_cast<char *>(file_name);
    pipeline->next_input_name_owned = owned;
    return stream;
}

std::FILE *pex_stage_input_pipe(pex_pipeline *, int)
{
    // Joining the parent to the first stage needs PEX_WANT_PIPES, which no
    // pipeline of this platform has.
    errno = EINVAL;
    return nullptr;
}

std::FILE *pex_stage_output_stream(pex_pipeline *pipeline, int binary)
{
    // A non-final last stage leaves its output file as the next input. The final wait ensures the
    // writer has finished.
    if (pipeline->next_input_name != nullptr) {
        if (!pex_wait_final(pipeline))
            return nullptr;
        pipeline->output_stream = moxit_fopen(pipeline->next_input_name, binary ? "rb" : "r");
        // The name is released whether or not the open succeeded. A listed file is still deleted
        // by pex_destroy.
        pex_release_next_input_name(pipeline);
        return pipeline->output_stream;
    }
    const int fd = pipeline->next_input;
    // 0 means no stage has run and -1 that a final stage has. This platform's back end has no
    // read_stream, so this path gives null.
    if (fd <= 0 || pipeline->backend_ops->read_stream == nullptr)
        return nullptr;
    pipeline->output_stream = pipeline->backend_ops->read_stream(pipeline, fd, binary);
    // The stream now owns the descriptor. Setting the next input to -1 keeps pex_destroy from
    // closing it a second time.
    if (pipeline->output_stream != nullptr)
        pipeline->next_input = -1;
    return pipeline->output_stream;
}

std::FILE *pex_stage_error_stream(pex_pipeline *pipeline, int binary)
{
    const int fd = pipeline->stderr_pipe;
    if (fd < 0 || pipeline->backend_ops->read_stream == nullptr)
        return nullptr;
    pipeline->error_stream = pipeline->backend_ops->read_stream(pipeline, fd, binary);
    // As with the output stream, the pipe's read end passes to the stream so that pex_destroy does
    // not close it twice.
    if (pipeline->error_stream != nullptr)
        pipeline->stderr_pipe = -1;
    return pipeline->error_stream;
}

}  // namespace orv
