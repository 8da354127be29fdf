/*
 * Checks the growable vector. Its header holds the count, the allocation and an embedded-storage
 * flag, and lies just before the elements. A null pointer is an empty vector. Operations update
 * the caller's pointer, since growth may move the block and freeing sets it to null. Misuse ends
 * the process with status 4.
 */
#include "support/vec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace orv;

// A first allocation takes at least 4. Below 16 the size doubles (15 to 30), and from 16 it grows
// by half (16 to 24, 1000 to 1500). A larger desired size is taken as it is (16 to 100, 0 to 9).
TEST(CalculateAllocation, FollowsTheGrowthRule)
{
    struct {
        uint32_t allocated, desired, expected;
    } cases[] = {{0, 1, 4},    {0, 9, 9},      {4, 5, 8},    {15, 16, 30},
                 {16, 17, 24}, {16, 100, 100}, {24, 25, 36}, {1000, 1001, 1500}};
    for (const auto &c : cases)
        EXPECT_EQ(calculate_allocation_1(c.allocated, c.desired), c.expected)
            << c.allocated << ", " << c.desired;
}

// The desired size must exceed the current allocation, so 5 for 5 fails the assertion with status
// 4.
TEST(CalculateAllocationDeath, RequiresRoomToGrow)
{
    EXPECT_EXIT(calculate_allocation_1(5, 5), ::testing::ExitedWithCode(4),
                "in calculate_allocation_1, at ");
}

TEST(Vec, HeaderPrecedesTheElements)
{
    // The header is 8 bytes for int. For a 16-byte-aligned type the header size is a multiple of
    // 16, so the elements after it stay aligned.
    EXPECT_EQ(sizeof(vec<int>), 8u);
    struct alignas(16) wide {
        char bytes[16];
    };
    EXPECT_EQ(sizeof(vec<wide>) % 16, 0u);
    vec<int> *v = nullptr;
    vec_push(v, 7);
    EXPECT_EQ(reinterpret_cast<char *>(v->address()), reinterpret_cast<char *>(v) + 8);
    vec_free(v);
    EXPECT_EQ(v, nullptr);
}

TEST(Vec, PushGrowsFromNullByTheRule)
{
    vec<int> *v = nullptr;
    EXPECT_EQ(vec_length(v), 0u);
    EXPECT_TRUE(vec_is_empty(v));
    std::vector<uint32_t> allocations;
    for (int i = 0; i < 40; i++) {
        vec_push(v, i * 3);
        if (allocations.empty() || allocations.back() != v->allocated)
            allocations.push_back(v->allocated);
    }
    // The 5th push outgrows 4 and doubles to 8, and the 9th gives 16. The 17th grows by half to
    // 24, the 25th to 36 and the 37th to 54.
    EXPECT_EQ(allocations, (std::vector<uint32_t>{4, 8, 16, 24, 36, 54}));
    ASSERT_EQ(vec_length(v), 40u);
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ((*v)[i], int(i * 3));
    EXPECT_EQ(vec_last(v), 117);
    EXPECT_EQ(vec_pop(v), 117);
    EXPECT_EQ(vec_length(v), 39u);
    int sum = 0;
    for (int x : *v)
        sum += x;
    // After 117 is popped, the sum is 3 times 0 through 38, which is 2223.
    EXPECT_EQ(sum, 3 * 38 * 39 / 2);
    vec_free(v);
}

TEST(Vec, ReservationsExactAndByTheRule)
{
    vec<int> *v = nullptr;
    vec_reserve(v, 2);
    EXPECT_EQ(v->allocated, 4u);  // a first allocation takes at least 4
    EXPECT_EQ(v->count, 0u);
    vec_free(v);
    vec_reserve_exact(v, 2);
    EXPECT_EQ(v->allocated, 2u);
    vec_reserve(v, 2);  // 0 + 2 fit already
    EXPECT_EQ(v->allocated, 2u);
    vec_grow(v, 2);
    vec_reserve(v, 1);
    EXPECT_EQ(v->allocated, 4u);  // 2 doubles
    vec_reserve_exact(v, 10);
    // An exact reservation adds to the count: 2 + 10 = 12, leaving room for 10 more but not 11.
    EXPECT_EQ(v->allocated, 12u);
    EXPECT_TRUE(vec_space(v, 10));
    EXPECT_FALSE(vec_space(v, 11));
    vec_free(v);
    EXPECT_TRUE(vec_space(v, 0));
    EXPECT_FALSE(vec_space(v, 1));
}

