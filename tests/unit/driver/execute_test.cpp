// Running stage commands: program look-up, the -v and -### echo, status
// decoding, the refusal of pipes, wrappers, and the hand-off to crash
// reproduction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/execute.h"
#include "driver/known_directories.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/temp_files.h"
#include "options/option_apply.h"
#include "quoted_word.h"
#include "scratch_dir.h"
#include "shell_word.h"
#include "support/argv.h"

namespace orv {
namespace {

// Directory that SetUp puts first on the exec search path. The tests that name ckernplus find the
// program here, so echoed and wrapped commands show this directory followed by the program name.
const std::string stage_libexec = std::string(ORV_BINARY_DIR) + "/stage/libexec/orv/moxit/10/";

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing log fails the comparison instead of stopping the test.
std::string read_file(const std::string &name)
{
    std::ifstream stream(name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// True when stat succeeds, whatever kind of file the name is. Used to see whether a command ran
// (its marker file) or whether an undo or a cleanup removed an output.
bool exists(const std::string &name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

// Fixture for execute and its helpers. The tests change process-wide option values and the
// driver's lists of temporary and failure files, so TearDown puts each one back before the next
// test.
class Execute : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        root_ = scratch_.path();
        // Puts the stage directory first on the exec search path, so a bare program name such as
        // ckernplus resolves to it. TearDown clears the path again.
        insert_prefix(run_.installation, &run_.installation.exec_search_path, stage_libexec.c_str(),
                      nullptr, 1, 0, 0);
        // An ORV_STAGE_* variable left in the environment, or by a test that failed before
        // unsetting it, would change how the stage program behaves, so each test starts with all
        // of them unset.
        for (const char *name : {"ORV_STAGE_EXIT", "ORV_STAGE_SIGNAL", "ORV_STAGE_ICE",
                                 "ORV_STAGE_LOG", "ORV_STAGE_COUNTER"})
            unsetenv(name);
    }

    void TearDown() override
    {
        clear_search_path(&run_.installation.exec_search_path);
        forget_searchable_directories(run_.installation);
        // Both file lists are emptied so that no name noted by one test is removed or restored
        // during a later one.
        clear_failure_files();
        remove_temporary_files();
        active_option_values.x_v = 0;
        active_option_values.x_wrapper = nullptr;
        active_option_values.x_freport_bug = 0;
        active_option_values.x_time = 0;
        run_.command_line.echo_only_count = 0;
        run_.command_line.help_requested = 0;
        run_.compilation.commands_run_count = 0;
        run_.compilation.broken_pipe_count = 0;
        // Goes back to 1, the value ExitCodesFailTheCommandAndRaiseTheHighestStatus expects after
        // a successful command. Without this, a 3 left by another test would carry over.
        run_.compilation.highest_status = 1;
        run_.interpreter.input_name = nullptr;
        vec_free(command_);
    }

    // Replaces the command with WORDS. The vector stores the pointers only, so each word must
    // outlive the call to execute; tests pass literals or strings that live to the end of the
    // test.
    void set_command(std::initializer_list<const char *> words)
    {
        vec_truncate(command_, 0);
        for (const char *word : words)
            vec_push(command_, word);
    }

    // Copies the command's words and skips null entries, so that the terminator execute leaves at
    // the end does not appear in comparisons. WrapperRunsInFrontOfTheFullName sees length 3 for
    // two words.
    std::vector<std::string> command_words() const
    {
        std::vector<std::string> words;
        for (const char *word : *command_)
            if (word != nullptr)
                words.push_back(word);
        return words;
    }

    // Runs "sh -c SCRIPT" through execute.
    int run_shell(const char *script)
    {
        set_command({"sh", "-c", script});
        return execute(run_, command_);
    }

    // Owned by the fixture and freed in TearDown. It holds borrowed pointers only.
    vec<const char *> *command_ = nullptr;
    run_state run_;
    orv::test::scratch_dir scratch_{"orv-execute-"};
    std::string root_;
};

// Each run adds one to commands_run_count. A zero exit returns 0 and any other returns -1. A
// failing exit lifts highest_status to its code when larger: exit 3 takes it from 1 to 3, and the
// later exit 2 leaves it at 3.
TEST_F(Execute, ExitCodesFailTheCommandAndRaiseTheHighestStatus)
{
    struct {
        const char *script;
        int result;
        int highest;
    } cases[] = {
        {"exit 0", 0, 1},
        {"exit 1", -1, 1},
        {"exit 3", -1, 3},
        {"exit 2", -1, 3},  // run_.compilation.highest_status only grows
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run_shell(c.script), c.result);
        EXPECT_EQ(run_.compilation.highest_status, c.highest);
        EXPECT_EQ(run_.compilation.commands_run_count, ++run);
    }
    // None of these exits is a broken pipe, so that counter stays at zero.
    EXPECT_EQ(run_.compilation.broken_pipe_count, 0);
}

TEST_F(Execute, BrokenPipeSignalIsOnlyCounted)
{
    // A command ended by SIGPIPE fails the call with -1 but does not end the run, unlike the
    // signals in StageSignalsThatEndTheRun. It leaves highest_status at its starting 1; only
    // broken_pipe_count records it.
    EXPECT_EQ(run_shell("kill -PIPE $$"), -1);
    EXPECT_EQ(run_.compilation.broken_pipe_count, 1);
    EXPECT_EQ(run_.compilation.highest_status, 1);
}

// The text a command writes to its "-o" output, in place as a shell does.
const char kWriteOutput[] = "printf new > \"$2\"";

std::string text_of(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command writes its output itself. A failed run removes a name it
// changed (a lone file, a new name), gives a file with a second name its old
// text back, and keeps a file it did not change.
TEST_F(Execute, FailedCommandsUndoOnlyWhatTheyChanged)
{
    struct {
        const char *name;
        const char *old_text;  // null: no file
        bool second_link;
        const char *script;
        int status;
        const char *expected;  // null: no file
    } cases[] = {
        {"new.o", nullptr, false, kWriteOutput, 0, "new"},
        {"lone.o", "old", false, kWriteOutput, 0, "new"},
        {"linked.o", "old", true, kWriteOutput, 0, "new"},
        {"failed-new.o", nullptr, false, "printf new > \"$2\"; exit 1", -1, nullptr},
        {"failed-lone.o", "old", false, "printf new > \"$2\"; exit 1", -1, nullptr},
        {"failed-linked.o", "old", true, "printf new > \"$2\"; exit 1", -1, "old"},
        {"failed-untouched.o", "old", false, "exit 1", -1, "old"},
    };
    // Each case writes the old text if any, gives it a second name with link if asked, and
    // registers the output as a temporary file. It then runs a script that sees the output path as
    // $2: after "sh -c SCRIPT", $0 is sh, $1 is -o and $2 is the path.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = root_ + "/" + c.name;
        if (c.old_text != nullptr)
            std::ofstream(output) << c.old_text;
        if (c.second_link)
            ASSERT_EQ(link(output.c_str(), (output + ".bak").c_str()), 0);
        // Registering the output before the run is what lets remove_failure_files act on it
        // afterwards.
        note_temporary_file(output.c_str(), 0, 1);
        set_command({"sh", "-c", c.script, "sh", "-o", output.c_str()});
        EXPECT_EQ(execute(run_, command_), c.status);
        // Only a failed run has its outputs undone. clear_failure_files then empties the list
        // whatever the status, so the next case starts with none.
        if (c.status != 0)
            remove_failure_files();
        clear_failure_files();
        // "(none)" stands for an absent file, so one expectation covers both removed and present
        // outputs. Trace of failed-linked.o: "old" is written, .bak is linked to it, the script
        // writes "new" through the shared file and exits 1, and the undo gives both names "old"
        // again.
        EXPECT_EQ(exists(output) ? text_of(output) : "(none)", c.expected ? c.expected : "(none)");
        if (c.second_link)
            EXPECT_EQ(text_of(output + ".bak"), c.expected);
    }
}

TEST_F(Execute, InterruptedStageIsFatalAndGivesALinkedOutputItsOldText)
{
    std::string output = root_ + "/x.o";
    std::ofstream(output) << "old";
    ASSERT_EQ(link(output.c_str(), (output + ".bak").c_str()), 0);
    std::string script = std::string(kWriteOutput) + "; kill -INT $$";
    // EXPECT_EXIT runs the block in a child process. The undo done by the driver in that child
    // changes the files on disk, which the parent reads afterwards. The script writes new text and
    // interrupts its own shell; the driver ends with status 1 after restoring the old text.
    EXPECT_EXIT(
        {
            note_temporary_file(output.c_str(), 0, 1);
            set_command({"sh", "-c", script.c_str(), "sh", "-o", output.c_str()});
            execute(run_, command_);
        },
        testing::ExitedWithCode(1),
        "^orv\\+\\+: fatal error: Interrupt signal terminated program sh\n"
        "compilation terminated.\n$");
    EXPECT_EQ(text_of(output), "old");
    EXPECT_EQ(text_of(output + ".bak"), "old");
}

TEST_F(Execute, StageSignalsThatEndTheRun)
{
    struct {
        const char *script;
        int status;
        const char *message;
    } cases[] = {
        {"kill -TERM $$", 1,
         "fatal error: Software termination signal signal terminated program sh"},
        {"kill -QUIT $$", 1, "fatal error: Quit signal terminated program sh"},
        {"kill -KILL $$", 1, "fatal error: Kill signal terminated program sh"},
        {"kill -SEGV $$", 4,
         "internal compiler error: Segmentation violation signal terminated program sh"},
        {"kill -ABRT $$", 4,
         "internal compiler error: Abort termination signal terminated "
         "program sh"},
    };
    // Signals fall into two groups. TERM, QUIT and KILL end the driver with status 1 and a fatal
    // error; SEGV and ABRT end it with status 4 and an internal compiler error. Each case runs in
    // its own child, so one exit does not end the loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EXIT(run_shell(c.script), testing::ExitedWithCode(c.status), c.message);
    }
}

TEST_F(Execute, StageProgramIsFoundOnTheExecSearchPath)
{
    std::string log = root_ + "/log";
    setenv("ORV_STAGE_LOG", log.c_str(), 1);
    set_command({"ckernplus", "--version"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute(run_, command_), 0);
    // The captured output is thrown away; only the log and the command words are checked.
    testing::internal::GetCapturedStdout();
    unsetenv("ORV_STAGE_LOG");
    // The program ran as its full name; the buffer holds the text again.
    EXPECT_EQ(read_file(log).rfind("ckernplus --version ##", 0), 0u) << read_file(log);
    // After the run, the command again holds the name as written, not the full path used to start
    // it.
    EXPECT_EQ(command_words(), (std::vector<std::string>{"ckernplus", "--version"}));
}

TEST_F(Execute, StageExitStatusOfTheStandIn)
{
    setenv("ORV_STAGE_EXIT", "ckernplus:3", 1);
    set_command({"ckernplus", "--version"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // An exit code of 3 from the stage program fails the call and becomes highest_status, the same
    // as for a shell command.
    EXPECT_EQ(execute(run_, command_), -1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run_.compilation.highest_status, 3);
}

TEST_F(Execute, StandInKilledBySignal)
{
    std::string source = root_ + "/x.cpp";
    std::ofstream(source) << "int x;\n";
    std::string output = root_ + "/x.s";
    setenv("ORV_STAGE_SIGNAL", "ckernplus:INT", 1);
    set_command({"ckernplus", source.c_str(), "-quiet", "-o", output.c_str()});
    // Killed by SIGINT, the stage program ends the driver with status 1, like the interrupted
    // shell in InterruptedStageIsFatalAndGivesALinkedOutputItsOldText.
    EXPECT_EXIT(execute(run_, command_), testing::ExitedWithCode(1),
                "Interrupt signal terminated program ckernplus\n");
}

TEST_F(Execute, ProgramThatCannotBeStartedIsFatal)
{
    set_command({"orv-no-such-program", "-x"});
    // A name found nowhere is fatal. The message names the spawn call, the error text and the
    // errno's symbolic name.
    EXPECT_EXIT(execute(run_, command_), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: cannot execute 'orv-no-such-program': spawnvp: No "
                "such file or directory \\(ENOENT\\)\n");
}

// The message names the program as the spec wrote it, not the full name
// that the exec search path found.
TEST_F(Execute, FoundProgramThatCannotBeStartedIsNamedAsWritten)
{
    std::string program = root_ + "/orv-not-a-program";
    std::ofstream(program) << "not a program\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    std::string directory = root_ + "/";
    // Adds the scratch directory to the exec search path, so the bare name resolves to the file
    // written above. Because that file is found, the start goes through spawnv with the full name,
    // and the message still shows the name as written.
    insert_prefix(run_.installation, &run_.installation.exec_search_path, directory.c_str(),
                  nullptr, 0, 0, 0);
    set_command({"orv-not-a-program"});
    EXPECT_EXIT(execute(run_, command_), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: cannot execute 'orv-not-a-program': spawnv: ");
}

TEST_F(Execute, PipeBetweenCommandsIsRefused)
{
    set_command({"sh", "-c", "exit 0", "|", "sh", "-c", "exit 0"});
    // A "|" word joins two commands. execute refuses such a chain as fatal instead of running
    // either command.
    EXPECT_EXIT(execute(run_, command_), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: '-pipe' not supported\n");
}

TEST_F(Execute, VerboseEchoesUnquotedAndRuns)
{
    active_option_values.x_v = 1;
    std::string marker = root_ + "/ran";
    std::string script = "touch " + orv::test::shell_word(marker);
    set_command({"sh", "-c", script.c_str(), "", "a b"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(execute(run_, command_), 0);
    // Each word follows a blank, so the line starts with one. With -v alone, the script and "a b"
    // appear without quotes and the empty word shows as "". The marker proves the command still
    // ran.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " sh -c " + script + " \"\" a b\n");
    EXPECT_TRUE(exists(marker));
}

TEST_F(Execute, EchoOnlyQuotesAndRunsNothing)
{
    active_option_values.x_v = 1;
    run_.command_line.echo_only_count = 1;
    run_.command_line.help_requested = 1;
    std::string marker = root_ + "/ran";
    std::string script = "touch " + orv::test::shell_word(marker);
    // With echo_only_count set, the command is only shown. Words with characters outside the plain
    // set are double-quoted, with backslash, quote and $ escaped: say "$HOME\n" becomes "say
    // \"\$HOME\\n\"", while plain-1_2./x stays bare.
    set_command({"sh", "-c", script.c_str(), "", "plain-1_2./x", "say \"$HOME\\n\""});
    testing::internal::CaptureStderr();
    EXPECT_EQ(execute(run_, command_), 0);
    // The output begins with a newline here, where help_requested is set;
    // EchoShowsTheFullNameFound, without it, has none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n sh -c \"" + script + "\" \"\" plain-1_2./x \"say \\\"\\$HOME\\\\n\\\"\"\n");
    EXPECT_FALSE(exists(marker));
    // The echoed command still counts as run, though the missing marker shows nothing was started.
    EXPECT_EQ(run_.compilation.commands_run_count, 1);
}

TEST_F(Execute, EchoShowsTheFullNameFound)
{
    active_option_values.x_v = 1;
    run_.command_line.echo_only_count = 1;
    set_command({"ckernplus", "-quiet"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(execute(run_, command_), 0);
    // Echo shows the full path found on the exec search path, quoted by the same rule, which
    // leaves letters, digits and _-./ bare.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              " " + orv::test::quoted_word(stage_libexec + "ckernplus", "_-./") + " -quiet\n");
}

TEST_F(Execute, WrapperRunsInFrontOfTheFullName)
{
    active_option_values.x_wrapper = "echo,--marker";
    set_command({"ckernplus", "-quiet"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute(run_, command_), 0);
    // The wrapper text splits at commas into words placed before the command, so echo runs and
    // prints --marker, the full path of ckernplus and its argument.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--marker " + stage_libexec + "ckernplus -quiet\n");
    EXPECT_EQ(command_words(), (std::vector<std::string>{"ckernplus", "-quiet"}));
    // Afterwards the command holds its written words again, with a null terminator at the end.
    EXPECT_EQ(vec_length(command_), 3u);  // and the null terminator
}

// A command longer than the host lets a program's arguments be (60,000
// words of 40 bytes: 2.4 MB) runs with its words after the program, and
// after a wrapper's words and the stage program's name, in a response file
// of the run that splits into the same words again. Only echoed, it makes
// no file.
TEST_F(Execute, CommandPastTheHostLimitGoesThroughAResponseFile)
{
    std::vector<std::string> words;
    for (int i = 0; i < 60000; i++)
        words.push_back("-DLONG_COMMAND_" + std::to_string(100000 + i) + "=a_value_of_its_own");
    words.push_back("with blank 'quoted'");
    // Builds PROGRAM followed by every word. The pointers stay valid because words lives to the
    // end of the test.
    auto set_long_command = [&](const char *program) {
        set_command({program});
        for (const std::string &word : words)
            vec_push(command_, word.c_str());
    };
    // Splits a response file's text as argv_from_string does and returns the words, releasing the
    // split array.
    auto words_of = [](const std::string &response_file) {
        char **split = argv_from_string(read_file(response_file).c_str());
        std::vector<std::string> result(split, split + argv_length(split));
        argv_release(split);
        return result;
    };

    set_long_command("echo");
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute(run_, command_), 0);
    std::string echoed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(echoed.substr(0, 1), "@");
    // echo prints its only argument, the response file name after "@". substr(1, size - 2) drops
    // the "@" and the trailing newline.
    std::string response_file = echoed.substr(1, echoed.size() - 2);
    EXPECT_EQ(words_of(response_file), words);
    // The caller's command again holds the program, all 60,001 words and the terminator, so the
    // response file did not replace the words in the vector.
    EXPECT_EQ(vec_length(command_), words.size() + 2);
    EXPECT_EQ((*command_)[1], words[0]);

    active_option_values.x_wrapper = "echo,--marker";
    set_long_command("ckernplus");
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute(run_, command_), 0);
    echoed = testing::internal::GetCapturedStdout();
    // With a wrapper, the wrapper's words and the stage program's full name stay on the command
    // line, and only the words after them go into the file.
    std::string prefix = "--marker " + stage_libexec + "ckernplus @";
    ASSERT_EQ(echoed.substr(0, prefix.size()), prefix);
    std::string wrapped_file = echoed.substr(prefix.size(), echoed.size() - prefix.size() - 1);
    EXPECT_EQ(words_of(wrapped_file), words);
    EXPECT_EQ(std::string((*command_)[0]), "ckernplus");

    // Both response files were noted as temporary files of the run, so removing those files
    // deletes them.
    remove_temporary_files();
    EXPECT_FALSE(exists(response_file));
    EXPECT_FALSE(exists(wrapped_file));

    active_option_values.x_wrapper = nullptr;
    active_option_values.x_v = 1;
    run_.command_line.echo_only_count = 1;
    set_long_command("echo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(execute(run_, command_), 0);
    // In echo-only mode the words are shown one by one. words[59999] contains "=", which is
    // outside the plain set, so it is quoted, and a blank follows it because the quoted last word
    // comes next.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" \"" + words[59999] + "\" "),
              std::string::npos);
    // No response file was made in echo-only mode, so the always-delete list stays empty.
    EXPECT_EQ(always_delete_list.load(), nullptr);
}

TEST_F(Execute, InsertWrapperSplitsAtCommas)
{
    struct {
        const char *wrapper;
        std::vector<std::string> words;
    } cases[] = {
        {"dbg,--args", {"dbg", "--args", "prog", "-c"}},
        {"dbg,,--args", {"dbg", "--args", "prog", "-c"}},
        {",dbg", {"dbg", "prog", "-c"}},
        {"dbg,", {"dbg", "", "prog", "-c"}},
        {"dbg", {"dbg", "prog", "-c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wrapper);
        set_command({"prog", "-c"});
        // Empty pieces at the start or between commas are dropped, but a trailing comma leaves one
        // empty word. The vector gets no null terminator here: its length equals the word count.
        char *copy = insert_wrapper(command_, c.wrapper);
        EXPECT_EQ(command_words(), c.words);
        std::free(copy);
        EXPECT_EQ(vec_length(command_), c.words.size());
    }
}

TEST_F(Execute, ZeroTimesPrintNothing)
{
    active_option_values.x_time = 1;
    std::string report = root_ + "/times";
    run_.command_line.time_report_file = std::fopen(report.c_str(), "a");
    testing::internal::CaptureStderr();
    // With -time on and a report file open, a stage whose measured times come out zero prints
    // nothing to stderr and adds nothing to the file.
    EXPECT_EQ(run_shell("exit 0"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::fclose(run_.command_line.time_report_file);
    run_.command_line.time_report_file = nullptr;
    EXPECT_EQ(read_file(report), "");
}

TEST_F(Execute, TimesAreReportedWhenNonZero)
{
    std::string report = root_ + "/times";
    std::FILE *stream = std::fopen(report.c_str(), "a");
    const char *argv[] = {"/bin/ckernplus", "-o", "a b.s", "x$\"\\", nullptr};
    pex_time_record times = {1, 250000, 0, 500000};
    testing::internal::CaptureStderr();
    // The record {1, 250000, 0, 500000} gives 1 + 250000/1000000 = 1.25 s and 0 + 500000/1000000 =
    // 0.50 s. stderr shows both with two decimals after the program name. The file shows 0.5
    // without the trailing zero, then the program without its directory and the remaining words
    // quoted as -### quotes them.
    report_stage_times("ckernplus", argv, times, true, stream);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "# ckernplus 1.25 0.50\n");
    std::fclose(stream);
    EXPECT_EQ(read_file(report), "1.25 0.5 ckernplus -o \"a b.s\" \"x\\$\\\"\\\\\"\n");
}

TEST_F(Execute, InternalErrorOfCompilerProperIsReproducedUnderReportBug)
{
    std::string source = root_ + "/x.cpp";
    std::ofstream(source) << "int x;\n";
    run_.interpreter.input_name = source.c_str();
    active_option_values.x_freport_bug = 1;
    setenv("ORV_STAGE_ICE", "ckernplus:1", 1);
    setenv("ORV_STAGE_COUNTER", (root_ + "/counter").c_str(), 1);
    std::string output = root_ + "/x.s";
    set_command({"ckernplus", source.c_str(), "-quiet", "-o", output.c_str()});
    testing::internal::CaptureStderr();
    // With -freport-bug on, the stage program reports an internal error. The expected text is the
    // one given when a second run does not end in the same failure, and highest_status becomes 4,
    // as for SEGV and ABRT.
    EXPECT_EQ(execute(run_, command_), -1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("The bug is not reproducible, so it is likely a hardware or OS "
                          "problem.\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(run_.compilation.highest_status, 4);
}

TEST_F(Execute, InternalErrorWithoutReportBugIsNotRerun)
{
    std::string source = root_ + "/x.cpp";
    std::ofstream(source) << "int x;\n";
    run_.interpreter.input_name = source.c_str();
    setenv("ORV_STAGE_ICE", "ckernplus", 1);
    std::string output = root_ + "/x.s";
    set_command({"ckernplus", source.c_str(), "-quiet", "-o", output.c_str()});
    testing::internal::CaptureStderr();
    // Without -freport-bug the internal error is only reported: the output has no text about
    // reproducing the failure and none about preprocessed source.
    EXPECT_EQ(execute(run_, command_), -1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("reproducible"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Preprocessed"), std::string::npos) << errors;
}

}  // namespace
}  // namespace orv
