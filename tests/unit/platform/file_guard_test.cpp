#include "platform/file_guard.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orv;

bool exists(const std::string &name)
{
    struct stat found;
    return lstat(name.c_str(), &found) == 0;
}

// Waits up to 10 seconds for NAME to go; true when it has.
bool goes(const std::string &name)
{
    for (int i = 0; i < 1000 && exists(name); ++i)
        usleep(10000);
    return !exists(name);
}

// Runs BODY in a child that then dies by SIGKILL, as a process that runs no
// handler dies, and collects it.
template <class Body>
void die_after(Body body)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        moxit_enable_file_guard();
        body();
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Makes NAME exclusively, as the guard's callers make their files; the
// descriptor, or -1.
int make(const std::string &name)
{
    return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
}

class FileGuardTest : public ::testing::Test {
protected:
    orv::test::scratch_dir scratch_{"orv-guard-"};
    std::string made_ = scratch_.path() + "/made";
    std::string found_ = scratch_.path() + "/found";
};

// What the process made goes after its death, also when it died right after
// making it, before it could tell anyone more.
TEST_F(FileGuardTest, MadeFileGoesAfterADeathWithoutAWord)
{
    die_after([&] {
        moxit_guard_new_file(made_.c_str());
        make(made_);
    });
    EXPECT_TRUE(goes(made_));
}

// A file that was there before the process tried the name is not its own:
// its exclusive make fails, and a death before it lets the name go leaves
// the file where it was.
TEST_F(FileGuardTest, FileFoundAtTheNameStays)
{
    ASSERT_GE(make(found_), 0);
    die_after([&] {
        moxit_guard_new_file(found_.c_str());
        if (make(found_) >= 0 || errno != EEXIST)
            _exit(2);
        // A file made afterwards shows when the guard has done its work.
        moxit_guard_new_file(made_.c_str());
        make(made_);
    });
    ASSERT_TRUE(goes(made_));
    EXPECT_TRUE(exists(found_));
}

// Only a regular file goes: what took the place of the process's file is
// not its to remove. Nothing goes once the guard is released or the name let
// go.
TEST_F(FileGuardTest, OnlyWhatIsStillGuardedAndRegularGoes)
{
    std::string folder = scratch_.path() + "/folder";
    std::string kept = scratch_.path() + "/kept";
    die_after([&] {
        moxit_guard_new_file(folder.c_str());
        mkdir(folder.c_str(), 0700);
        moxit_guard_new_file(kept.c_str());
        make(kept);
        moxit_unguard_file(kept.c_str());
        moxit_guard_new_file(made_.c_str());
        make(made_);
    });
    ASSERT_TRUE(goes(made_));
    EXPECT_TRUE(exists(folder));
    EXPECT_TRUE(exists(kept));
    rmdir(folder.c_str());

    die_after([&] {
        moxit_guard_new_file(made_.c_str());
        make(made_);
        moxit_release_file_guard();
    });
    EXPECT_TRUE(exists(made_));
}

}  // namespace
