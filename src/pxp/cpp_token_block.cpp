#include "pxp/cpp_token_block.h"

#include "support/xalloc.h"

namespace orv {

void init_token_block(token_block *block, unsigned count)
{
    block->base = static_cast<lexed_token *>(malloc_or_exit(count * sizeof(lexed_token)));
    block->limit = block->base + count;
    block->next = nullptr;
}

}  // namespace orv
