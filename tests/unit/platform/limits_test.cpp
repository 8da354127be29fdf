/*
 * Checks that moxit_getrlimit reports the host's stack and core limits, with values capped at
 * 0x7FFFFFFF, that moxit_setrlimit never succeeds, and that moxit_arguments_fit accepts exactly
 * the commands the host can start. ValuesFollowTheHost changes the host core limit and puts the
 * saved one back at the end, so later tests start from the original limit.
 */
#include "platform/limits.h"
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace orv;

std::uint32_t expected_value(rlim_t host)
{
    // For example, a host value of 4096 gives 4096, and 0x80000000 or RLIM_INFINITY gives
    // 0x7FFFFFFF.
    return host == RLIM_INFINITY || host >= 0x7FFFFFFF ? 0x7FFFFFFF
                                                       : static_cast<std::uint32_t>(host);
}

TEST(Limits, GetReportsHostValues)
{
    // The pairs map resources 3 and 4 to the host's; 5 has no pair and must fail with EINVAL.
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
    // Only the soft limit is lowered, and the hard limit is kept, so the call works without
    // privilege.
    rlimit changed = {0, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &changed), 0);
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 0u);
    // Soft values above the hard limit would be refused, so the sweep up to RLIM_INFINITY runs
    // only when the hard limit is infinite.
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
    // A soft limit above the hard one is EINVAL rather than EPERM.
    moxit_rlimit inverted = {2000, 1000};
    errno = 0;
    EXPECT_EQ(moxit_setrlimit(MOXIT_RLIMIT_STACK, &inverted), -1);
    EXPECT_EQ(errno, EINVAL);
    // The host's limit is unchanged.
    moxit_rlimit after;
    ASSERT_EQ(moxit_getrlimit(MOXIT_RLIMIT_CORE, &after), 0);
    EXPECT_EQ(after.rlim_cur, limit.rlim_cur);
}

// A command fits when the host can start it: the most words of 1 KiB that
// fit still start a program; one word longer than the host takes, or more
// than the host's argument space in all (never more than 6 MiB), does not
// fit.
TEST(Limits, ArgumentsFitWhereTheHostStartsTheProgram)
{
    std::string kib(1023, 'a');
    std::vector<const char *> argv = {"/bin/true", nullptr};
    EXPECT_TRUE(moxit_arguments_fit(argv.data()));
    std::string longest(moxit_environment_string_limit() - 1, 'b');
    argv = {"/bin/true", longest.c_str(), nullptr};
    EXPECT_TRUE(moxit_arguments_fit(argv.data()));
    longest += 'b';
    argv = {"/bin/true", longest.c_str(), nullptr};
    EXPECT_FALSE(moxit_arguments_fit(argv.data()));

    argv = {"/bin/true"};
    // Each round adds one word and tests it, then drops the terminator. At the break, the last
    // element is the word that no longer fit.
    for (;;) {
        argv.push_back(kib.c_str());
        argv.push_back(nullptr);
        bool fits = moxit_arguments_fit(argv.data());
        argv.pop_back();
        if (!fits)
            break;
    }
    EXPECT_LE(argv.size(), size_t(6 << 10));
    // Overwriting that word leaves the longest list that fits, which the host must still start.
    argv.back() = nullptr;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, "/bin/true", argv.data()), 0);
}

}  // namespace
