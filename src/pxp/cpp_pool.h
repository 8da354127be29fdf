// The reader's byte pools: chains of pool_buffer blocks, newest first, that
// hold token spellings (unaligned pool) and macro definitions, assertions
// and pragma records (aligned pool), and the buffers of token arrays and
// macro arguments. Buffers given back go to a free chain of at most 1 MiB
// (beyond it they are freed) and are reused for a later request that does
// not waste more than half the request plus 8000 bytes; the rest are freed
// with the reader. Every buffer handed out is also on the reader's ring of
// live buffers until it is given back or freed, so that the reader's release
// frees those that a fatal error left on the frames it abandoned.
//
// A buffer's bytes before its cursor are handed out; after the cursor a
// writer first reserves the bytes it will write, then commits those it
// keeps. Every move of the cursor is checked against the reservation, so it
// never passes the buffer's limit. In the sanitizer build only handed-out
// and reserved bytes are addressable: the rest of every buffer's room is
// poisoned, so a write past a reservation is reported where it happens.
#pragma once

#include <cstddef>

#include "pxp/cpp_token_block.h"

namespace orv {

struct cpp_session;

// A buffer of at least MINIMUM bytes, from the free chain or new, with its
// first MINIMUM bytes reserved.
pool_buffer *get_pool_buffer(cpp_session *reader, size_t minimum);
// Gives back the whole CHAIN: in front of the free chain, or freed when
// the free chain holds all the bytes it may keep.
void release_pool_buffers(cpp_session *reader, pool_buffer *chain);
void free_pool_buffers(pool_buffer *chain);
// Frees every buffer handed out and not given back or freed since.
void free_live_pool_buffers(cpp_session *reader);

// The bytes between BUFFER's cursor and its limit.
size_t pool_room(const pool_buffer *buffer);

// Reserves SIZE bytes at the cursor of the chain's first buffer *POOL
// (which may be null), keeping the bytes reserved there before: when SIZE
// bytes do not fit, they move to a new first buffer. Returns the cursor.
unsigned char *pool_reserve(cpp_session *reader, pool_buffer **pool, size_t size);
// The same at the cursor of BUFFER, with a new buffer linked right after it
// (the buffers that followed BUFFER follow the new one); returns the buffer
// that holds the reservation.
pool_buffer *pool_reserve_after(cpp_session *reader, pool_buffer *buffer, size_t size);
// Hands out the first SIZE reserved bytes at BUFFER's cursor and moves the
// cursor past them; the rest of the reservation stays. Returns them.
unsigned char *pool_commit(pool_buffer *buffer, size_t size);
// Reserves and hands out SIZE bytes at the cursor of BUFFER, which must
// have the room; what was reserved beyond them is given up.
unsigned char *pool_take(pool_buffer *buffer, size_t size);

// LENGTH bytes from the pool's first buffer (a new first buffer when they
// do not fit). The aligned pool keeps its cursor aligned for any object.
unsigned char *unaligned_pool_alloc(cpp_session *reader, size_t length);
unsigned char *aligned_pool_alloc(cpp_session *reader, size_t length);
// LENGTH bytes of the line pool, for the spelling of a literal lexed
// outside a directive: a generated table of millions of literals on one
// line then reuses a few warm buffers instead of growing the heap.
unsigned char *line_pool_alloc(cpp_session *reader, size_t length);
// Starts a new generation of the line pool, when the current one holds
// anything; called once nothing holds the tokens lexed so far. The
// generation before the current one is emptied for reuse; the current one
// stays a generation longer, for a copy of a token a client made before it
// read on.
void recycle_line_pool(cpp_session *reader);

// Makes SIZE reserved bytes at the aligned pool's cursor permanent: moved
// to a block of the identifier table's text allocator when it has one, else
// committed in the pool.
unsigned char *commit_aligned_pool(cpp_session *reader, size_t size);

// Appends LENGTH bytes to the chain FIRST..LAST, extending it as needed.
void pool_ring_append(cpp_session *reader, const unsigned char *bytes, size_t length,
                      pool_buffer **first, pool_buffer **last);

}  // namespace orv
