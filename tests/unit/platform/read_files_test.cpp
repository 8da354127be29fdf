#include "platform/read_files.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace orv;

TEST(ReadFiles, RecordsEachIdentityOnceAndForgetsThemAll)
{
    moxit_forget_read_files();
    EXPECT_FALSE(moxit_is_read_file(1, 1));
    // Enough identities to grow the table several times, each noted twice;
    // the same inode on another device is another file.
    for (int round = 0; round < 2; round++)
        for (std::uint64_t inode = 1; inode <= 5000; inode++)
            moxit_note_read_identity(inode % 3, inode * 7919);
    for (std::uint64_t inode = 1; inode <= 5000; inode++) {
        EXPECT_TRUE(moxit_is_read_file(inode % 3, inode * 7919));
        EXPECT_FALSE(moxit_is_read_file(inode % 3 + 1, inode * 7919));
        EXPECT_FALSE(moxit_is_read_file(inode % 3, inode * 7919 + 1));
    }
    moxit_forget_read_files();
    EXPECT_FALSE(moxit_is_read_file(1, 7919));
}

}  // namespace
