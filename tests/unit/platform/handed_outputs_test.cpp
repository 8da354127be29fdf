// The outputs a parent hands to its programs: which names find them, when a
// name reads them, and that a variable naming another file finds nothing.
#include "platform/handed_outputs.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orv;

class HandedOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = scratch_.path();
        ASSERT_EQ(mkdir((root_ + "/dir").c_str(), 0755), 0);
        fd_ = open((root_ + "/dir/.new").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd_, 0);
    }

    void TearDown() override
    {
        moxit_hand_outputs(nullptr, 0);
        close(fd_);
    }

    orv::test::scratch_dir scratch_{"orv-handed-"};
    std::string root_;
    int fd_ = -1;
};

TEST_F(HandedOutputs, TheSameFileUnderAnotherSpellingFindsIt)
{
    std::string name = root_ + "/dir/out.o";
    moxit_handed_output output = {name.c_str(), fd_, false};
    ASSERT_TRUE(moxit_hand_outputs(&output, 1));
    ASSERT_EQ(mkdir((root_ + "/other").c_str(), 0755), 0);
    struct {
        std::string name;
        bool found;
    } cases[] = {
        {name, true},
        {root_ + "/dir/./out.o", true},
        {root_ + "/other/../dir/out.o", true},
        {root_ + "/none/../dir/out.o", false},  // the folder does not resolve
        {root_ + "/out.o", false},
        {root_ + "/dir/out.s", false},
        {root_ + "/dir/", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moxit_handed_descriptor(c.name.c_str()), c.found ? fd_ : -1);
    }
}

// A name reads the handed file only once an earlier program wrote it; until
// then it reads the file the name leads to.
TEST_F(HandedOutputs, ANameReadsOnlyAWrittenFile)
{
    std::string name = root_ + "/dir/out.i";
    ASSERT_TRUE(moxit_mark_unwritten(fd_));
    moxit_handed_output output = {name.c_str(), fd_, false};
    ASSERT_TRUE(moxit_hand_outputs(&output, 1));
    EXPECT_EQ(moxit_handed_input(name.c_str()), -1);
    output.written = true;
    ASSERT_TRUE(moxit_hand_outputs(&output, 1));
    EXPECT_FALSE(moxit_handed_written(fd_));
    EXPECT_EQ(moxit_handed_input(name.c_str()), -1);
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    ASSERT_EQ(pwrite(fd_, "x", 1, 0), 1);
    EXPECT_TRUE(moxit_handed_written(fd_));
    EXPECT_EQ(moxit_handed_input(name.c_str()), fd_);
    int reader = moxit_read_handed(fd_);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    close(reader);
}

// An inherited variable whose descriptor is now another file, or no file,
// finds nothing.
TEST_F(HandedOutputs, AVariableNamingAnotherFileFindsNothing)
{
    std::string name = root_ + "/dir/out.o";
    moxit_handed_output output = {name.c_str(), fd_, true};
    ASSERT_TRUE(moxit_hand_outputs(&output, 1));
    int other = open((root_ + "/another").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(dup2(other, fd_), fd_);
    EXPECT_EQ(moxit_handed_descriptor(name.c_str()), -1);
    close(other);
    close(fd_);
    EXPECT_EQ(moxit_handed_descriptor(name.c_str()), -1);
    fd_ = open("/dev/null", O_RDONLY);
}

}  // namespace
