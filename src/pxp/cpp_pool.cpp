// Byte pools.

#include "pxp/cpp_pool.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_poison.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

constexpr size_t POOL_MIN_SIZE = 8000;
// Buffer sizes are multiples of this, so that the aligned pool's cursor,
// moved by multiples of it, meets the limit exactly.
constexpr size_t POOL_ALIGNMENT = alignof(std::max_align_t);
// The free chain keeps at most this many bytes; a buffer given back beyond
// them is freed. Requests that grow step by step (the expansions of deeper
// and deeper nested arguments) would otherwise leave every smaller buffer
// behind on the chain, and make each request walk all of them.
constexpr size_t POOL_FREE_CHAIN_LIMIT = size_t(1) << 20;

static size_t round_up(size_t size, size_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

// The size of a new buffer for MINIMUM bytes: sizes above the smallest come
// in eight steps per power of two (at most an eighth wasted), so that a
// buffer given back serves the next request of a sequence that grows a
// little each time (the expansions of deeper and deeper nested arguments)
// instead of leaving the heap to shrink and grow again at every step.
static size_t buffer_size(size_t minimum)
{
    if (minimum <= POOL_MIN_SIZE)
        return round_up(POOL_MIN_SIZE, POOL_ALIGNMENT);
    size_t step = size_t(1) << (std::bit_width(minimum - 1) - 4);
    return round_up(round_up(minimum, step), POOL_ALIGNMENT);
}

// Moves the end of BUFFER's reservation to END (at or after the cursor);
// in the sanitizer build the bytes from END to the limit are poisoned.
static void set_reservation(pool_buffer *buffer, unsigned char *end)
{
    ORV_ASSERT(end >= buffer->cursor && end <= buffer->limit);
    if (end > buffer->reserved)
        unpoison_bytes(buffer->reserved, size_t(end - buffer->reserved));
    else
        poison_bytes(end, size_t(buffer->reserved - end));
    buffer->reserved = end;
}

size_t pool_room(const pool_buffer *buffer)
{
    ORV_ASSERT(buffer->cursor <= buffer->limit);
    return size_t(buffer->limit - buffer->cursor);
}

static size_t reserved_room(const pool_buffer *buffer)
{
    ORV_ASSERT(buffer->cursor <= buffer->reserved);
    return size_t(buffer->reserved - buffer->cursor);
}

// Puts BUFFER, just handed out, on the reader's ring of live buffers.
static void link_live(cpp_session *reader, pool_buffer *buffer)
{
    pool_buffer *head = &reader->live_pools;
    if (head->live_next == nullptr)
        head->live_next = head->live_previous = head;
    buffer->live_previous = head;
    buffer->live_next = head->live_next;
    head->live_next->live_previous = buffer;
    head->live_next = buffer;
}

// Takes BUFFER off the ring of live buffers, when it is on it.
static void unlink_live(pool_buffer *buffer)
{
    if (buffer->live_next == nullptr)
        return;
    buffer->live_previous->live_next = buffer->live_next;
    buffer->live_next->live_previous = buffer->live_previous;
    buffer->live_next = buffer->live_previous = nullptr;
}

pool_buffer *get_pool_buffer(cpp_session *reader, size_t minimum)
{
    for (pool_buffer **link = &reader->free_pools; *link != nullptr; link = &(*link)->next) {
        pool_buffer *buffer = *link;
        size_t size = size_t(buffer->limit - buffer->base);
        if (size >= minimum && size <= minimum * 3 / 2 + POOL_MIN_SIZE) {
            *link = buffer->next;
            reader->free_pool_bytes -= size;
            buffer->next = nullptr;
            buffer->cursor = buffer->reserved = buffer->base;
            set_reservation(buffer, buffer->base + minimum);
            link_live(reader, buffer);
            return buffer;
        }
    }
    // The record lies behind the data, aligned for itself.
    static_assert(POOL_ALIGNMENT % alignof(pool_buffer) == 0);
    size_t size = buffer_size(minimum);
    unsigned char *base = static_cast<unsigned char *>(malloc_or_exit(size + sizeof(pool_buffer)));
    pool_buffer *buffer = reinterpret_cast<pool_buffer *>(base + size);
    *buffer = {nullptr, base, base, base + size, base + size, nullptr, nullptr};
    set_reservation(buffer, base + minimum);
    link_live(reader, buffer);
    return buffer;
}

void release_pool_buffers(cpp_session *reader, pool_buffer *chain)
{
    while (chain != nullptr) {
        pool_buffer *next = chain->next;
        size_t size = size_t(chain->limit - chain->base);
        unlink_live(chain);
        if (size > POOL_FREE_CHAIN_LIMIT - reader->free_pool_bytes) {
            chain->next = nullptr;
            free_pool_buffers(chain);
        } else {
            // A pointer kept into a released buffer is reported when used.
            chain->cursor = chain->base;
            set_reservation(chain, chain->base);
            chain->next = reader->free_pools;
            reader->free_pools = chain;
            reader->free_pool_bytes += size;
        }
        chain = next;
    }
}
void free_pool_buffers(pool_buffer *chain)
{
    while (chain != nullptr) {
        pool_buffer *next = chain->next;
        unlink_live(chain);
        set_reservation(chain, chain->limit);
        free(chain->base);
        chain = next;
    }
}

void free_live_pool_buffers(cpp_session *reader)
{
    pool_buffer *head = &reader->live_pools;
    while (head->live_next != nullptr && head->live_next != head) {
        pool_buffer *buffer = head->live_next;
        buffer->next = nullptr;
        free_pool_buffers(buffer);
    }
}

// A new buffer for a reservation of SIZE bytes that does not fit at
// BUFFER's cursor, holding the bytes reserved there so far; BUFFER's
// reservation ends. Twice the size: a reservation that grows step by step
// moves a bounded number of times.
static pool_buffer *moved_reservation(cpp_session *reader, pool_buffer *buffer, size_t size)
{
    size_t kept = std::min(reserved_room(buffer), size);
    pool_buffer *fresh = get_pool_buffer(reader, 2 * size);
    set_reservation(fresh, fresh->base + size);
    memcpy(fresh->base, buffer->cursor, kept);
    set_reservation(buffer, buffer->cursor);
    return fresh;
}

unsigned char *pool_reserve(cpp_session *reader, pool_buffer **pool, size_t size)
{
    pool_buffer *buffer = *pool;
    if (buffer == nullptr) {
        buffer = *pool = get_pool_buffer(reader, size);
    } else if (size > pool_room(buffer)) {
        buffer = moved_reservation(reader, buffer, size);
        buffer->next = *pool;
        *pool = buffer;
    } else {
        set_reservation(buffer, buffer->cursor + size);
    }
    return buffer->cursor;
}

pool_buffer *pool_reserve_after(cpp_session *reader, pool_buffer *buffer, size_t size)
{
    if (size > pool_room(buffer)) {
        pool_buffer *fresh = moved_reservation(reader, buffer, size);
        fresh->next = buffer->next;
        buffer->next = fresh;
        return fresh;
    }
    set_reservation(buffer, buffer->cursor + size);
    return buffer;
}

unsigned char *pool_commit(pool_buffer *buffer, size_t size)
{
    ORV_ASSERT(size <= reserved_room(buffer));
    unsigned char *result = buffer->cursor;
    buffer->cursor += size;
    return result;
}

unsigned char *pool_take(pool_buffer *buffer, size_t size)
{
    ORV_ASSERT(size <= pool_room(buffer));
    set_reservation(buffer, buffer->cursor + size);
    return pool_commit(buffer, size);
}

static unsigned char *pool_alloc(cpp_session *reader, pool_buffer **pool, size_t length)
{
    pool_buffer *buffer = *pool;
    if (buffer == nullptr || length > pool_room(buffer)) {
        buffer = get_pool_buffer(reader, length);
        buffer->next = *pool;
        *pool = buffer;
    }
    return pool_take(buffer, length);
}

unsigned char *unaligned_pool_alloc(cpp_session *reader, size_t length)
{
    return pool_alloc(reader, &reader->unaligned_pool, length);
}

unsigned char *line_pool_alloc(cpp_session *reader, size_t length)
{
    return pool_alloc(reader, &reader->line_pool, length);
}

void recycle_line_pool(cpp_session *reader)
{
    pool_buffer *current = reader->line_pool;
    if (current == nullptr || (current->cursor == current->base && current->next == nullptr))
        return;
    pool_buffer *older = reader->previous_line_pool;
    reader->previous_line_pool = current;
    reader->line_pool = older;
    if (older == nullptr)
        return;
    // The older generation's newest buffer serves the new one, emptied; a
    // pointer kept into it is reported when used.
    release_pool_buffers(reader, older->next);
    older->next = nullptr;
    older->cursor = older->base;
    set_reservation(older, older->base);
}

unsigned char *aligned_pool_alloc(cpp_session *reader, size_t length)
{
    return pool_alloc(reader, &reader->aligned_pool, round_up(length, POOL_ALIGNMENT));
}

unsigned char *commit_aligned_pool(cpp_session *reader, size_t size)
{
    pool_buffer *buffer = reader->aligned_pool;
    ORV_ASSERT(size <= reserved_room(buffer));
    if (reader->idents != nullptr && reader->idents->alloc_text != nullptr) {
        unsigned char *copy = static_cast<unsigned char *>(reader->idents->alloc_text(size));
        memcpy(copy, buffer->cursor, size);
        return copy;
    }
    unsigned char *result = pool_commit(buffer, size);
    // The padding to the next aligned byte, which the limit, itself
    // aligned, leaves room for.
    pool_take(buffer, round_up(size, POOL_ALIGNMENT) - size);
    return result;
}

void pool_ring_append(cpp_session *reader, const unsigned char *bytes, size_t length,
                      pool_buffer **first, pool_buffer **last)
{
    if (*first == nullptr) {
        *first = *last = get_pool_buffer(reader, length);
    } else if (length > pool_room(*last)) {
        size_t room = pool_room(*last);
        memcpy(pool_take(*last, room), bytes, room);
        bytes += room;
        length -= room;
        (*last)->next = get_pool_buffer(reader, length);
        *last = (*last)->next;
    }
    memcpy(pool_take(*last, length), bytes, length);
}

}  // namespace orv
