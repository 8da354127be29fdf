// The reader's byte pools: chains of pool_buffer blocks, newest first, that
// hold token spellings (unaligned pool) and macro definitions, assertions
// and pragma records (aligned pool). Buffers given back go to a free chain
// of at most 1 MiB (beyond it they are freed) and are reused for a later
// request that does not waste more than half the request plus 8000 bytes;
// the rest are freed with the reader.
#pragma once

#include <cstddef>

#include "pxp/cpp_token_block.h"

namespace orv {

struct cpp_session;

// A buffer of at least MINIMUM bytes, from the free chain or new.
pool_buffer *get_pool_buffer(cpp_session *reader, size_t minimum);
// Gives back the whole CHAIN: in front of the free chain, or freed when
// the free chain holds all the bytes it may keep.
void release_pool_buffers(cpp_session *reader, pool_buffer *chain);
void free_pool_buffers(pool_buffer *chain);

// A new buffer with room for EXTRA more bytes beyond BUFFER's uncommitted
// ones, which are copied to its base; chained after BUFFER, or in front of
// *BUFFER (replacing it).
pool_buffer *extend_pool_after(cpp_session *reader, pool_buffer *buffer, size_t extra);
void extend_pool_before(cpp_session *reader, pool_buffer **buffer, size_t extra);

// LENGTH bytes from the pool's first buffer (a new first buffer when they
// do not fit). The aligned pool keeps its cursor aligned for any object.
unsigned char *unaligned_pool_alloc(cpp_session *reader, size_t length);
unsigned char *aligned_pool_alloc(cpp_session *reader, size_t length);
// Makes SIZE bytes at the aligned pool's cursor permanent: moved to a block
// of the identifier table's text allocator when it has one, else kept in
// the pool.
unsigned char *commit_aligned_pool(cpp_session *reader, size_t size);

// Appends LENGTH bytes to the chain FIRST..LAST, extending it as needed.
void pool_ring_append(cpp_session *reader, const unsigned char *bytes, size_t length,
                      pool_buffer **first, pool_buffer **last);

}  // namespace orv
