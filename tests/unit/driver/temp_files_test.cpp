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
#include "placed_file.h"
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

    // Makes NAME as a stage puts an output in place, telling the run so.
    std::string make_placed(const std::string &name)
    {
        std::string path = root_ + "/" + name;
        test::write_placed(path, "x");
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

TEST_F(TempFiles, FailureFilesAreDeletedButStayListed)
{
    std::string temporary = make_file("x.s");
    note_temporary_file((root_ + "/x.o").c_str(), 0, 1);
    note_temporary_file(temporary.c_str(), 1, 0);
    std::string output = make_placed("x.o");
    remove_failure_files();
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(exists(temporary));
    EXPECT_EQ(list_length(failure_delete_list), 1);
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

// A recorded file that was there stays when the failed commands wrote it in
// place: the file found at the name is the user's, whose old text an in-place
// write keeps. A new file that a stage told it renamed onto the name goes,
// unless another name also holds it; one that another run put there, before
// or after the stage's, stays.
TEST_F(TempFiles, OnlyAFileTheStageToldItPlacedGoes)
{
    std::string in_place = make_file("in-place.o");
    std::string replaced = make_file("replaced.o");
    std::string linked = make_file("linked.o");
    std::string theirs = root_ + "/theirs.o", then_theirs = root_ + "/then-theirs.o";
    for (const std::string *name : {&in_place, &replaced, &linked, &theirs, &then_theirs})
        note_temporary_file(name->c_str(), 0, 1);
    std::ofstream(in_place, std::ios::app) << "more";
    std::string complete = make_placed(".replaced.o.tmp");
    ASSERT_EQ(rename(complete.c_str(), replaced.c_str()), 0);
    // The rename changed the file's status: what the stage tells is the file
    // as it stands in place.
    test::tell_placed(replaced);
    make_placed("linked.o.new");
    ASSERT_EQ(rename((linked + ".new").c_str(), linked.c_str()), 0);
    ASSERT_EQ(link(linked.c_str(), (root_ + "/other.o").c_str()), 0);
    test::tell_placed(linked);
    make_file("theirs.o");
    make_placed("then-theirs.o");
    std::string other_run = make_file(".then-theirs.o.other");
    ASSERT_EQ(rename(other_run.c_str(), then_theirs.c_str()), 0);
    remove_failure_files();
    EXPECT_TRUE(exists(in_place));
    EXPECT_FALSE(exists(replaced));
    EXPECT_TRUE(exists(linked));
    EXPECT_TRUE(exists(theirs));
    EXPECT_TRUE(exists(then_theirs));
}

// What the stages told of one input's outputs is forgotten with its list.
TEST_F(TempFiles, ClearingFailureFilesForgetsWhatWasTold)
{
    std::string output = root_ + "/again.o";
    note_temporary_file(output.c_str(), 0, 1);
    make_placed("again.o");
    clear_failure_files();
    note_temporary_file(output.c_str(), 0, 1);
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
    make_placed("both.o");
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

TEST_F(TempFiles, FatalSignalDeletesBothListsAndEndsByTheSignal)
{
    std::string temporary = make_file("t.s");
    std::string output = root_ + "/out.o";
    std::string unrelated = make_file("keep.c");
    EXPECT_EXIT(
        {
            note_temporary_file(temporary.c_str(), 1, 0);
            note_temporary_file(output.c_str(), 0, 1);
            make_placed("out.o");
            std::signal(SIGTERM, on_fatal_signal);
            kill(getpid(), SIGTERM);
            std::exit(0);  // not reached
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(exists(temporary));
    EXPECT_FALSE(exists(output));
    EXPECT_TRUE(exists(unrelated));
}

// A signal after a stage renamed its output onto an older file: the output
// goes, as any output of an unfinished run does.
TEST_F(TempFiles, FatalSignalDeletesAnOutputReplacedWhole)
{
    std::string output = make_file("out.i");
    EXPECT_EXIT(
        {
            note_temporary_file(output.c_str(), 0, 1);
            std::string complete = make_file(".out.i.tmp");
            rename(complete.c_str(), output.c_str());
            test::tell_placed(output);
            std::signal(SIGTERM, on_fatal_signal);
            kill(getpid(), SIGTERM);
            std::exit(0);  // not reached
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(exists(output));
}

// A signal after a stage ended well, with no stage running: the output a
// spec's last command placed is complete and stays; one that more commands
// of the spec were still to change (a program before its post-link step)
// goes, until the spec has ended.
TEST_F(TempFiles, FatalSignalKeepsOnlyTheOutputOfAnEndedSpec)
{
    struct row {
        const char *name;
        bool final_stage;
        bool spec_ended;
        bool stays;
    };
    for (const row &r :
         {row{"last-command.o", true, false, true}, row{"before-post-link", false, false, false},
          row{"spec-ended", false, true, true}}) {
        SCOPED_TRACE(r.name);
        std::string output = root_ + "/" + r.name;
        EXPECT_EXIT(
            {
                note_temporary_file(output.c_str(), 0, 1);
                note_next_stages_final(r.final_stage);
                note_stage_start();
                make_placed(r.name);
                note_stage_completed();
                if (r.spec_ended)
                    note_spec_completed();
                std::signal(SIGTERM, on_fatal_signal);
                kill(getpid(), SIGTERM);
                std::exit(0);  // not reached
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(exists(output), r.stays);
    }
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

// The driver killed while a stage that has placed its output ends well on
// the signal it passes on: the output stays when that stage is its spec's
// last command, and goes when more commands were still to change it.
TEST_F(TempFiles, FatalSignalKeepsTheOutputOfARunningLastCommandOnly)
{
    for (bool final_stage : {true, false}) {
        SCOPED_TRACE(final_stage ? "last command" : "more commands follow");
        std::string output = root_ + (final_stage ? "/last.o" : "/prog");
        auto run_stage_and_get_killed = [&] {
            note_temporary_file(output.c_str(), 0, 1);
            make_placed(final_stage ? "last.o" : "prog");
            note_next_stages_final(final_stage);
            note_stage_start();
            std::signal(SIGTERM, on_fatal_signal);
            std::thread([] {
                usleep(200000);
                kill(getpid(), SIGTERM);
            }).detach();
            const char *argv[] = {"/bin/sh", "-c", "trap 'kill $!; exit 0' TERM; sleep 5 & wait",
                                  nullptr};
            moxit_spawnv(MOXIT_P_WAIT, argv[0], argv);
            std::exit(0);  // not reached
        };
        EXPECT_EXIT(run_stage_and_get_killed(), testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(exists(output), final_stage);
    }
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
