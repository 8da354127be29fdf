// The block pool: a free list of 64 KiB chunks for obstacks, so that whole
// blocks are recycled without going back to the C library. pool_chunk_alloc
// and pool_chunk_free are obstack chunk functions; the free function reads
// the obstack chunk header to learn the chunk's size.
#pragma once

#include <cstddef>

namespace orv {

constexpr size_t block_pool_block_size = 65536;

// A free block's first word links to the next free block.
struct block_pool {
    void *head;
};

// The program's pool; empty when the program starts.
extern block_pool global_block_pool;

// A request of exactly block_pool_block_size bytes reuses a pooled block when
// there is one; every other size comes from malloc_or_exit.
void *pool_chunk_alloc(size_t size);
// A chunk of exactly block_pool_block_size bytes goes back to the pool;
// any other chunk is freed.
void pool_chunk_free(void *chunk);

// Empties the list without freeing the blocks.
void block_pool_init(block_pool *pool);
// Keeps the first N blocks of the list and frees the others.
void block_pool_trim(block_pool *pool, size_t n);
void global_block_pool_trim(size_t n);

}  // namespace orv
