// The always-delete and delete-on-failure lists: recording, deletion at exit
// and on failure, and the fatal-signal handler.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "diagnostics/report.h"
#include "diagnostics_setup.h"
#include "driver/run_state.h"
#include "driver/temp_files.h"
#include "platform/spawn.h"
#include "scratch_dir.h"

namespace orv {
namespace {

int list_length(const temp_file_node *list)
{
    int n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}

bool exists(const std::string &name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        root_ = scratch_.path();
    }

    void TearDown() override
    {
        clear_failure_files();
        remove_temporary_files();
        verbose_flag = 0;
    }

    std::string make_file(const std::string &name)
    {
        std::string path = root_ + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    orv::test::scratch_dir scratch_{"orv-tempfiles-"};
    std::string root_;
};

TEST_F(TempFiles, RecordsEachNameOncePerListNewestFirst)
{
    const std::string a = root_ + "/dir/a.s", b = root_ + "/dir/b.o";
    // Equal to A as a file name: letter case and the separator do not count.
    std::string a_respelled = a;
    for (char &c : a_respelled)
        c = c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
    note_temporary_file(a.c_str(), 1, 0);
    note_temporary_file(b.c_str(), 1, 1);
    note_temporary_file(a_respelled.c_str(), 1, 0);
    note_temporary_file(b.c_str(), 0, 1);
    ASSERT_EQ(list_length(always_delete_list), 2);
    EXPECT_EQ(always_delete_list.load()->name, b);
    EXPECT_EQ(always_delete_list.load()->next->name, a);
    EXPECT_EQ(list_length(failure_delete_list), 1);
}

TEST_F(TempFiles, RecordedNameIsACopy)
{
    std::string name = root_ + "/copied-name";
    const std::string recorded = name;
    note_temporary_file(name.c_str(), 1, 0);
    name.back() = 'X';
    EXPECT_EQ(always_delete_list.load()->name, recorded);
}

TEST_F(TempFiles, RemoveTemporaryFilesDeletesRegularFilesAndEmptiesTheList)
{
    std::string file = make_file("t.s");
    std::string directory = root_ + "/sub";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    note_temporary_file(file.c_str(), 1, 0);
    note_temporary_file(directory.c_str(), 1, 0);
    note_temporary_file((root_ + "/never-made.o").c_str(), 1, 0);
    verbose_flag = 1;
    testing::internal::CaptureStderr();
    remove_temporary_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(directory));  // directories are never removed
    EXPECT_EQ(always_delete_list.load(), nullptr);
    remove_temporary_files();  // again at exit: nothing left to do
}

TEST_F(TempFiles, ForgottenTemporaryFileStays)
{
    std::string first = make_file("first.out"), middle = make_file("middle.out"),
                last = make_file("last.out");
    for (const std::string *name : {&first, &middle, &last})
        note_temporary_file(name->c_str(), 1, 0);
    forget_temporary_file(middle.c_str());
    forget_temporary_file(last.c_str());  // the head of the list
    forget_temporary_file((root_ + "/never-listed").c_str());
    EXPECT_EQ(list_length(always_delete_list), 1);
    remove_temporary_files();
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(exists(middle));
    EXPECT_TRUE(exists(last));
}

// An output that the failed commands never touched is an older file of the
// user's, or one the commands refused to replace: it stays.
TEST_F(TempFiles, FailureFilesLeftAsRecordedStay)
{
    std::string output = make_file("old.o");
    note_temporary_file(output.c_str(), 0, 1);
    remove_failure_files();
    EXPECT_TRUE(exists(output));
}

// A name the driver could not examine when it was listed (here a loop of
// symbolic links) counts as an existing file: what is there after a failure
// stays, even a file the commands made there.
TEST_F(TempFiles, FailureFileThatCouldNotBeExaminedStays)
{
    std::string output = root_ + "/loop.o";
    ASSERT_EQ(symlink("loop.o", output.c_str()), 0);
    note_temporary_file(output.c_str(), 0, 1);
    ASSERT_EQ(unlink(output.c_str()), 0);
    make_file("loop.o");
    remove_failure_files();
    EXPECT_TRUE(exists(output));
}

TEST_F(TempFiles, ClearingFailureFilesKeepsThem)
{
    std::string output = make_file("kept.o");
    note_temporary_file(output.c_str(), 0, 1);
    clear_failure_files();
    EXPECT_EQ(failure_delete_list.load(), nullptr);
    remove_failure_files();
    EXPECT_TRUE(exists(output));
}

TEST_F(TempFiles, FileOnBothListsIsDeletedByTheFirstAndSkippedByTheOther)
{
    std::string file = root_ + "/both.o";
    note_temporary_file(file.c_str(), 1, 1);
    make_file("both.o");
    verbose_flag = 1;
    testing::internal::CaptureStderr();
    remove_failure_files();
    remove_temporary_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(file));
}

