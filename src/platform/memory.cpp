#include "platform/memory.h"

#include <unistd.h>

namespace orv {

std::uintptr_t moxit_heap_end()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

}  // namespace orv
