/*
 * Opens, closes and reads the executable for the image reader, reporting every failure through the
 * caller's error callback. walkback_read_span checks the size and, for regular files, the range
 * before allocating anything. It then seeks, reads into a block with a trailing NUL and fills the
 * span. walkback_drop_span frees that block with the same length plus one.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "walkback/walkback.h"

namespace orv {

int walkback_open_readonly(const char *file_name, walkback_error_fn error_fn, void *data,
                           int *does_not_exist)
{
    if (does_not_exist != nullptr)
        *does_not_exist = 0;
    int descriptor = moxit_open(file_name, MOXIT_O_RDONLY | MOXIT_O_BINARY);
    if (descriptor < 0) {
        // A missing file is silent only when the caller asks to be told; walkback_load_self uses
        // this to move on to its next candidate name.
        if (errno == ENOENT && does_not_exist != nullptr) {
            *does_not_exist = 1;
            return -1;
        }
        error_fn(data, file_name, errno);
        return -1;
    }
    // Close-on-exec, so the descriptor is not inherited by programs this process executes.
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return descriptor;
}

int walkback_close_fd(int descriptor, walkback_error_fn error_fn, void *data)
{
    // Returns 1 on success and 0 on failure, unlike the -1 that walkback_open_readonly gives.
    if (moxit_close(descriptor) < 0) {
        error_fn(data, "close", errno);
        return 0;
    }
    return 1;
}

int walkback_read_span(walkback_state *state, int descriptor, int64_t offset, uint64_t size,
                       walkback_error_fn error_fn, void *data, walkback_span *span)
{
    if (size > 0xFFFFFFFFu) {
        error_fn(data, "file size too large", 0);
        return 0;
    }
    // A range beyond the end of a regular file is refused before anything
    // is allocated for it.
    moxit_stat_record status;
    // If fstat fails or the file is not regular, this range check is skipped and a short read
    // reports the problem instead.
    if (moxit_fstat(descriptor, &status) == 0 && moxit_s_isreg(status.mode) &&
        (offset < 0 || static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(status.size))) {
        error_fn(data, "file too short", 0);
        return 0;
    }
    if (lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error_fn(data, "lseek", errno);
        return 0;
    }
    size_t length = static_cast<size_t>(size);
    // One byte more than asked, always NUL, so that no text read from the
    // span runs past its block.
    char *block = static_cast<char *>(walkback_get_memory(state, length + 1, error_fn, data));
    if (block == nullptr)
        return 0;
    block[length] = '\0';
    ssize_t got = moxit_read(descriptor, block, length);
    if (got < 0) {
        error_fn(data, "read", errno);
        walkback_put_memory(state, block, length + 1, error_fn, data);
        return 0;
    }
    if (static_cast<size_t>(got) < length) {
        error_fn(data, "file too short", 0);
        walkback_put_memory(state, block, length + 1, error_fn, data);
        return 0;
    }
    span->data = block;
    span->block = block;
    span->length = length;
    return 1;
}

void walkback_drop_span(walkback_state *state, walkback_span *span, walkback_error_fn error_fn,
                        void *data)
{
    walkback_put_memory(state, span->block, span->length + 1, error_fn, data);
    span->data = nullptr;
    span->block = nullptr;
}

}  // namespace orv
