/*
 * Checks that moxit_strerror joins the description to the symbolic errno name in parentheses, and
 * gives null for a negative number or one far beyond any known error.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace orv;

TEST(Errors, DescriptionAndSymbolicName)
{
    EXPECT_STREQ(moxit_strerror(ENOENT), "No such file or directory (ENOENT)");
    EXPECT_STREQ(moxit_strerror(EACCES), "Permission denied (EACCES)");
    EXPECT_STREQ(moxit_strerror(ENAMETOOLONG), "File name too long (ENAMETOOLONG)");
    EXPECT_EQ(moxit_strerror(-1), nullptr);
    EXPECT_EQ(moxit_strerror(100000), nullptr);
}

}  // namespace
