#include "pxp/cpp_token_block.h"

#include "support/xalloc.h"

namespace orv {

void init_token_block(token_block *block, unsigned count)
{
    // Zeroed, so that a slot read before the lexer wrote it (the position
    // before a token backed up over the end of input) is a token at no
    // location rather than stray bytes.
    block->base = static_cast<lexed_token *>(calloc_or_exit(count, sizeof(lexed_token)));
    block->limit = block->base + count;
    block->next = nullptr;
}

}  // namespace orv
