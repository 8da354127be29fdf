#include "platform/file_guard.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

// The guard of this process: its child in a process group of its own; 0
// when there is none.
pid_t guard_of_this_process()
{
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent *entry = readdir(processes)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t end = text.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(end + 1));
        std::string state;
        long parent = 0, group = 0;
        fields >> state >> parent >> group;
        if (parent == getpid() && group == std::atol(entry->d_name))
            found = pid_t(group);
    }
    closedir(processes);
    return found;
}

// Runs BODY in a child that keeps a guard (started at once, or with
// DEFERRED once BODY has run) and then dies by SIGKILL, as a process that
// runs no handler dies, and collects it. BODY's failure ends the child with
// status 2 instead.
template <class Body>
void die_after(Body body, bool deferred = false)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        moxit_enable_file_guard();
        if (!deferred)
            moxit_start_file_guard(ORV_FILE_GUARD_PROGRAM);
        if (!body())
            _exit(2);
        if (deferred)
            moxit_start_file_guard(ORV_FILE_GUARD_PROGRAM);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Makes NAME exclusively and guards it right after, as a caller that can
// make no unnamed file does; false when it cannot.
bool make_named(const std::string &name)
{
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    moxit_guard_file(name.c_str(), fd);
    return true;
}

bool make_guarded(const std::string &name)
{
    return moxit_make_guarded_file(name.c_str(), 0600) >= 0;
}

class FileGuardTest : public ::testing::Test {
protected:
    orv::test::scratch_dir scratch_{"orv-guard-"};
    std::string made_ = scratch_.path() + "/made";
    std::string found_ = scratch_.path() + "/found";
};

// What the process made goes after its death, also when it died right after
// making it: made unnamed and linked, made at its name, or made before the
// guard started.
TEST_F(FileGuardTest, MadeFileGoesAfterADeathWithoutAWord)
{
    const std::string named = scratch_.path() + "/named";
    die_after([&] { return make_guarded(made_) && make_named(named); });
    EXPECT_TRUE(goes(made_));
    EXPECT_TRUE(goes(named));

    die_after([&] { return make_guarded(made_) && make_named(named); }, true);
    EXPECT_TRUE(goes(made_));
    EXPECT_TRUE(goes(named));
}

// A file that was there before is not the process's: the guarded make fails
// as an exclusive one does, and the file stays.
TEST_F(FileGuardTest, FileFoundAtTheNameStays)
{
    ASSERT_TRUE(make_named(found_));
    die_after([&] {
        if (make_guarded(found_) || errno != EEXIST)
            return false;
        // A file made afterwards shows when the guard has done its work.
        return make_guarded(made_);
    });
    ASSERT_TRUE(goes(made_));
    EXPECT_TRUE(exists(found_));
}

// Only the file the process made there goes: a file or a folder that took
// its place stays, and so does a file let go or one made before the guard
// was released.
TEST_F(FileGuardTest, OnlyWhatIsStillGuardedAndTheSameFileGoes)
{
    auto make_unguarded = [](const std::string &name) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && close(fd) == 0;
    };
    const std::string replaced = scratch_.path() + "/replaced";
    const std::string moved = scratch_.path() + "/moved";
    const std::string folder = scratch_.path() + "/folder";
    const std::string kept = scratch_.path() + "/kept";
    die_after([&] {
        // The first file lives on under another name, so that the new one
        // cannot take its inode number.
        return make_guarded(replaced) && rename(replaced.c_str(), moved.c_str()) == 0 &&
               make_unguarded(replaced) && make_guarded(folder) && unlink(folder.c_str()) == 0 &&
               mkdir(folder.c_str(), 0700) == 0 && make_guarded(kept) &&
               (moxit_unguard_file(kept.c_str()), make_guarded(made_));
    });
    ASSERT_TRUE(goes(made_));
    EXPECT_TRUE(exists(replaced));
    EXPECT_TRUE(exists(moved));
    EXPECT_TRUE(exists(folder));
    EXPECT_TRUE(exists(kept));

    die_after([&] {
        bool made = make_guarded(made_);
        moxit_release_file_guard();
        return made;
    });
    EXPECT_TRUE(exists(made_));
}

// A file of another user at the name stays, though it is the file made.
TEST_F(FileGuardTest, AnotherUsersFileStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const std::string given = scratch_.path() + "/given";
    die_after([&] {
        int fd = moxit_make_guarded_file(given.c_str(), 0600);
        return fd >= 0 && fchown(fd, 65534, 65534) == 0 && make_guarded(made_);
    });
    ASSERT_TRUE(goes(made_));
    EXPECT_TRUE(exists(given));
}

// A stopped guard does not hold the release more than a few seconds; once
// continued it ends, removing nothing.
TEST_F(FileGuardTest, StoppedGuardHoldsNoRelease)
{
    die_after([&] {
        pid_t guard;
        if (!make_guarded(made_) || (guard = guard_of_this_process()) == 0 ||
            kill(guard, SIGSTOP) != 0)
            return false;
        auto start = std::chrono::steady_clock::now();
        moxit_release_file_guard();
        auto held = std::chrono::steady_clock::now() - start;
        kill(guard, SIGCONT);
        int status;
        for (int i = 0; i < 1000 && waitpid(guard, &status, WNOHANG) == 0; i++)
            usleep(10000);
        return held < std::chrono::seconds(6) && kill(guard, 0) != 0;
    });
    EXPECT_TRUE(exists(made_));
}

// The guard holds nothing of the memory of the process that starts it.
TEST_F(FileGuardTest, GuardHoldsLittleMemory)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    die_after([&] {
        const size_t size = size_t(64) << 20;
        char *grown = static_cast<char *>(std::malloc(size));
        if (grown == nullptr)
            return false;
        std::memset(grown, 1, size);
        pid_t guard;
        if (!make_guarded(made_) || (guard = guard_of_this_process()) == 0)
            return false;
        std::ifstream status("/proc/" + std::to_string(guard) + "/status");
        std::string line;
        long kilobytes = -1;
        while (std::getline(status, line))
            if (line.compare(0, 6, "VmRSS:") == 0)
                kilobytes = std::atol(line.c_str() + 6);
        std::free(grown);
        return write(report[1], &kilobytes, sizeof kilobytes) == sizeof kilobytes;
    });
    long kilobytes = -1;
    ASSERT_EQ(read(report[0], &kilobytes, sizeof kilobytes), ssize_t(sizeof kilobytes));
    close(report[0]);
    close(report[1]);
    EXPECT_GE(kilobytes, 0);
    EXPECT_LT(kilobytes, 4096);
}

// Started without its socket (by hand), the guard ends at once.
TEST(FileGuardProgram, EndsWithoutItsSocket)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        execl(ORV_FILE_GUARD_PROGRAM, ORV_FILE_GUARD_PROGRAM, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
