// The heap end of the process (the platform's sbrk with argument 0), for
// memory statistics.
#pragma once

#include <cstdint>

namespace orv {

std::uintptr_t moxit_heap_end();

}  // namespace orv
