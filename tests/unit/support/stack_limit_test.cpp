#include "support/stack_limit.h"

#include <gtest/gtest.h>

using namespace orv;

TEST(StackLimit, WhatToAskFor)
{
    const uint32_t inf = MOXIT_RLIM_INFINITY;
    const uint32_t want = 64u << 20;
    const struct {
        uint32_t cur, max;
        bool asks;
        uint32_t new_cur;
    } cases[] = {
        {8u << 20, inf, true, want},             // raised to the preferred size
        {8u << 20, 32u << 20, true, 32u << 20},  // capped at the hard limit
        {inf, inf, false, 0},                    // already unlimited
        {128u << 20, inf, false, 0},             // already above the request
        {want, inf, false, 0},                   // exactly the request
        {8u << 20, 8u << 20, false, 0},          // hard limit leaves no room
        {8u << 20, 4u << 20, false, 0},          // hard limit below current
    };
    for (const auto &c : cases) {
        const moxit_rlimit current = {c.cur, c.max};
        moxit_rlimit wanted = {1, 1};
        EXPECT_EQ(stack_limit_wanted(&current, want, &wanted), c.asks) << c.cur << " " << c.max;
        if (c.asks) {
            EXPECT_EQ(wanted.rlim_cur, c.new_cur);
            EXPECT_EQ(wanted.rlim_max, c.max);
        }
    }
}

// The platform never lets the limit be set: raising leaves it as it was.
TEST(StackLimit, RaisingLeavesTheLimitAsThePlatformKeepsIt)
{
    moxit_rlimit before, after;
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_STACK, &before), 0);
    raise_stack_limit(64u << 20);
    raise_stack_limit(1);
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_STACK, &after), 0);
    EXPECT_EQ(before.rlim_cur, after.rlim_cur);
    EXPECT_EQ(before.rlim_max, after.rlim_max);
}
