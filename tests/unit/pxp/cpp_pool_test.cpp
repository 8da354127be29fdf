#include "pxp/cpp_pool.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pxp/cpp_ident_table.h"
#include "reader_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define POOL_TEST_POISONING 1
#endif
#endif

using namespace orv;

namespace {

struct Pool : reader_fixture {
    size_t size(const pool_buffer *b) { return size_t(b->limit - b->base); }
};

}  // namespace

TEST_F(Pool, FreeBuffersAreReusedWithinTheWasteBound)
{
    pool_buffer *small = get_pool_buffer(reader, 10);
    EXPECT_EQ(size(small), 8000u);
    pool_buffer *large = get_pool_buffer(reader, 9000);
    EXPECT_EQ(size(large), 9216u) << "the next of eight steps between 8192 and 16384";
    EXPECT_EQ(reinterpret_cast<unsigned char *>(large), large->limit) << "record behind the data";
    release_pool_buffers(reader, small);
    release_pool_buffers(reader, large);
    EXPECT_EQ(reader->free_pools, large);

    // 10 bytes may waste at most 8015: the 9216-byte buffer is passed over.
    pool_buffer *b = get_pool_buffer(reader, 10);
    EXPECT_EQ(b, small);
    pool_buffer *c = get_pool_buffer(reader, 10);
    EXPECT_NE(c, large);
    EXPECT_EQ(reader->free_pools, large);
    // 100 bytes may take a buffer up to 8150 bytes.
    release_pool_buffers(reader, b);
    small->cursor = small->limit;
    EXPECT_EQ(get_pool_buffer(reader, 100), small);
    EXPECT_EQ(small->cursor, small->base);
    EXPECT_EQ(small->next, nullptr);
    release_pool_buffers(reader, small);
    release_pool_buffers(reader, c);
}

// A request a little larger than the last is served by the buffer the last
// one gave back, so a sequence of growing requests (deeper and deeper nested
// arguments) reuses one buffer instead of allocating a new one each time.
TEST_F(Pool, RequestsThatGrowALittleReuseTheBufferGivenBack)
{
    pool_buffer *first = get_pool_buffer(reader, 100000);
    EXPECT_EQ(size(first), 106496u);
    for (size_t minimum = 100024; minimum <= 106496; minimum += 24) {
        release_pool_buffers(reader, first);
        pool_buffer *next = get_pool_buffer(reader, minimum);
        ASSERT_EQ(next, first) << minimum;
    }
    release_pool_buffers(reader, first);
}

// The free chain keeps at most 1 MiB; a buffer given back beyond that is
// freed, so requests that grow step by step leave nothing behind.
TEST_F(Pool, TheFreeChainKeepsABoundedNumberOfBytes)
{
    pool_buffer *huge = get_pool_buffer(reader, size_t(2) << 20);
    release_pool_buffers(reader, huge);
    EXPECT_EQ(reader->free_pools, nullptr);
    EXPECT_EQ(reader->free_pool_bytes, 0u);

    std::vector<pool_buffer *> taken;
    for (size_t minimum = 100000; minimum < 1000000; minimum += 100000)
        taken.push_back(get_pool_buffer(reader, minimum));
    size_t kept = 0;
    for (pool_buffer *buffer : taken) {
        if (kept + size(buffer) <= size_t(1) << 20)
            kept += size(buffer);
        release_pool_buffers(reader, buffer);
        EXPECT_EQ(reader->free_pool_bytes, kept);
    }
    EXPECT_EQ(kept, 106496u + 212992u + 327680u) << "the first three";
    pool_buffer *again = get_pool_buffer(reader, 100000);
    EXPECT_EQ(again, taken[0]);
    EXPECT_EQ(reader->free_pool_bytes, kept - size(again));
    release_pool_buffers(reader, again);
}

TEST_F(Pool, AllocationsStartANewBufferWhenFull)
{
    unsigned char *a = unaligned_pool_alloc(reader, 7990);
    unsigned char *b = unaligned_pool_alloc(reader, 10);
    EXPECT_EQ(b, a + 7990);
    unsigned char *c = unaligned_pool_alloc(reader, 1);
    EXPECT_EQ(reader->unaligned_pool->base, c);
    EXPECT_EQ(reader->unaligned_pool->next->base, a);

    unsigned char *x = aligned_pool_alloc(reader, 3);
    unsigned char *y = aligned_pool_alloc(reader, 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(y) % alignof(std::max_align_t), 0u);
    EXPECT_GT(y, x);
}

TEST_F(Pool, CommitKeepsOrCopies)
{
    aligned_pool_alloc(reader, 1);
    pool_buffer *pool = reader->aligned_pool;
    memcpy(pool_reserve(reader, &reader->aligned_pool, 4), "abc", 4);
    unsigned char *kept = commit_aligned_pool(reader, 4);
    EXPECT_STREQ(reinterpret_cast<char *>(kept), "abc");
    EXPECT_EQ(pool->cursor, kept + alignof(std::max_align_t));

    static unsigned char block[16];
    reader->idents->alloc_text = [](size_t) -> void * { return block; };
    memcpy(pool_reserve(reader, &reader->aligned_pool, 4), "xyz", 4);
    unsigned char *before = pool->cursor;
    EXPECT_EQ(commit_aligned_pool(reader, 4), block);
    EXPECT_STREQ(reinterpret_cast<char *>(block), "xyz");
    EXPECT_EQ(pool->cursor, before);
}

