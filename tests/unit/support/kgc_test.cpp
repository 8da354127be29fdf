/*
 * Verifies that the kgc allocation calls hand back ordinary heap blocks: bytes survive a resize,
 * cleared allocations read as zero, and rounding and the grow and trim hints run harmlessly, while
 * a finaliser makes either allocator exit with code 4 and an internal-error message naming the
 * function.
 */
#include "support/kgc.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orv;

TEST(Kgc, AllocationsAreOrdinaryBlocks)
{
    char *p = static_cast<char *>(kgc_internal_alloc(10, nullptr, 5, 2));
    std::memcpy(p, "abcdefghi", 10);
    p = static_cast<char *>(kgc_resize(p, 1000));
    EXPECT_STREQ(p, "abcdefghi");
    kgc_release(p);

    unsigned char *z = static_cast<unsigned char *>(kgc_internal_cleared_alloc(64, nullptr, 8, 8));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(z[i], 0);
    kgc_release(z);

    EXPECT_EQ(kgc_round_request(13), 13u);
    kgc_grow_hint();
    kgc_trim_hint();
}

TEST(KgcDeath, FinalisersAreNotSupported)
{
    auto finaliser = [](void *) {};
    EXPECT_EXIT(kgc_internal_alloc(8, finaliser, 8, 1), ::testing::ExitedWithCode(4),
                "internal compiler error: in kgc_internal_alloc, at ");
    EXPECT_EXIT(kgc_internal_cleared_alloc(8, finaliser, 8, 1), ::testing::ExitedWithCode(4),
                "internal compiler error: in kgc_internal_cleared_alloc, at ");
}
