// Byte pools.

#include "pxp/cpp_pool.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ORV_POOL_POISONING 1
#endif
#endif

namespace orv {

constexpr size_t POOL_MIN_SIZE = 8000;
// The free chain keeps at most this many bytes; a buffer given back beyond
// them is freed. Requests that grow step by step (the expansions of deeper
// and deeper nested arguments) would otherwise leave every smaller buffer
// behind on the chain, and make each request walk all of them.
constexpr size_t POOL_FREE_CHAIN_LIMIT = size_t(1) << 20;

// In the sanitizer build the bytes of a buffer on the free chain are
// poisoned, so that a pointer kept into a released buffer is reported when
// it is used.
static void poison_buffer(const pool_buffer *buffer, bool poisoned)
{
#ifdef ORV_POOL_POISONING
    size_t size = size_t(buffer->limit - buffer->base);
    if (poisoned)
        ASAN_POISON_MEMORY_REGION(buffer->base, size);
    else
        ASAN_UNPOISON_MEMORY_REGION(buffer->base, size);
#else
    (void)buffer;
    (void)poisoned;
#endif
}

static size_t round_up(size_t size, size_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

static size_t pool_room(const pool_buffer *buffer)
{
    return size_t(buffer->limit - buffer->cursor);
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
            buffer->cursor = buffer->base;
            poison_buffer(buffer, false);
            return buffer;
        }
    }
    // The record lies behind the data, aligned for itself.
    size_t size = minimum < POOL_MIN_SIZE ? POOL_MIN_SIZE : round_up(minimum, alignof(pool_buffer));
    unsigned char *base = static_cast<unsigned char *>(malloc_or_exit(size + sizeof(pool_buffer)));
    pool_buffer *buffer = reinterpret_cast<pool_buffer *>(base + size);
    *buffer = {nullptr, base, base, base + size};
    return buffer;
}

void release_pool_buffers(cpp_session *reader, pool_buffer *chain)
{
    while (chain != nullptr) {
        pool_buffer *next = chain->next;
        size_t size = size_t(chain->limit - chain->base);
        if (size > POOL_FREE_CHAIN_LIMIT - reader->free_pool_bytes) {
            free(chain->base);
        } else {
            poison_buffer(chain, true);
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
        poison_buffer(chain, false);
        free(chain->base);
        chain = next;
    }
}

static pool_buffer *extended_copy(cpp_session *reader, const pool_buffer *buffer, size_t extra)
{
    size_t uncommitted = pool_room(buffer);
    pool_buffer *fresh = get_pool_buffer(reader, extra + 2 * uncommitted);
    memcpy(fresh->base, buffer->cursor, uncommitted);
    return fresh;
}

pool_buffer *extend_pool_after(cpp_session *reader, pool_buffer *buffer, size_t extra)
{
    pool_buffer *fresh = extended_copy(reader, buffer, extra);
    buffer->next = fresh;
    return fresh;
}

void extend_pool_before(cpp_session *reader, pool_buffer **buffer, size_t extra)
{
    pool_buffer *fresh = extended_copy(reader, *buffer, extra);
    fresh->next = *buffer;
    *buffer = fresh;
}

static unsigned char *pool_alloc(cpp_session *reader, pool_buffer **pool, size_t length)
{
    pool_buffer *buffer = *pool;
    if (buffer == nullptr || length > pool_room(buffer)) {
        buffer = get_pool_buffer(reader, length);
        buffer->next = *pool;
        *pool = buffer;
    }
    unsigned char *result = buffer->cursor;
    buffer->cursor += length;
    return result;
}

unsigned char *unaligned_pool_alloc(cpp_session *reader, size_t length)
{
    return pool_alloc(reader, &reader->unaligned_pool, length);
}

unsigned char *aligned_pool_alloc(cpp_session *reader, size_t length)
{
    return pool_alloc(reader, &reader->aligned_pool, round_up(length, alignof(std::max_align_t)));
}

unsigned char *commit_aligned_pool(cpp_session *reader, size_t size)
{
    pool_buffer *buffer = reader->aligned_pool;
    unsigned char *result = buffer->cursor;
    if (reader->idents != nullptr && reader->idents->alloc_text != nullptr) {
        unsigned char *copy = static_cast<unsigned char *>(reader->idents->alloc_text(size));
        memcpy(copy, result, size);
        return copy;
    }
    buffer->cursor += round_up(size, alignof(std::max_align_t));
    return result;
}

void pool_ring_append(cpp_session *reader, const unsigned char *bytes, size_t length,
                      pool_buffer **first, pool_buffer **last)
{
    if (*first == nullptr) {
        *first = *last = get_pool_buffer(reader, length);
    } else if (length > pool_room(*last)) {
        size_t room = pool_room(*last);
        memcpy((*last)->cursor, bytes, room);
        (*last)->cursor += room;
        bytes += room;
        length -= room;
        *last = extend_pool_after(reader, *last, length);
    }
    memcpy((*last)->cursor, bytes, length);
    (*last)->cursor += length;
}

}  // namespace orv