TEST_F(TempFiles, AtexitHandlerDeletesOnlyTheAlwaysDeleteFiles)
{
    std::string temporary = make_file("t.s");
    std::string output = make_file("out.o");
    EXPECT_EXIT(
        {
            note_temporary_file(temporary.c_str(), 1, 0);
            note_temporary_file(output.c_str(), 0, 1);
            std::atexit(remove_temporary_files);
            std::exit(1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_FALSE(exists(temporary));
    EXPECT_TRUE(exists(output));
}

// A fatal signal removes the temporaries and the outputs the run made; an
// output that was there before and is unchanged stays.
TEST_F(TempFiles, FatalSignalDeletesTheTemporariesAndEndsByTheSignal)
{
    std::string temporary = make_file("t.s");
    std::string output = root_ + "/out.o";
    std::string kept = make_file("kept.o");
    std::string unrelated = make_file("keep.c");
    EXPECT_EXIT(
        {
            note_temporary_file(temporary.c_str(), 1, 0);
            note_temporary_file(output.c_str(), 0, 1);
            note_temporary_file(kept.c_str(), 0, 1);
            make_file("out.o");
            std::signal(SIGTERM, on_fatal_signal);
            kill(getpid(), SIGTERM);
            std::exit(0);  // not reached
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(exists(temporary));
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(unrelated));
}

TEST_F(TempFiles, MadeTemporaryFileIsListedAsAsked)
{
    char *name = make_temp_file(".s", 1, 0);
    EXPECT_TRUE(exists(name));
    ASSERT_NE(always_delete_list.load(), nullptr);
    EXPECT_STREQ(always_delete_list.load()->name, name);
    EXPECT_EQ(failure_delete_list.load(), nullptr);
    remove_temporary_files();
    EXPECT_FALSE(exists(name));
    std::free(name);
}

// The driver alone killed while a stage runs: the stage gets the signal too
// and has ended before the files are deleted, so it writes nothing after.
TEST_F(TempFiles, FatalSignalEndsTheRunningStageFirst)
{
    std::string late = root_ + "/late.s";
    std::string script = "sleep 1; echo late > " + late;
    auto run_stage_and_get_killed = [&] {
        note_temporary_file(late.c_str(), 1, 0);
        std::signal(SIGTERM, on_fatal_signal);
        std::thread([] {
            usleep(200000);
            kill(getpid(), SIGTERM);
        }).detach();
        const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        moxit_spawnv(MOXIT_P_WAIT, argv[0], argv);
        std::exit(0);  // not reached
    };
    EXPECT_EXIT(run_stage_and_get_killed(), testing::KilledBySignal(SIGTERM), "");
    usleep(1500000);
    EXPECT_FALSE(exists(late));
}

// Makes NAME immutable, so that not even the superuser can delete it; false
// when the file system has no such attribute or the caller may not set it.
bool make_immutable(const std::string &name, bool on)
{
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// After a fatal or an internal error the run ends from inside the report;
// a temporary file that cannot be deleted at exit is still reported once,
// under -v, and the run keeps its own status.
TEST_F(TempFiles, UndeletableFileAtExitAfterAnEndingErrorIsReportedOnce)
{
    std::string stuck = make_file("stuck.s");
    // The tests run as the superuser on a file system with the attribute.
    ASSERT_TRUE(make_immutable(stuck, true)) << "the file system cannot make a file immutable";
    std::string report = "orv\\+\\+: error: " + stuck + ": Operation not permitted \\(EPERM\\)\n$";
    EXPECT_EXIT(
        {
            note_temporary_file(stuck.c_str(), 1, 0);
            verbose_flag = 1;
            std::atexit(remove_temporary_files);
            fatal_error(UNKNOWN_LOCATION, "stage failed");
        },
        testing::ExitedWithCode(1),
        "^orv\\+\\+: fatal error: stage failed\ncompilation terminated\\.\n" + report);
    EXPECT_EXIT(
        {
            note_temporary_file(stuck.c_str(), 1, 0);
            verbose_flag = 1;
            std::atexit(remove_temporary_files);
            internal_error_no_backtrace("stage failed");
        },
        testing::ExitedWithCode(4),
        "^orv\\+\\+: internal compiler error: stage failed\n.* for instructions\\.\n" + report);
    make_immutable(stuck, false);
}

}  // namespace
}  // namespace orv
