// The growth rule of every growable vector.
#include "support/vec.h"

#include <cstdlib>

namespace orv {

uint32_t calculate_allocation_1(uint32_t allocated, uint32_t desired)
{
    ORV_ASSERT(allocated < desired);
    uint64_t allocation;
    if (allocated == 0)
        allocation = 4;
    else if (allocated < 16)
        allocation = uint64_t(allocated) * 2;
    else
        allocation = uint64_t(allocated) * 3 / 2;
    if (allocation < desired)
        allocation = desired;
    // The 64-bit intermediate lets a 1.5x step near the top clamp to UINT32_MAX instead of
    // wrapping; for example, 10 slots with 11 wanted give 20.
    return allocation > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(allocation);
}

void vec_release_block(void *block)
{
    std::free(block);
}

}  // namespace orv