// A reservation that no longer fits moves, with the bytes reserved so far,
// to a new buffer: in front of the pool, or after the buffer of a chain,
// before the buffers that followed it.
TEST_F(Pool, ReservationsMoveWithTheirBytes)
{
    pool_buffer *old = reader->unaligned_pool;
    unaligned_pool_alloc(reader, pool_room(old) - 3);
    memcpy(pool_reserve(reader, &reader->unaligned_pool, 3), "pqr", 3);
    EXPECT_EQ(reader->unaligned_pool, old);
    unsigned char *moved = pool_reserve(reader, &reader->unaligned_pool, 9000);
    EXPECT_EQ(reader->unaligned_pool->next, old);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(moved), 3), "pqr");
    EXPECT_EQ(pool_room(old), 3u) << "nothing handed out";

    pool_buffer *chain = get_pool_buffer(reader, 10);
    pool_buffer *kept = get_pool_buffer(reader, 10);
    chain->next = kept;
    memcpy(pool_take(chain, 8), "12345678", 8);
    EXPECT_EQ(pool_reserve_after(reader, chain, 2), chain);
    memcpy(chain->cursor, "xy", 2);
    pool_buffer *after = pool_reserve_after(reader, chain, pool_room(chain) + 1);
    EXPECT_EQ(chain->next, after);
    EXPECT_EQ(after->next, kept);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(after->cursor), 2), "xy");
    EXPECT_GE(pool_room(after), pool_room(chain) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pool_commit(after, 2)), 2), "xy");
    release_pool_buffers(reader, chain);
}

// Committing rounds the aligned pool's cursor up to the next aligned byte,
// whatever room is left, and never past the limit.
TEST_F(Pool, AlignedCommitsStayWithinTheLimit)
{
    for (size_t size : {size_t(8), size_t(24), size_t(40), size_t(9000), size_t(9016)}) {
        for (size_t left = 0; left <= 64; left += 8) {
            pool_buffer *pool = reader->aligned_pool;
            size_t room = pool_room(pool);
            if (room > size + left)
                aligned_pool_alloc(reader, room - size - left);
            unsigned char *at = pool_reserve(reader, &reader->aligned_pool, size);
            memset(at, 0, size);
            EXPECT_EQ(commit_aligned_pool(reader, size), at);
            pool = reader->aligned_pool;
            EXPECT_LE(pool->cursor, pool->limit) << size << " " << left;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pool->cursor) % alignof(std::max_align_t), 0u);
        }
    }
}

TEST_F(Pool, RingAppendSpillsIntoANewBuffer)
{
    pool_buffer *first = nullptr, *last = nullptr;
    std::string a(7998, 'a');
    pool_ring_append(reader, reinterpret_cast<const unsigned char *>(a.data()), a.size(), &first,
                     &last);
    EXPECT_EQ(first, last);
    pool_ring_append(reader, reinterpret_cast<const unsigned char *>("bcdef"), 5, &first, &last);
    ASSERT_NE(first, last);
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(first->limit - 2), 2), "bc");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(last->base), size_t(last->cursor - last->base)),
              "def");
    release_pool_buffers(reader, first);
}

#ifdef POOL_TEST_POISONING
// The sanitizer build reports any use of a released buffer's bytes, and of
// the bytes of a buffer's room that were not reserved.
TEST_F(Pool, ReleasedBuffersArePoisonedUntilReused)
{
    pool_buffer *buffer = get_pool_buffer(reader, 10);
    release_pool_buffers(reader, buffer);
    EXPECT_TRUE(__asan_address_is_poisoned(buffer->base));
    EXPECT_TRUE(__asan_address_is_poisoned(buffer->limit - 1));
    EXPECT_EQ(get_pool_buffer(reader, 10), buffer);
    EXPECT_EQ(__asan_region_is_poisoned(buffer->base, 10), nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(buffer->base, size(buffer)), buffer->base + 10);
    release_pool_buffers(reader, buffer);
}

TEST_F(Pool, OnlyReservedRoomIsAddressable)
{
    pool_buffer *pool = reader->unaligned_pool;
    unsigned char *text = unaligned_pool_alloc(reader, 5);
    EXPECT_EQ(__asan_region_is_poisoned(text, 5), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(text + 5));
    unsigned char *room = pool_reserve(reader, &reader->unaligned_pool, 100);
    EXPECT_EQ(__asan_region_is_poisoned(room, 100), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(room + 100));
    pool_reserve(reader, &reader->unaligned_pool, 30);
    EXPECT_TRUE(__asan_address_is_poisoned(room + 30));
    pool_commit(pool, 20);
    EXPECT_EQ(__asan_region_is_poisoned(room, 30), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(room + 30));
    EXPECT_TRUE(__asan_address_is_poisoned(pool->limit - 1));
    EXPECT_DEATH(room[30] = 1, "use-after-poison");
}
#endif
