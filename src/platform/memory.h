// The heap end of the process (the platform's sbrk with argument 0), for
// the heap growth named in the out-of-memory report.
#pragma once

#include <cstdint>

namespace orv {

std::uintptr_t moxit_heap_end();

}  // namespace orv
