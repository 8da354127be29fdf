/*
 * Tests the obstack allocator through chunk functions that log each request and track which chunks
 * are still held, so tests can check chunk sizes, which chunks are freed and that none leak.
 * Objects grow at next_free from object_base, are finished to an aligned address, and move to a
 * new, larger chunk when they outgrow the current one. Freeing to an address rewinds within a
 * chunk or releases newer chunks; death tests cover foreign addresses, failed or overflowing chunk
 * requests and a replaced failure handler.
 */
#include "support/obstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace orv;

namespace {

// Chunk functions that record every request and the chunks still held.
struct chunk_counter {
    std::vector<size_t> requests;
    // Chunks handed out and not yet freed; TearDown expects this to end empty.
    std::set<void *> live;
    std::vector<void *> freed;
    bool fail = false;
};

void *counted_alloc(void *argument, size_t size)
{
    chunk_counter *counter = static_cast<chunk_counter *>(argument);
    counter->requests.push_back(size);
    if (counter->fail)
        return nullptr;
    void *block = std::malloc(size);
    counter->live.insert(block);
    return block;
}

void counted_free(void *argument, void *block)
{
    chunk_counter *counter = static_cast<chunk_counter *>(argument);
    // Erasing must remove exactly one entry, so freeing an unknown chunk or the same chunk twice
    // is reported.
    EXPECT_EQ(counter->live.erase(block), 1u) << "freed a chunk that is not held";
    counter->freed.push_back(block);
    std::free(block);
}

// The plain form goes through one global counter.
chunk_counter plain_counter;
void *plain_alloc(size_t size)
{
    return counted_alloc(&plain_counter, size);
}
void plain_free(void *block)
{
    counted_free(&plain_counter, block);
}

uintptr_t align_up(uintptr_t address, uintptr_t alignment)
{
    // Rounds up to a multiple of a power-of-two alignment, e.g. align_up(13, 8) = (13 + 7) & ~7 =
    // 16.
    return (address + alignment - 1) & ~(alignment - 1);
}

uintptr_t address_of(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

class ObstackTest : public ::testing::Test {
protected:
    chunk_counter counter;
    orv::obstack ob{};

    void set_up(uint32_t chunk_size, uint32_t alignment = 0)
    {
        // Setup must return 1; since this assertion sits in a helper, a failure returns only from
        // set_up.
        ASSERT_EQ(obstack_setup_with_arg(&ob, chunk_size, alignment, counted_alloc, counted_free,
                                         &counter),
                  1);
    }
    void TearDown() override
    {
        // Releasing to null frees every chunk, so any chunk left in counter.live is a leak.
        if (ob.current_chunk != nullptr)
            obstack_release_to(&ob, nullptr);
        EXPECT_TRUE(counter.live.empty());
    }
};

}  // namespace

TEST_F(ObstackTest, DefaultSetUpGivesAnAlignedFirstObjectIn4064Bytes)
{
    // Size 0 and alignment 0 pick the defaults: one 4064-byte chunk and mask 7, with the first
    // object at the first 8-byte boundary after the chunk header; bytes used counts the whole
    // chunk.
    set_up(0, 0);
    ASSERT_EQ(counter.requests, std::vector<size_t>{4064});
    EXPECT_EQ(ob.chunk_size, 4064u);
    EXPECT_EQ(ob.alignment_mask, 7u);
    uintptr_t chunk = address_of(ob.current_chunk);
    EXPECT_EQ(address_of(ob.object_base), align_up(chunk + sizeof(obstack_chunk), 8));
    EXPECT_EQ(ob.next_free, ob.object_base);
    EXPECT_EQ(address_of(ob.chunk_limit), chunk + 4064);
    EXPECT_EQ(ob.current_chunk->limit, ob.chunk_limit);
    EXPECT_EQ(ob.current_chunk->previous, nullptr);
    EXPECT_EQ(ob.flags, OBSTACK_EXTRA_ARG);
    EXPECT_EQ(obstack_bytes_used(&ob), 4064u);
}

TEST(Obstack, PlainFormCallsTheChunkFunctionsWithoutArgument)
{
    orv::obstack ob{};
    plain_counter = {};
    obstack_setup(&ob, 100, 16, plain_alloc, plain_free);
    EXPECT_EQ(ob.flags, 0);
    EXPECT_EQ(ob.alignment_mask, 15u);
    EXPECT_EQ(address_of(ob.object_base) % 16, 0u);
    // A 100-byte chunk cannot hold the 500-byte blank, so a second chunk is requested.
    obstack_blank(&ob, 500);
    EXPECT_EQ(plain_counter.requests.size(), 2u);
    obstack_release_to(&ob, nullptr);
    EXPECT_TRUE(plain_counter.live.empty());
}

TEST_F(ObstackTest, GrowingAndFinishingKeepsTheBytesAndAlignsTheNextObject)
{
    set_up(0);
    // The object is "abc", 'd', then "ef" with the zero added by obstack_grow0: 7 bytes.
    obstack_grow(&ob, "abc", 3);
    obstack_1grow(&ob, 'd');
    obstack_grow0(&ob, "ef", 2);
    EXPECT_EQ(obstack_object_size(&ob), 7u);
    EXPECT_EQ(obstack_base(&ob), ob.object_base);
    size_t room = obstack_room(&ob);
    char *text = static_cast<char *>(obstack_finish(&ob));
    EXPECT_STREQ(text, "abcdef");
    // Finishing rounds next_free up to the alignment, so text + 7 becomes text + 8 and the room
    // shrinks by that one padding byte.
    EXPECT_EQ(address_of(ob.next_free), align_up(address_of(text) + 7, 8));
    EXPECT_EQ(ob.object_base, ob.next_free);
    EXPECT_EQ(obstack_room(&ob), room - 1);

    // The 12-byte block starts at text + 8 and moves next_free 16 bytes on, its size rounded to 8;
    // all of it fits the first chunk.
    char *block = static_cast<char *>(obstack_alloc(&ob, 12));
    EXPECT_EQ(block, text + 8);
    EXPECT_EQ(address_of(ob.next_free), address_of(block) + 16);
    EXPECT_EQ(counter.requests.size(), 1u);
}

TEST_F(ObstackTest, FinishNearTheLimitStopsAtTheChunkLimit)
{
    // 4068 is not a multiple of 8, so the chunk limit can land on an unaligned address.
    set_up(4068);
    // Fill the chunk up to a byte or two before its limit, at an unaligned
    // address whose next aligned address lies beyond the limit.
    size_t gap = address_of(ob.chunk_limit) % 8 == 1 ? 2 : 1;
    // With the limit at 1 mod 8, stopping one byte short would leave next_free aligned, hence the
    // gap of 2 there.
    obstack_blank(&ob, obstack_room(&ob) - gap);
    ASSERT_NE(address_of(ob.next_free) % 8, 0u);
    ASSERT_EQ(counter.requests.size(), 1u);
    // Rounding up would pass the limit, so finish clamps next_free to chunk_limit.
    obstack_finish(&ob);
    EXPECT_EQ(ob.next_free, ob.chunk_limit);
    EXPECT_EQ(obstack_room(&ob), 0u);
}

TEST_F(ObstackTest, GrowingByOneByteAcrossChunksKeepsTheObject)
{
    set_up(0);
    std::string expected;
    for (int i = 0; i < 20000; i++) {
        char c = static_cast<char>('a' + i % 26);
        obstack_1grow(&ob, c);
        expected += c;
    }
    // The zero byte ends the 20000 letters so the finished object compares as a C string.
    obstack_1grow(&ob, 0);
    char *text = static_cast<char *>(obstack_finish(&ob));
    EXPECT_EQ(text, expected);
    // Each chunk held nothing but the growing object, so only one is left.
    EXPECT_EQ(counter.live.size(), 1u);
    EXPECT_TRUE(obstack_owns(&ob, text));
}

// A new chunk is object size + need + alignment mask + object size / 8 + 100 bytes, but never less
// than the normal chunk size.
TEST_F(ObstackTest, NewChunkSizeFollowsTheGrowthRule)
{
    set_up(4064);
    obstack_blank(&ob, 10000);
    // From an empty object: 0 + 10000 + 7 + 0 + 100.
    EXPECT_EQ(counter.requests.back(), 10107u);
    ASSERT_EQ(obstack_object_size(&ob), 10000u);
    obstack_grow_chunk(&ob, 1);
    EXPECT_EQ(counter.requests.back(), 10000u + 1 + 7 + 1250 + 100);
    EXPECT_EQ(counter.requests.back(), 11358u);
    // A small need still gets a whole normal chunk.
    obstack_finish(&ob);
    // With the object empty after finish, the rule gives 0 + 1 + 7 + 0 + 100 = 108, raised to the
    // 4064-byte chunk size.
    obstack_grow_chunk(&ob, 1);
    EXPECT_EQ(counter.requests.back(), 4064u);
}

TEST_F(ObstackTest, AChunkHoldingOnlyTheMovedObjectIsFreed)
{
    set_up(0);
    void *first = ob.current_chunk;
    obstack_grow(&ob, "xy", 2);
    // The blank does not fit, so the object moves to a new chunk; the first chunk held only "xy",
    // so it is freed and the new chunk has no predecessor.
    obstack_blank(&ob, 5000);
    ASSERT_EQ(counter.freed.size(), 1u);
    EXPECT_EQ(counter.freed[0], first);
    EXPECT_EQ(ob.current_chunk->previous, nullptr);
    EXPECT_EQ(static_cast<char *>(obstack_base(&ob))[0], 'x');
    EXPECT_EQ(static_cast<char *>(obstack_base(&ob))[1], 'y');
}

TEST_F(ObstackTest, AChunkWithEarlierObjectsIsKept)
{
    set_up(0);
    void *first = ob.current_chunk;
    char *kept = static_cast<char *>(obstack_alloc(&ob, 8));
    // The 8-byte object finished before the move keeps the first chunk alive, linked as the new
    // chunk's previous.
    obstack_blank(&ob, 5000);
    EXPECT_TRUE(counter.freed.empty());
    EXPECT_EQ(static_cast<void *>(ob.current_chunk->previous), first);
    EXPECT_TRUE(obstack_owns(&ob, kept));
}

TEST_F(ObstackTest, AnEmptyFinishedObjectKeepsItsChunk)
{
    set_up(0);
    void *first = ob.current_chunk;
    char *base = ob.object_base;
    // An empty finish returns the current base and sets OBSTACK_MAYBE_EMPTY, which keeps this
    // chunk from being freed when the next object moves out; taking a new chunk clears the flag.
    void *empty = obstack_finish(&ob);
    EXPECT_EQ(empty, base);
    EXPECT_TRUE(ob.flags & OBSTACK_MAYBE_EMPTY);
    obstack_blank(&ob, 5000);
    EXPECT_TRUE(counter.freed.empty());
    EXPECT_EQ(static_cast<void *>(ob.current_chunk->previous), first);
    EXPECT_FALSE(ob.flags & OBSTACK_MAYBE_EMPTY);
    // The empty object can still be freed to.
    obstack_free(&ob, empty);
    EXPECT_EQ(static_cast<void *>(ob.current_chunk), first);
    EXPECT_EQ(ob.object_base, base);
}

TEST_F(ObstackTest, FreeWithinTheCurrentChunkRewindsOnly)
{
    set_up(0);
    char *a = static_cast<char *>(obstack_alloc(&ob, 16));
    obstack_alloc(&ob, 16);
    // Both pointers rewind to a and no chunk is freed, so the next allocation reuses a.
    obstack_free(&ob, a);
    EXPECT_EQ(ob.object_base, a);
    EXPECT_EQ(ob.next_free, a);
    EXPECT_TRUE(counter.freed.empty());
    EXPECT_EQ(obstack_alloc(&ob, 4), a);
}

TEST_F(ObstackTest, FreeToAnOlderChunkReleasesTheNewerOnes)
{
    set_up(0);
    std::vector<char *> firsts;
    std::vector<void *> chunks;
    // Objects of 3000 bytes in chunks of 4064: each starts a chunk of its own.
    for (int i = 0; i < 5; i++) {
        firsts.push_back(static_cast<char *>(obstack_alloc(&ob, 3000)));
        chunks.push_back(ob.current_chunk);
    }
    ASSERT_EQ(counter.live.size(), 5u);
    EXPECT_EQ(obstack_bytes_used(&ob), 5u * 4064);
    // Freeing to firsts[1] releases the three newer chunks, makes firsts[1] the base of the
    // current object and restores the limit from the chunk header.
    obstack_free(&ob, firsts[1]);
    EXPECT_EQ(counter.live.size(), 2u);
    EXPECT_EQ(static_cast<void *>(ob.current_chunk), chunks[1]);
    EXPECT_EQ(ob.object_base, firsts[1]);
    EXPECT_EQ(ob.chunk_limit, ob.current_chunk->limit);
    EXPECT_TRUE(ob.flags & OBSTACK_MAYBE_EMPTY);
    EXPECT_TRUE(obstack_owns(&ob, firsts[0]));
    EXPECT_FALSE(obstack_owns(&ob, firsts[3]));

    obstack_free(&ob, nullptr);
    EXPECT_TRUE(counter.live.empty());
    EXPECT_EQ(obstack_bytes_used(&ob), 0u);
}

TEST_F(ObstackTest, OwnsOnlyAddressesInsideItsChunks)
{
    set_up(0);
    char *object = static_cast<char *>(obstack_alloc(&ob, 10));
    int outside = 0;
    EXPECT_EQ(obstack_owns(&ob, object), 1);
    // chunk_limit itself counts as owned, while the chunk's own address and addresses outside
    // every chunk do not.
    EXPECT_EQ(obstack_owns(&ob, ob.chunk_limit), 1);
    EXPECT_EQ(obstack_owns(&ob, ob.current_chunk), 0);
    EXPECT_EQ(obstack_owns(&ob, &outside), 0);
}

TEST(ObstackDeath, FreeingToAForeignAddressAborts)
{
    EXPECT_EXIT(
        {
            orv::obstack ob{};
            obstack_setup(&ob, 0, 0, std::malloc, std::free);
            int foreign = 0;
            obstack_free(&ob, &foreign);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST(ObstackDeath, AFailedChunkAllocationReportsMemoryExhausted)
{
    // A failed request at setup exits with status 1 and exactly "memory exhausted" on stderr; the
    // second case fails only on the 100000-byte blank once the first chunk exists.
    EXPECT_EXIT(
        {
            chunk_counter counter;
            counter.fail = true;
            orv::obstack ob{};
            obstack_setup_with_arg(&ob, 0, 0, counted_alloc, counted_free, &counter);
        },
        ::testing::ExitedWithCode(1), "^memory exhausted\n$");
    EXPECT_EXIT(
        {
            chunk_counter counter;
            orv::obstack ob{};
            obstack_setup_with_arg(&ob, 0, 0, counted_alloc, counted_free, &counter);
            obstack_1grow(&ob, 'x');
            counter.fail = true;
            obstack_blank(&ob, 100000);
        },
        ::testing::ExitedWithCode(1), "^memory exhausted\n$");
}

TEST(ObstackDeath, AnOverflowingSizeIsAFailedAllocation)
{
    // Object size plus SIZE_MAX wraps, which must reach the failure handler without a chunk
    // request; had the handler returned, exit code 2 or 3 would fail the test.
    EXPECT_EXIT(
        {
            chunk_counter counter;
            orv::obstack ob{};
            obstack_setup_with_arg(&ob, 0, 0, counted_alloc, counted_free, &counter);
            obstack_1grow(&ob, 'x');
            obstack_grow_chunk(&ob, SIZE_MAX);
            // Never reached: no chunk may be requested for an overflowing size.
            std::exit(counter.requests.size() == 1 ? 2 : 3);
        },
        ::testing::ExitedWithCode(1), "memory exhausted");
}

TEST(ObstackDeath, TheFailureHandlerCanBeReplaced)
{
    // EXPECT_EXIT runs the statement in a child process, so replacing the global handler here
    // leaves the other tests unaffected.
    EXPECT_EXIT(
        {
            obstack_failure_handler = [] {
                std::fputs("custom handler\n", stderr);
                std::exit(7);
            };
            chunk_counter counter;
            counter.fail = true;
            orv::obstack ob{};
            obstack_setup_with_arg(&ob, 0, 0, counted_alloc, counted_free, &counter);
        },
        ::testing::ExitedWithCode(7), "custom handler");
}
