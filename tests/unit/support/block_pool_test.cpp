/*
 * Tests check the pool of freed blocks that the obstack chunk callbacks pool_chunk_alloc and
 * pool_chunk_free share through global_block_pool. A chunk of exactly block_pool_block_size is
 * pushed onto a singly linked list whose link is stored in each block's first word, and a later
 * request for that size takes it back. Other sizes go to and from the C library. The fixture trims
 * the pool to zero before and after every test, so each count starts from an empty list.
 */
#include "support/block_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/obstack.h"

using namespace orv;

namespace {

// Follows the links stored in each block's first pointer-sized word until a null link; an empty
// pool gives 0.
size_t pooled_blocks(const block_pool &pool)
{
    size_t n = 0;
    for (void *block = pool.head; block != nullptr; block = *static_cast<void **>(block))
        n++;
    return n;
}

// A free block shaped like an obstack chunk of SIZE bytes.
void *fake_chunk(size_t size)
{
    void *block = std::malloc(size);
    // Only the limit field is set. pool_chunk_free takes no size, so the distance from the block's
    // start to limit is what lets it recognise a block-sized chunk.
    static_cast<obstack_chunk *>(block)->limit = static_cast<char *>(block) + size;
    return block;
}

class BlockPoolTest : public ::testing::Test {
protected:
    // Blocks left in the global pool by another test would otherwise skew every count below.
    void SetUp() override { global_block_pool_trim(0); }
    void TearDown() override
    {
        global_block_pool_trim(0);
        // trim(0) must free every pooled block, leaving the list empty.
        EXPECT_EQ(global_block_pool.head, nullptr);
    }
};

}  // namespace

TEST_F(BlockPoolTest, A64KiBChunkIsHandedOutAgain)
{
    orv::obstack ob{};
    // Asking for chunks of exactly the block size makes the first chunk a candidate for pooling.
    obstack_setup(&ob, block_pool_block_size, 0, pool_chunk_alloc, pool_chunk_free);
    void *chunk = ob.current_chunk;
    // Releasing down to null frees every chunk through pool_chunk_free, so the single chunk
    // becomes the list head.
    obstack_release_to(&ob, nullptr);
    EXPECT_EQ(global_block_pool.head, chunk);
    EXPECT_EQ(pooled_blocks(global_block_pool), 1u);

    obstack_setup(&ob, block_pool_block_size, 0, pool_chunk_alloc, pool_chunk_free);
    // The same address comes back: pool_chunk_alloc takes the head instead of calling malloc.
    EXPECT_EQ(static_cast<void *>(ob.current_chunk), chunk);
    EXPECT_EQ(global_block_pool.head, nullptr);
    obstack_release_to(&ob, nullptr);
}

TEST_F(BlockPoolTest, OtherSizesGoBackToTheLibrary)
{
    orv::obstack ob{};
    obstack_setup(&ob, 0, 0, pool_chunk_alloc, pool_chunk_free);
    // The chunk is larger than a block, so freeing it must not reach the pool.
    obstack_blank(&ob, 100000);  // a chunk larger than a block
    obstack_release_to(&ob, nullptr);
    EXPECT_EQ(global_block_pool.head, nullptr);

    // A pooled block is not used for other sizes.
    pool_chunk_free(fake_chunk(block_pool_block_size));
    // 4064 is not the block size, so the pooled block stays put and this memory comes from malloc,
    // which is why std::free is used on it.
    void *small = pool_chunk_alloc(4064);
    EXPECT_NE(small, global_block_pool.head);
    EXPECT_EQ(pooled_blocks(global_block_pool), 1u);
    std::free(small);
}

TEST_F(BlockPoolTest, TrimKeepsTheFirstBlocks)
{
    void *blocks[4];
    for (void *&block : blocks) {
        block = fake_chunk(block_pool_block_size);
        pool_chunk_free(block);
    }
    ASSERT_EQ(pooled_blocks(global_block_pool), 4u);
    // A limit above the current count (10 versus 4) removes nothing.
    global_block_pool_trim(10);
    EXPECT_EQ(pooled_blocks(global_block_pool), 4u);
    global_block_pool_trim(2);
    // Trimming to 2 keeps the head and its successor, blocks[3] and blocks[2], and frees blocks[1]
    // and blocks[0].
    ASSERT_EQ(pooled_blocks(global_block_pool), 2u);
    // The newest blocks are first in the list.
    EXPECT_EQ(global_block_pool.head, blocks[3]);
    EXPECT_EQ(*static_cast<void **>(blocks[3]), blocks[2]);
    EXPECT_EQ(*static_cast<void **>(blocks[2]), nullptr);
    global_block_pool_trim(0);
    EXPECT_EQ(pooled_blocks(global_block_pool), 0u);
}

TEST_F(BlockPoolTest, InitEmptiesTheListWithoutFreeing)
{
    // A local pool, not the global one, so the fixture's trims never touch these blocks.
    block_pool pool{};
    void *a = std::malloc(64), *b = std::malloc(64);
    *static_cast<void **>(b) = nullptr;
    *static_cast<void **>(a) = b;
    pool.head = a;
    // Init only resets head; the hand-linked blocks a and b are neither walked nor freed, so
    // freeing them below is the only free.
    block_pool_init(&pool);
    EXPECT_EQ(pool.head, nullptr);
    // Still ours to free: the pool did not free them.
    std::free(a);
    std::free(b);
}

TEST_F(BlockPoolTest, OptionObstackChunksCycleThroughThePool)
{
    orv::obstack ob{};
    obstack_setup(&ob, block_pool_block_size, 0, pool_chunk_alloc, pool_chunk_free);
    void *first = ob.current_chunk;
    // Two 40000-byte objects never share a chunk here, so the first goes into the initial chunk
    // and each of the next two needs a new one: 3 chunks.
    for (int i = 0; i < 3; i++)
        obstack_alloc(&ob, 40000);
    EXPECT_EQ(obstack_bytes_used(&ob), 3 * block_pool_block_size);
    obstack_free(&ob, nullptr);
    // obstack_free to null sends all 3 chunks to the pool.
    EXPECT_EQ(pooled_blocks(global_block_pool), 3u);
    obstack_setup(&ob, block_pool_block_size, 0, pool_chunk_alloc, pool_chunk_free);
    for (int i = 0; i < 3; i++)
        obstack_alloc(&ob, 40000);
    EXPECT_EQ(pooled_blocks(global_block_pool), 0u);
    // Three new chunks empty the pool, and the first chunk's old memory belongs to the obstack
    // again.
    EXPECT_TRUE(obstack_owns(&ob, static_cast<char *>(first) + 100));
    obstack_free(&ob, nullptr);
}
