// Bounds for reading saved lists back: how many bytes a stream's file still
// holds, so that counts and lengths read from it are checked before
// anything is allocated for them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orv {

// Bytes of the stream's regular file after the read position, or -1 when
// that cannot be known (not a regular file, no position).
int64_t cpp_stream_bytes_left(std::FILE *stream);

}  // namespace orv
