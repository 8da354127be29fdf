// Collector-free allocation on top of the allocation that never fails.
#include "support/kgc.h"

#include <cstdlib>

#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

void *kgc_internal_alloc(size_t size, kgc_finaliser finaliser, size_t, size_t)
{
    ORV_ASSERT(finaliser == nullptr);
    return malloc_or_exit(size);
}

// calloc_or_exit with a count of 1 zeroes SIZE bytes, which alloc_entries relies on for the empty
// entries of a hash table.
void *kgc_internal_cleared_alloc(size_t size, kgc_finaliser finaliser, size_t, size_t)
{
    ORV_ASSERT(finaliser == nullptr);
    return calloc_or_exit(size, 1);
}

void *kgc_resize(void *block, size_t new_size)
{
    return realloc_or_exit(block, new_size);
}

// Uses free, so every block from kgc_internal_alloc, kgc_internal_cleared_alloc and kgc_resize
// ends here.
void kgc_release(void *block)
{
    std::free(block);
}

size_t kgc_round_request(size_t requested)
{
    return requested;
}

void kgc_grow_hint(void) {}

void kgc_trim_hint(void) {}

}  // namespace orv
