// The block pool behind the obstacks of the driver, the option machinery and
// the text printer.
#include "support/block_pool.h"

#include <cstdlib>

#include "support/obstack.h"
#include "support/xalloc.h"

namespace orv {

// Constant-initialised, so the pool is empty before any static constructor
// can use it.
constinit block_pool global_block_pool = {nullptr};

void *pool_chunk_alloc(size_t size)
{
    if (size != block_pool_block_size || global_block_pool.head == nullptr)
        return malloc_or_exit(size);
    void *block = global_block_pool.head;
    global_block_pool.head = *static_cast<void **>(block);
    return block;
}

void pool_chunk_free(void *chunk)
{
    char *limit = static_cast<obstack_chunk *>(chunk)->limit;
    if (static_cast<size_t>(limit - static_cast<char *>(chunk)) == block_pool_block_size) {
        *static_cast<void **>(chunk) = global_block_pool.head;
        global_block_pool.head = chunk;
    } else {
        std::free(chunk);
    }
}

void block_pool_init(block_pool *pool)
{
    pool->head = nullptr;
}

void block_pool_trim(block_pool *pool, size_t n)
{
    void **link = &pool->head;
    for (size_t kept = 0; kept < n; kept++) {
        if (*link == nullptr)
            return;
        link = static_cast<void **>(*link);
    }
    void *block = *link;
    *link = nullptr;
    while (block != nullptr) {
        void *next = *static_cast<void **>(block);
        std::free(block);
        block = next;
    }
}

void global_block_pool_trim(size_t n)
{
    block_pool_trim(&global_block_pool, n);
}

}  // namespace orv
