// The bytes the C library's allocator holds for the process (in use, in its
// arenas and in separately mapped blocks), for the total named in the
// out-of-memory report; 0 when the allocator cannot tell.
#pragma once

#include <cstddef>

namespace orv {

std::size_t moxit_allocated_bytes();

}  // namespace orv
