/*
 * Reports the bytes left past a stream's read position in its regular file, or -1 when that cannot
 * be known.
 */
#include "pxp/cpp_stream.h"

#include "platform/descriptor_io.h"
#include "platform/files.h"

namespace orv {

int64_t cpp_stream_bytes_left(std::FILE *stream)
{
    moxit_stat_record status;
    long position = ftell(stream);
    if (position < 0 || moxit_fstat(moxit_stream_descriptor(stream), &status) != 0 ||
        !moxit_s_isreg(status.mode))
        return -1;
    return status.size - position;
}

}  // namespace orv
