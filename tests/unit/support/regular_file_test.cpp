/*
 * Tests remove_regular_file against a scratch directory. It deletes plain files and symbolic links
 * that point at plain files, and returns 0 when the name does not exist. It leaves directories,
 * FIFOs and links to FIFOs in place, still returning 0.
 */
#include "support/regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"

using namespace orv;

namespace {

// Writes one short line so the name exists as a nonempty regular file; a failed ASSERT here
// returns from this helper, not from the calling test.
void make_file(const std::string &name)
{
    std::FILE *file = std::fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("text\n", file);
    std::fclose(file);
}

bool exists(const std::string &name)
{
    struct stat status;
    // lstat rather than stat, so a symbolic link counts as existing in its own right, whatever its
    // target is.
    return lstat(name.c_str(), &status) == 0;
}

TEST(RemoveRegularFile, DeletesARegularFile)
{
    orv::test::scratch_dir dir("regular_file_test");
    make_file(dir.file("out"));
    EXPECT_EQ(remove_regular_file(dir.file("out").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("out")));
}

TEST(RemoveRegularFile, NothingToDeleteIsNoFailure)
{
    orv::test::scratch_dir dir("regular_file_test");
    EXPECT_EQ(remove_regular_file(dir.file("missing").c_str()), 0);
}

TEST(RemoveRegularFile, LeavesEverythingButRegularFiles)
{
    orv::test::scratch_dir dir("regular_file_test");
    ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // The target is relative, so it resolves inside the scratch directory to the FIFO made just
    // above.
    ASSERT_EQ(symlink("pipe", dir.file("pipe-link").c_str()), 0);
    for (const char *name : {"directory", "pipe", "pipe-link"}) {
        EXPECT_EQ(remove_regular_file(dir.file(name).c_str()), 0) << name;
        EXPECT_TRUE(exists(dir.file(name))) << name;
    }
}

TEST(RemoveRegularFile, RemovesALinkToARegularFileButNotTheFile)
{
    orv::test::scratch_dir dir("regular_file_test");
    make_file(dir.file("target"));
    ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
    // Unlike pipe-link above, a link whose target is a regular file is removed, while the target
    // itself stays.
    EXPECT_EQ(remove_regular_file(dir.file("link").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("link")));
    EXPECT_TRUE(exists(dir.file("target")));
}

}  // namespace
