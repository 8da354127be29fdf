// Heap blocks that a step uses only within its own frames, held instead by
// state that outlives them (the driver's run, a reader's session, a line
// table): a fatal error leaves those frames without freeing what they hold,
// and the state's release then frees every block still held. A step holds a
// block as it makes it and drops it where it would have freed it; blocks are
// held as a stack, so that a step may also drop every block it held since a
// mark. Holding nothing takes no memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/vec.h"

namespace orv {

struct held_blocks {
    vec<void *> *blocks = nullptr;
};

// BLOCK, from malloc, now held (a null one is not); returns it.
void *hold_block(held_blocks &held, void *block);

// A held copy of TEXT, or of LENGTH bytes of it followed by a NUL.
char *held_copy(held_blocks &held, const char *text);
char *held_copy(held_blocks &held, const char *text, size_t length);

// BLOCK (null or a held block) resized to SIZE bytes, as realloc does; the
// block returned is held in its place.
void *held_resize(held_blocks &held, void *block, size_t size);

// Frees BLOCK (null or a held block) and no longer holds it.
void drop_held_block(held_blocks &held, void *block);

// No longer holds BLOCK (null or a held block), which the caller now owns;
// returns it.
void *unhold_block(held_blocks &held, void *block);

// The mark of the blocks held now, and the drop of every block held after it.
inline uint32_t held_mark(const held_blocks &held)
{
    return vec_length(held.blocks);
}
void drop_held_since(held_blocks &held, uint32_t mark);

// Frees every held block.
void release_held_blocks(held_blocks *held);

}  // namespace orv
