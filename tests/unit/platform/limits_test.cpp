#include "platform/limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>

namespace {

using namespace orv;

std::uint32_t expected_value(rlim_t host)
{
    return host == RLIM_INFINITY || host >= 0x7FFFFFFF ? 0x7FFFFFFF
                                                       : static_cast<std::uint32_t>(host);
}

TEST(Limits, GetReportsHostValues)
{
    const struct {
        int moxit;
        __rlimit_resource host;
    } resources[] = {{3, RLIMIT_STACK}, {4, RLIMIT_CORE}};
    for (const auto &r : resources) {
        rlimit host;
        ASSERT_EQ(getrlimit(r.host, &host), 0);
        moxit_rlimit limit;
        ASSERT_EQ(moxit_getrlimit(r.moxit, &limit), 0);
        EXPECT_EQ(limit.rlim_cur, expected_value(host.rlim_cur));
        EXPECT_EQ(limit.rlim_max, expected_value(host.rlim_max));
    }
    moxit_rlimit limit;
    errno = 0;
    EXPECT_EQ(moxit_getrlimit(5, &limit), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Limits, ValuesFollowTheHost)
{
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    moxit_rlimit limit;
    rlimit changed = {0, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &changed), 0);
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 0u);
    if (saved.rlim_max == RLIM_INFINITY) {
        EXPECT_EQ(limit.rlim_max, MOXIT_RLIM_INFINITY);
        const rlim_t values[] = {4096, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, RLIM_INFINITY};
        const std::uint32_t expected[] = {4096, 0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
        for (int i = 0; i < 5; i++) {
            changed.rlim_cur = values[i];
            ASSERT_EQ(setrlimit(RLIMIT_CORE, &changed), 0);
            ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &limit), 0);
            EXPECT_EQ(limit.rlim_cur, expected[i]);
        }
    }
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &saved), 0);
}

TEST(Limits, SetNeverSucceeds)
{
    moxit_rlimit limit;
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &limit), 0);
    moxit_rlimit raised = {limit.rlim_max, limit.rlim_max};
    errno = 0;
    EXPECT_EQ(moxit_setrlimit(MOXIT_RLIMIT_CORE, &raised), -1);
    EXPECT_EQ(errno, EPERM);
    moxit_rlimit same = limit;
    errno = 0;
    EXPECT_EQ(moxit_setrlimit(MOXIT_RLIMIT_STACK, &same), -1);
    EXPECT_EQ(errno, EPERM);
    moxit_rlimit inverted = {2000, 1000};
    errno = 0;
    EXPECT_EQ(moxit_setrlimit(MOXIT_RLIMIT_STACK, &inverted), -1);
    EXPECT_EQ(errno, EINVAL);
    // The host's limit is unchanged.
    moxit_rlimit after;
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &after), 0);
    EXPECT_EQ(after.rlim_cur, limit.rlim_cur);
}

}  // namespace