TEST(Vec, GrowClearedZeroesOnlyTheNewElements)
{
    vec<uint64_t> *v = nullptr;
    vec_push(v, uint64_t{5});
    // The argument is the new length, not the number added: from 1 element the vector reaches 9.
    vec_grow_cleared(v, 9);
    ASSERT_EQ(vec_length(v), 9u);
    EXPECT_EQ((*v)[0], 5u);
    for (uint32_t i = 1; i < 9; i++)
        EXPECT_EQ((*v)[i], 0u);
    vec_truncate(v, 1);
    EXPECT_EQ(vec_length(v), 1u);
    vec_free(v);
}

TEST(Vec, InsertAndRemove)
{
    vec<int> *v = nullptr;
    vec_insert(v, 0, 2);
    vec_insert(v, 0, 0);
    vec_insert(v, 1, 1);
    vec_insert(v, 3, 3);
    ASSERT_EQ(std::vector<int>(v->begin(), v->end()), (std::vector<int>{0, 1, 2, 3}));
    vec_ordered_remove(v, 1);
    EXPECT_EQ(std::vector<int>(v->begin(), v->end()), (std::vector<int>{0, 2, 3}));
    vec_unordered_remove(v, 0);
    // The last element fills the hole, so removing index 0 from {0, 2, 3} gives {3, 2}.
    EXPECT_EQ(std::vector<int>(v->begin(), v->end()), (std::vector<int>{3, 2}));
    vec_sort(v, [](const void *a, const void *b) {
        return *static_cast<const int *>(a) - *static_cast<const int *>(b);
    });
    EXPECT_EQ(std::vector<int>(v->begin(), v->end()), (std::vector<int>{2, 3}));
    vec_free(v);
}

TEST(Vec, EmbeddedStorageMovesToTheHeapWhenFull)
{
    struct owner {
        vec<int> header;
        int storage[3];
    } o;
    vec<int> *v = &o.header;
    vec_embedded_init(v, 3);
    for (int i = 0; i < 3; i++)
        vec_push(v, i);
    EXPECT_EQ(v, &o.header);
    EXPECT_EQ(o.storage[2], 2);
    vec_push(v, 3);
    // The fourth push does not fit, so the vector moves to a new heap block that holds all four
    // elements.
    ASSERT_NE(v, &o.header);
    EXPECT_EQ(v->uses_embedded_storage, 0u);
    EXPECT_EQ(v->allocated, 4u);  // max (4, count + 1)
    EXPECT_EQ(std::vector<int>(v->begin(), v->end()), (std::vector<int>{0, 1, 2, 3}));
    // The embedded vector itself is untouched.
    EXPECT_EQ(o.header.count, 3u);
    EXPECT_EQ(o.header.uses_embedded_storage, 1u);
    vec_free(v);

    // Freeing a vector in embedded storage releases nothing.
    vec<int> *e = &o.header;
    vec_free(e);
    EXPECT_EQ(e, nullptr);
}

TEST(VecDeath, OutOfRangeAccessIsAFatalAssertion)
{
    // Indexing past the count and popping an empty vector are both checked.
    EXPECT_EXIT(
        {
            vec<int> *v = nullptr;
            vec_push(v, 1);
            (*v)[1] = 0;
        },
        ::testing::ExitedWithCode(4), "internal compiler error");
    EXPECT_EXIT(
        {
            vec<int> *v = nullptr;
            vec_pop(v);
        },
        ::testing::ExitedWithCode(4), "internal compiler error");
}
