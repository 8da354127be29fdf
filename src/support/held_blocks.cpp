// Held blocks.
#include "support/held_blocks.h"

#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// A null block is not pushed, so it never takes a stack entry and needs no drop.
void *hold_block(held_blocks &held, void *block)
{
    if (block != nullptr)
        vec_push(held.blocks, block);
    return block;
}

char *held_copy(held_blocks &held, const char *text)
{
    return static_cast<char *>(hold_block(held, strdup_or_exit(text)));
}

char *held_copy(held_blocks &held, const char *text, size_t length)
{
    return static_cast<char *>(hold_block(held, strndup_or_exit(text, length)));
}

// The index of held BLOCK; the block looked for is nearly always the last
// one held.
static uint32_t held_index(const held_blocks &held, const void *block)
{
    // Searches from the newest block backwards; a block that is not held fails a fatal assertion.
    for (uint32_t i = vec_length(held.blocks); i-- > 0;)
        if ((*held.blocks)[i] == block)
            return i;
    ORV_ASSERT(false);
}

void *unhold_block(held_blocks &held, void *block)
{
    if (block == nullptr)
        return nullptr;
    // Ordered removal keeps the other blocks in holding order, and freeing the emptied vector
    // means that holding nothing takes no memory.
    vec_ordered_remove(held.blocks, held_index(held, block));
    if (vec_is_empty(held.blocks))
        vec_free(held.blocks);
    return block;
}

void *held_resize(held_blocks &held, void *block, size_t size)
{
    if (block == nullptr)
        return hold_block(held, malloc_or_exit(size));
    // The index is found before realloc, because the block may move, and its old address is then
    // no longer valid to compare.
    uint32_t index = held_index(held, block);
    void *resized = realloc_or_exit(block, size);
    (*held.blocks)[index] = resized;
    return resized;
}

void drop_held_block(held_blocks &held, void *block)
{
    std::free(unhold_block(held, block));
}

void drop_held_since(held_blocks &held, uint32_t mark)
{
    // Frees the blocks from index mark onward, then truncates; with 5 held and mark 2, blocks 2, 3
    // and 4 are freed. Mark 0 also frees the vector.
    ORV_ASSERT(mark <= vec_length(held.blocks));
    for (uint32_t i = mark; i < vec_length(held.blocks); i++)
        std::free((*held.blocks)[i]);
    vec_truncate(held.blocks, mark);
    if (mark == 0)
        vec_free(held.blocks);
}

void release_held_blocks(held_blocks *held)
{
    drop_held_since(*held, 0);
}

}  // namespace orv
