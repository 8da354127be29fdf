#include "platform/memory.h"

#include <malloc.h>

namespace orv {

std::size_t moxit_allocated_bytes()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace orv
