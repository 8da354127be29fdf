// Out-of-line obstack operations: set-up, moving a growing object to a new
// chunk, releasing chunks, and the queries over the chunk chain.
#include "support/obstack.h"

#include <cstdio>
#include <cstdlib>

namespace orv {

void (*obstack_failure_handler)(void) = obstack_exhausted;

void obstack_exhausted(void)
{
    std::fprintf(stderr, "%s\n", "memory exhausted");
    std::exit(1);
}

// Whether ADDRESS lies in CHUNK: chunk < address <= its limit. Compared as
// integers, since the address may belong to no chunk at all.
static bool chunk_holds(const obstack_chunk *chunk, const void *address)
{
    // The comparison excludes the header address and includes the limit, so an address one past
    // the chunk's last byte still counts as inside.
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return reinterpret_cast<uintptr_t>(chunk) < a && a <= reinterpret_cast<uintptr_t>(chunk->limit);
}

// The first aligned address behind the chunk's header.
static char *chunk_contents_start(obstack_chunk *chunk, uint32_t mask)
{
    // For example, with a 16-byte header, a chunk at 0x1000 and mask 7 gives 0x1010, while mask 31
    // gives 0x1020. The mask must be a power of two minus one.
    uintptr_t start = reinterpret_cast<uintptr_t>(chunk) + sizeof(obstack_chunk);
    return reinterpret_cast<char *>((start + mask) & ~static_cast<uintptr_t>(mask));
}

static void *call_chunk_alloc(obstack *ob, size_t size)
{
    // The flag set by the set-up form chooses which member of each union is called.
    if (ob->flags & OBSTACK_EXTRA_ARG)
        return ob->chunk_alloc.with_arg(ob->extra_argument, size);
    return ob->chunk_alloc.plain(size);
}

static void call_chunk_free(obstack *ob, obstack_chunk *chunk)
{
    if (ob->flags & OBSTACK_EXTRA_ARG)
        ob->chunk_free.with_arg(ob->extra_argument, chunk);
    else
        ob->chunk_free.plain(chunk);
}

[[noreturn]] static void report_chunk_failure(obstack *ob)
{
    ob->flags |= OBSTACK_ALLOC_FAILED;
    obstack_failure_handler();
    // Aborts when a replaced handler returns, so callers never see a null chunk.
    std::abort();
}

// The part shared by both set-up forms: sizes, first chunk, pointers.
static int setup_first_chunk(obstack *ob, uint32_t chunk_size, uint32_t alignment)
{
    ob->chunk_size = chunk_size == 0 ? OBSTACK_DEFAULT_CHUNK_SIZE : chunk_size;
    ob->alignment_mask = (alignment == 0 ? OBSTACK_DEFAULT_ALIGNMENT : alignment) - 1;
    // Clears every flag except OBSTACK_EXTRA_ARG, which the set-up forms have already chosen.
    ob->flags &= static_cast<unsigned char>(~(OBSTACK_MAYBE_EMPTY | OBSTACK_ALLOC_FAILED));
    obstack_chunk *chunk = static_cast<obstack_chunk *>(call_chunk_alloc(ob, ob->chunk_size));
    if (chunk == nullptr)
        report_chunk_failure(ob);
    ob->current_chunk = chunk;
    ob->object_base = ob->next_free = chunk_contents_start(chunk, ob->alignment_mask);
    // The limit is counted from the chunk's own start, so the chunk size includes the header.
    ob->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + ob->chunk_size;
    chunk->previous = nullptr;
    return 1;
}

int obstack_setup(obstack *ob, uint32_t chunk_size, uint32_t alignment, obstack_alloc_fn alloc_fn,
                  obstack_free_fn free_fn)
{
    ob->chunk_alloc.plain = alloc_fn;
    ob->chunk_free.plain = free_fn;
    ob->extra_argument = nullptr;
    ob->flags = 0;
    return setup_first_chunk(ob, chunk_size, alignment);
}

int obstack_setup_with_arg(obstack *ob, uint32_t chunk_size, uint32_t alignment,
                           obstack_alloc_arg_fn alloc_fn, obstack_free_arg_fn free_fn,
                           void *extra_argument)
{
    ob->chunk_alloc.with_arg = alloc_fn;
    ob->chunk_free.with_arg = free_fn;
    ob->extra_argument = extra_argument;
    ob->flags = OBSTACK_EXTRA_ARG;
    return setup_first_chunk(ob, chunk_size, alignment);
}

void obstack_grow_chunk(obstack *ob, size_t length)
{
    obstack_chunk *old_chunk = ob->current_chunk;
    size_t object_size = obstack_object_size(ob);
    size_t sum1 = object_size + length;
    size_t sum2 = sum1 + ob->alignment_mask;
    // Leaves room for the object, the new bytes, alignment slack and an eighth extra plus 100. For
    // example, object 4000, length 200 and mask 7 give 4200, 4207 and then 4807, but never less
    // than chunk_size.
    size_t new_size = sum2 + object_size / 8 + 100;
    if (new_size < sum2)
        new_size = sum2;
    if (new_size < ob->chunk_size)
        new_size = ob->chunk_size;

    obstack_chunk *chunk = nullptr;
    // A sum smaller than one of its parts has wrapped around; the chunk then stays null and the
    // failure handler runs.
    if (sum1 >= object_size && sum2 >= sum1)
        chunk = static_cast<obstack_chunk *>(call_chunk_alloc(ob, new_size));
    if (chunk == nullptr)
        report_chunk_failure(ob);

    ob->current_chunk = chunk;
    chunk->previous = old_chunk;
    ob->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + new_size;

    char *new_base = chunk_contents_start(chunk, ob->alignment_mask);
    if (object_size != 0)
        std::memcpy(new_base, ob->object_base, object_size);

    // An old chunk that held nothing but the moved object is of no further
    // use, unless an empty object may have been finished at its start.
    if (!(ob->flags & OBSTACK_MAYBE_EMPTY) &&
        ob->object_base == chunk_contents_start(old_chunk, ob->alignment_mask)) {
        // The new chunk is linked past the old one before the old one is freed, so the chain never
        // holds a freed chunk.
        chunk->previous = old_chunk->previous;
        call_chunk_free(ob, old_chunk);
    }

    // The base moves only here, because the test above compares the old base with the old chunk.
    ob->object_base = new_base;
    ob->next_free = new_base + object_size;
    ob->flags &= static_cast<unsigned char>(~OBSTACK_MAYBE_EMPTY);
}

void obstack_release_to(obstack *ob, void *object)
{
    char *target = static_cast<char *>(object);
    obstack_chunk *chunk = ob->current_chunk;
    while (chunk != nullptr) {
        // Stops at the first chunk, newest first, that holds the target; every newer chunk is
        // freed along the way.
        if (chunk_holds(chunk, target))
            break;
        obstack_chunk *previous = chunk->previous;
        call_chunk_free(ob, chunk);
        chunk = previous;
        // A freed chunk may have held an empty object at the new base.
        ob->flags |= OBSTACK_MAYBE_EMPTY;
    }
    if (chunk != nullptr) {
        ob->object_base = ob->next_free = target;
        ob->chunk_limit = chunk->limit;
        ob->current_chunk = chunk;
    } else if (object != nullptr) {
        // A non-null object that no chunk holds aborts the program, after every chunk has already
        // been freed.
        std::abort();
    } else {
        // Null empties the whole obstack; it must be set up again before further use.
        ob->current_chunk = nullptr;
        ob->object_base = ob->next_free = ob->chunk_limit = nullptr;
    }
}

int obstack_owns(const obstack *ob, const void *address)
{
    for (const obstack_chunk *chunk = ob->current_chunk; chunk != nullptr; chunk = chunk->previous)
        if (chunk_holds(chunk, address))
            return 1;
    return 0;
}

size_t obstack_bytes_used(const obstack *ob)
{
    size_t total = 0;
    for (const obstack_chunk *chunk = ob->current_chunk; chunk != nullptr; chunk = chunk->previous)
        total += static_cast<size_t>(chunk->limit - reinterpret_cast<const char *>(chunk));
    return total;
}

}  // namespace orv
