// Obstacks: a stack of growing objects carved out of large chunks. A client
// appends bytes to the current object, finishes it (getting a stable
// pointer) and later frees everything allocated after a given object in one
// step. Chunks come from a pair of client-supplied functions; a chunk starts
// with a header {limit, previous} and chunks form a chain, newest first.
// When a chunk cannot be had, obstack_failure_handler runs (it must not
// return). Object bases are always aligned to (alignment mask + 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv {

// Header at the start of every chunk; the contents follow it.
struct obstack_chunk {
    char *limit;              // end of the chunk
    obstack_chunk *previous;  // older chunk, or null
};

enum : unsigned char {
    OBSTACK_EXTRA_ARG = 1,     // chunk functions take the extra argument first
    OBSTACK_MAYBE_EMPTY = 2,   // an object of zero length may start at the object base
    OBSTACK_ALLOC_FAILED = 4,  // a chunk allocation failed
};

using obstack_alloc_fn = void *(*)(size_t size);
using obstack_free_fn = void (*)(void *block);
using obstack_alloc_arg_fn = void *(*)(void *argument, size_t size);
using obstack_free_arg_fn = void (*)(void *argument, void *block);

struct obstack {
    uint32_t chunk_size;           // size of a normal chunk
    obstack_chunk *current_chunk;  // newest chunk
    char *object_base;             // start of the object being grown
    char *next_free;               // first byte behind the growing object
    char *chunk_limit;             // end of the current chunk
    int32_t scratch;               // temporary for clients' inline operations
    uint32_t alignment_mask;       // alignment - 1
    union {
        obstack_alloc_fn plain;
        obstack_alloc_arg_fn with_arg;
    } chunk_alloc;
    union {
        obstack_free_fn plain;
        obstack_free_arg_fn with_arg;
    } chunk_free;
    void *extra_argument;
    unsigned char flags;  // OBSTACK_EXTRA_ARG | OBSTACK_MAYBE_EMPTY | OBSTACK_ALLOC_FAILED
};

// Size of a normal chunk when 0 is requested, and the alignment when 0 is.
constexpr uint32_t OBSTACK_DEFAULT_CHUNK_SIZE = 4064;
constexpr uint32_t OBSTACK_DEFAULT_ALIGNMENT = 8;

// Called when a chunk cannot be allocated; must not return. Initially
// obstack_exhausted: "memory exhausted" on the standard error stream, exit 1.
extern void (*obstack_failure_handler)(void);
[[noreturn]] void obstack_exhausted(void);

// Chunk size 0 means 4064, alignment 0 means 8. Allocates the first chunk.
// Returns 1.
int obstack_setup(obstack *ob, uint32_t chunk_size, uint32_t alignment, obstack_alloc_fn alloc_fn,
                  obstack_free_fn free_fn);
int obstack_setup_with_arg(obstack *ob, uint32_t chunk_size, uint32_t alignment,
                           obstack_alloc_arg_fn alloc_fn, obstack_free_arg_fn free_fn,
                           void *extra_argument);

// Moves the growing object to a new chunk with room for LENGTH more bytes.
void obstack_grow_chunk(obstack *ob, size_t length);

// Frees every chunk that does not contain OBJECT (newest first) and makes
// OBJECT the new object base. Null frees all chunks (the obstack must then be
// set up again); an object outside the obstack aborts the program.
void obstack_release_to(obstack *ob, void *object);

// 1 when some chunk satisfies chunk < address <= chunk limit, else 0.
int obstack_owns(const obstack *ob, const void *address);

// Sum of the sizes of all chunks.
size_t obstack_bytes_used(const obstack *ob);

// Inline client operations.

inline size_t obstack_room(const obstack *ob)
{
    return static_cast<size_t>(ob->chunk_limit - ob->next_free);
}

inline size_t obstack_object_size(const obstack *ob)
{
    return static_cast<size_t>(ob->next_free - ob->object_base);
}

inline void *obstack_base(const obstack *ob)
{
    return ob->object_base;
}

// Grows the current object by LENGTH bytes without copying anything.
inline void obstack_blank(obstack *ob, size_t length)
{
    if (obstack_room(ob) < length)
        obstack_grow_chunk(ob, length);
    ob->next_free += length;
}

inline void obstack_grow(obstack *ob, const void *data, size_t length)
{
    if (obstack_room(ob) < length)
        obstack_grow_chunk(ob, length);
    if (length != 0)
        std::memcpy(ob->next_free, data, length);
    ob->next_free += length;
}

// Appends LENGTH bytes and a zero byte.
inline void obstack_grow0(obstack *ob, const void *data, size_t length)
{
    if (obstack_room(ob) < length + 1)
        obstack_grow_chunk(ob, length + 1);
    if (length != 0)
        std::memcpy(ob->next_free, data, length);
    ob->next_free += length;
    *ob->next_free++ = 0;
}

inline void obstack_1grow(obstack *ob, char c)
{
    if (ob->next_free == ob->chunk_limit)
        obstack_grow_chunk(ob, 1);
    *ob->next_free++ = c;
}

// Ends the current object and returns its (stable) address.
inline void *obstack_finish(obstack *ob)
{
    char *result = ob->object_base;
    if (ob->next_free == result)
        ob->flags |= OBSTACK_MAYBE_EMPTY;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(ob->next_free) + ob->alignment_mask) &
                        ~static_cast<uintptr_t>(ob->alignment_mask);
    char *chunk = reinterpret_cast<char *>(ob->current_chunk);
    if (aligned - reinterpret_cast<uintptr_t>(chunk) >
        static_cast<uintptr_t>(ob->chunk_limit - chunk))
        ob->next_free = ob->chunk_limit;
    else
        ob->next_free = chunk + (aligned - reinterpret_cast<uintptr_t>(chunk));
    ob->object_base = ob->next_free;
    return result;
}

inline void *obstack_alloc(obstack *ob, size_t length)
{
    obstack_blank(ob, length);
    return obstack_finish(ob);
}

// Frees OBJECT and everything allocated after it.
inline void obstack_free(obstack *ob, void *object)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(object);
    if (reinterpret_cast<uintptr_t>(ob->current_chunk) < p &&
        p < reinterpret_cast<uintptr_t>(ob->chunk_limit))
        ob->object_base = ob->next_free = static_cast<char *>(object);
    else
        obstack_release_to(ob, object);
}

}  // namespace orv
