// Storage behind the token stream: runs of token slots (the reader holds an
// inline base run of 250 slots and grows further runs, each twice the one
// before, on demand, keeping them for reuse) and the blocks of the byte pools. A pool_buffer record
// lies directly behind its data in the same allocation, so freeing the base
// frees both.
#pragma once

#include "pxp/cpp_token.h"

namespace orv {

struct token_block {
    token_block *next;      // null at the end of the chain
    token_block *previous;  // null for the base run
    lexed_token *base;      // first slot
    lexed_token *limit;     // one past the last slot
};

struct pool_buffer {
    pool_buffer *next;
    unsigned char *base;      // first byte
    unsigned char *cursor;    // first byte not handed out
    unsigned char *limit;     // one past the last byte
    unsigned char *reserved;  // one past the bytes reserved at the cursor
    // The neighbours on the reader's ring of buffers handed out, or null
    // when the buffer is not on it.
    pool_buffer *live_previous;
    pool_buffer *live_next;
};

// Gives BLOCK COUNT fresh slots, zeroed.
void init_token_block(token_block *block, unsigned count);

}  // namespace orv
