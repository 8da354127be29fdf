// The collected-allocation interface of the shared compiler code, without a
// collector: blocks come from the allocation that never fails and are only
// ever released explicitly. Finalisers are not supported (a non-null one is
// an internal error).
#pragma once

#include <cstddef>

namespace orv {

using kgc_finaliser = void (*)(void *object);

// malloc_or_exit (size); the element size and count are not used.
void *kgc_internal_alloc(size_t size, kgc_finaliser finaliser, size_t element_size,
                         size_t element_count);
// Zeroed memory from calloc_or_exit (size, 1).
void *kgc_internal_cleared_alloc(size_t size, kgc_finaliser finaliser, size_t element_size,
                                 size_t element_count);
void *kgc_resize(void *block, size_t new_size);
void kgc_release(void *block);
// The size an allocation of REQUESTED bytes really gets: REQUESTED itself.
size_t kgc_round_request(size_t requested);
// Hints to a collector; there is none, so they do nothing.
void kgc_grow_hint(void);
void kgc_trim_hint(void);

}  // namespace orv
