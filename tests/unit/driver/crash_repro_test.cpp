// Crash reproduction: the reruns of a compiler proper that ended with an
// internal error, the comparison of their outputs and the stored report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <setjmp.h>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/crash_repro.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/temp_files.h"
#include "quoted_word.h"
#include "returning_output.h"
#include "scratch_dir.h"
#include "support/held_blocks.h"
#include "support/tempfile.h"

namespace orv {
namespace {

// Full path of a built ckernplus under the build tree. The tests run this program for real, and
// each run adds one line to the log named by ORV_STAGE_LOG.
const std::string ckernplus = std::string(ORV_BINARY_DIR) + "/stage/libexec/orv/moxit/10/ckernplus";

// Reads the whole file into one string. A file that cannot be opened gives an empty string.
std::string read_file(const std::string &name)
{
    std::ifstream stream(name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Returns one string per line, without the newline. A missing log gives no lines, which is how the
// tests check that nothing ran.
std::vector<std::string> read_lines(const std::string &name)
{
    std::vector<std::string> lines;
    std::ifstream stream(name);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Skips every name starting with '.'. That drops "." and "..", so an empty temporary directory
// gives an empty vector.
std::vector<std::string> directory_entries(const std::string &name)
{
    std::vector<std::string> entries;
    DIR *directory = opendir(name.c_str());
    for (dirent *entry; (entry = readdir(directory)) != nullptr;)
        if (entry->d_name[0] != '.')
            entries.push_back(entry->d_name);
    closedir(directory);
    return entries;
}

// WORD as the stand-ins' log writes it.
std::string logged(const std::string &word)
{
    return orv::test::quoted_word(word, "_./,:=+@%-");
}

class CrashRepro : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        // Each test gets its own TMPDIR inside the scratch directory. Only files made during this
        // test can then show up in directory_entries.
        root_ = scratch_.path();
        temp_dir_ = root_ + "/tmp";
        ASSERT_EQ(mkdir(temp_dir_.c_str(), 0700), 0);
        setenv("TMPDIR", temp_dir_.c_str(), 1);
        std::free(cached_temp_directory);  // chosen again under the new TMPDIR
        cached_temp_directory = nullptr;
        log_ = root_ + "/log";
        setenv("ORV_STAGE_LOG", log_.c_str(), 1);
        // Clearing these keeps an earlier test's failure settings from reaching the programs this
        // test starts.
        for (const char *name : {"ORV_STAGE_ICE", "ORV_STAGE_ICE_VARY", "ORV_STAGE_COUNTER"})
            unsetenv(name);
        source_ = root_ + "/x.cpp";
        // A one-line source keeps the preprocessed text short enough for the report's tail to be
        // compared exactly.
        std::ofstream(source_) << "int x;\n";
        output_ = root_ + "/x.s";
        // input_ points into source_, which lives as long as the fixture. It is set back to
        // nullptr in TearDown.
        input_ = source_.c_str();
    }

    void TearDown() override
    {
        // A run that ends as it should drops every block it held.
        EXPECT_EQ(held_mark(held_), 0u);
        // The mark is checked before the blocks are released, because the release would reset it.
        release_held_blocks(&held_);
        input_ = nullptr;
        unsetenv("ORV_STAGE_LOG");
    }

    std::string make_file(const std::string &name, const std::string &text)
    {
        std::string path = root_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // Runs reproduce_internal_error on the words; returns its standard error.
    std::string reproduce(std::initializer_list<const char *> words)
    {
        // reproduce_internal_error takes a null-terminated vector, so a nullptr is added after the
        // words.
        std::vector<const char *> argv(words);
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        reproduce_internal_error(held_, input_, argv.data(), nullptr);
        return testing::internal::GetCapturedStderr();
    }

    orv::test::scratch_dir scratch_{"orv-repro-"};
    std::string root_, temp_dir_, log_, source_, output_;
    // The blocks that the run holds.
    held_blocks held_;
    // The input that the failed command compiled.
    const char *input_ = nullptr;
};

// The whole standard error expected when the attempts do not all fail the same way. It is compared
// as a full string.
const char not_reproducible[] =
    "The bug is not reproducible, so it is likely a hardware or OS problem.\n";

TEST_F(CrashRepro, RepeatedFailureIsStoredWithItsCommandAndPreprocessedSource)
{
    // With ORV_STAGE_ICE naming ckernplus, every ckernplus run reports an internal compiler error,
    // so all three attempts agree.
    setenv("ORV_STAGE_ICE", "ckernplus", 1);
    std::string errors =
        reproduce({ckernplus.c_str(), source_.c_str(), "-quiet", "-o", output_.c_str()});

    // Only the report is left in the temporary directory, and it outlives
    // the run's temporary files.
    remove_temporary_files();
    // Temporary files are removed first. Whatever is still in the directory is not on the
    // temporary list, so a single entry shows that the report alone survives.
    std::vector<std::string> left = directory_entries(temp_dir_);
    ASSERT_EQ(left.size(), 1u) << errors;
    std::string report = temp_dir_ + "/" + left[0];
    EXPECT_EQ(errors, "Preprocessed source stored into " + report +
                          " file, please attach this to your bugreport.\n");

    // Four runs: three attempts, output to standard output, then -E.
    std::vector<std::string> runs = read_lines(log_);
    ASSERT_EQ(runs.size(), 4u);
    // The command as echoed in the report. The original output name is replaced by "-", and
    // -frandom-seed=0 -fdump-noaddr are added after it.
    std::string rerun = ckernplus + " " + source_ + " -quiet -o - -frandom-seed=0 -fdump-noaddr";
    // rfind(prefix, 0) returns 0 only when the line starts with prefix, so this is a prefix test.
    // "##" ends the logged arguments.
    EXPECT_EQ(runs[0].rfind("ckernplus " + logged(source_) +
                                " -quiet -o - -frandom-seed=0 "
                                "-fdump-noaddr ##",
                            0),
              0u)
        << runs[0];
    // The fourth run repeats the third with -E, which yields the preprocessed source appended at
    // the end of the report.
    EXPECT_EQ(runs[3].rfind("ckernplus " + logged(source_) +
                                " -quiet -o - -frandom-seed=0 "
                                "-fdump-noaddr -E ##",
                            0),
              0u)
        << runs[3];

    // The last attempt's output, its errors as comments (the configuration
    // first), the command line, an empty line and the preprocessed source.
    std::string text = read_file(report);
    // The first "// " starts the commented part. Everything before it is the last attempt's
    // assembler output, which must contain ".file".
    std::string::size_type first_comment = text.find("// ");
    ASSERT_NE(first_comment, std::string::npos) << text;
    EXPECT_NE(text.find(".file"), std::string::npos);
    EXPECT_LT(text.find(".file"), first_comment);
    // 17 is the length of "// Target: moxit\n", so the configuration is the first commented line.
    EXPECT_EQ(text.compare(first_comment, 17, "// Target: moxit\n"), 0) << text;
    std::string crash = "// " + source_ +
                        ": internal compiler error: stand-in failure in "
                        "ckernplus\n";
    EXPECT_NE(text.find(crash), std::string::npos) << text;
    std::string marker = "# 1 \"" + source_ + "\"\n";
    // The report ends with the commented command, an empty line, then the -E output with its line
    // markers and the source text.
    std::string tail = "\n// " + rerun + "\n\n" + marker + "# 1 \"<built-in>\"\n" +
                       "# 1 \"<command-line>\"\n" + marker + "int x;\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // Walks the report line by line. Every line after the first comment and before the tail must
    // begin with "// ", so no error line escaped the prefix.
    for (std::string::size_type line = 0; line < text.size();) {
        std::string::size_type end = text.find('\n', line);
        if (line > first_comment && line < text.size() - tail.size())
            EXPECT_EQ(text.compare(line, 3, "// "), 0) << text.substr(line, end - line);
        line = end + 1;
    }
}

TEST_F(CrashRepro, FailureThatDoesNotRepeatIsNotStored)
{
    struct {
        const char *name;
        const char *ice;
        bool vary;
    } cases[] = {
        {"crashes only once", "ckernplus:1", false},
        {"message differs between attempts", "ckernplus", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // ORV_STAGE_COUNTER gives the program a file that lasts across attempts. It is removed
        // after each case so the next one starts without it.
        setenv("ORV_STAGE_COUNTER", (root_ + "/counter").c_str(), 1);
        setenv("ORV_STAGE_ICE", c.ice, 1);
        if (c.vary)
            setenv("ORV_STAGE_ICE_VARY", "1", 1);
        EXPECT_EQ(reproduce({ckernplus.c_str(), source_.c_str(), "-quiet", "-o", output_.c_str()}),
                  not_reproducible);
        // An irreproducible failure leaves nothing in the temporary directory.
        EXPECT_TRUE(directory_entries(temp_dir_).empty());
        unsetenv("ORV_STAGE_ICE_VARY");
        std::remove((root_ + "/counter").c_str());
    }
}

TEST_F(CrashRepro, JoinedOutputOptionBecomesStandardOutput)
{
    setenv("ORV_STAGE_ICE", "ckernplus", 1);
    setenv("ORV_STAGE_ICE_VARY", "1", 1);
    // The joined form "-o<name>" stays joined in the reruns as "-o-", while the separate form
    // becomes "-o -".
    std::string joined = "-o" + output_;
    EXPECT_EQ(reproduce({ckernplus.c_str(), source_.c_str(), "-quiet", joined.c_str()}),
              not_reproducible);
    unsetenv("ORV_STAGE_ICE_VARY");
    // Three attempts; the messages differ, so no -E rerun.
    std::vector<std::string> runs = read_lines(log_);
    // ORV_STAGE_ICE_VARY makes the messages differ, so the attempts disagree and no -E run follows
    // the three.
    ASSERT_EQ(runs.size(), 3u);
    for (const std::string &run : runs)
        EXPECT_EQ(run.rfind("ckernplus " + logged(source_) +
                                " -quiet -o- -frandom-seed=0 -fdump-noaddr ##",
                            0),
                  0u)
            << run;
}

// For each of these commands reproduce_internal_error does nothing visible: no message, no run in
// the log and no file left behind.
TEST_F(CrashRepro, CommandsThatAreNotRerun)
{
    setenv("ORV_STAGE_ICE", "ckernplus", 1);
    std::string joined = "-o" + output_;
    struct {
        const char *name;
        std::vector<const char *> argv;
        const char *input;
    } cases[] = {
        {"no -quiet", {ckernplus.c_str(), source_.c_str(), "-o", output_.c_str()}, nullptr},
        {"-E",
         {ckernplus.c_str(), "-E", source_.c_str(), "-quiet", "-o", output_.c_str()},
         nullptr},
        {"-ftime-report",
         {ckernplus.c_str(), source_.c_str(), "-quiet", "-ftime-report", "-o", output_.c_str()},
         nullptr},
        {"two -o",
         {ckernplus.c_str(), source_.c_str(), "-quiet", "-o", output_.c_str(), joined.c_str()},
         nullptr},
        {"no -o", {ckernplus.c_str(), source_.c_str(), "-quiet"}, nullptr},
        {"-o without name", {ckernplus.c_str(), source_.c_str(), "-quiet", "-o"}, nullptr},
        {"standard input", {ckernplus.c_str(), "-", "-quiet", "-o", output_.c_str()}, "-"},
        {"empty command", {}, nullptr},
    };
    // The loop takes the cases by non-const reference because nullptr is appended to each argv in
    // place.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the standard-input case replaces input_ (with "-"). It is set back to source_ at
        // the end of each pass.
        if (c.input != nullptr)
            input_ = c.input;
        c.argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        reproduce_internal_error(held_, input_, c.argv.data(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(read_lines(log_).empty());
        EXPECT_TRUE(directory_entries(temp_dir_).empty());
        input_ = source_.c_str();
    }
    // With no input recorded, even a command that would otherwise be rerun is left alone.
    input_ = nullptr;
    EXPECT_EQ(reproduce({ckernplus.c_str(), source_.c_str(), "-quiet", "-o", output_.c_str()}), "");
}

// Exit 0 maps to success and exit 4 to an internal error. Any other exit code, and death by a
// signal, both count as a plain failure.
TEST_F(CrashRepro, AttemptResults)
{
    std::string out = make_file("a.out", "old\n");
    std::string err = make_file("a.err", "");
    struct {
        const char *script;
        int result;
    } cases[] = {
        {"exit 0", REPRO_SUCCESS},
        {"exit 4", REPRO_INTERNAL_ERROR},
        {"exit 1", REPRO_FAILED},
        {"kill -SEGV $$", REPRO_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const char *argv[] = {"sh", "-c", c.script, nullptr};
        EXPECT_EQ(run_repro_attempt(argv, out.c_str(), err.c_str(), false, nullptr, false),
                  c.result);
    }
}

TEST_F(CrashRepro, AttemptAppendsAndWritesTheConfiguration)
{
    std::string out = make_file("a.out", "old\n");
    std::string err = make_file("a.err", "before\n");
    const char *argv[] = {"sh", "-c", "echo out; echo err >&2", nullptr};
    // With both flags set, the old contents of both files are kept. The configuration is written
    // into the error file ahead of the command's own standard error.
    EXPECT_EQ(run_repro_attempt(argv, out.c_str(), err.c_str(), true, nullptr, true),
              REPRO_SUCCESS);
    EXPECT_EQ(read_file(out), "old\nout\n");
    std::vector<std::string> lines = read_lines(err);
    ASSERT_EQ(lines.size(), 8u) << read_file(err);
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[1], "Target: moxit");
    EXPECT_EQ(lines[3], "Thread model: single");
    EXPECT_EQ(lines[4], "Supported LTO compression algorithms: zlib");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "err");

    // Without append the files start afresh.
    EXPECT_EQ(run_repro_attempt(argv, out.c_str(), err.c_str(), false, nullptr, false),
              REPRO_SUCCESS);
    // With both flags false, the files are truncated, so only this run's output remains.
    EXPECT_EQ(read_file(out), "out\n");
    EXPECT_EQ(read_file(err), "err\n");
}

TEST_F(CrashRepro, AttemptThatCannotStartIsFatal)
{
    std::string out = make_file("a.out", "");
    std::string err = make_file("a.err", "");
    const char *argv[] = {"orv-no-such-program", nullptr};
    // EXPECT_EXIT runs the call in a child process. A program that cannot be spawned ends with
    // status 1 and a fatal error naming the program, spawnvp and the errno name.
    EXPECT_EXIT(run_repro_attempt(argv, out.c_str(), err.c_str(), false, nullptr, false),
                testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: cannot execute 'orv-no-such-program': spawnvp: No "
                "such file or directory \\(ENOENT\\)\n");
}

// The point that a fatal error jumps back to through returning_output.
sigjmp_buf fatal_end;

// A rerun that cannot start ends the run with a fatal error, leaving the
// frames without freeing anything (the fuzz targets end an input so): the
// command and the attempt's file names are the run's, which frees them,
// and the attempt's files are on the run's list of temporary files. The
// sanitizer build's leak check judges the pipeline.
TEST_F(CrashRepro, RerunThatCannotStartLeavesItsBlocksToTheRun)
{
    // The engine's output is wrapped so that the fatal error returns here through fatal_end
    // instead of ending the test binary.
    global_diagnostic_engine->output =
        new returning_output(global_diagnostic_engine->output, fatal_end);
    const char *argv[] = {"orv-no-such-program", source_.c_str(), "-quiet", "-o",
                          output_.c_str(),       nullptr};
    testing::internal::CaptureStderr();
    // sigsetjmp returns 0 on the first pass. If reproduce_internal_error comes back normally
    // instead of jumping, the test fails.
    if (sigsetjmp(fatal_end, 0) == 0) {
        reproduce_internal_error(held_, input_, argv, nullptr);
        ADD_FAILURE() << "the rerun started";
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "fatal error: cannot execute 'orv-no-such-program'"),
              std::string::npos);
    // The command, and the first attempt's output and error names.
    EXPECT_EQ(held_mark(held_), 3u);
    release_held_blocks(&held_);
    // The first attempt's output and error files stay on disk after the jump, and
    // remove_temporary_files deletes both.
    EXPECT_EQ(directory_entries(temp_dir_).size(), 2u);
    remove_temporary_files();
    EXPECT_TRUE(directory_entries(temp_dir_).empty());
    // The engine's shutdown that the ending cut short, completed.
    reset_driver_for_test();
}

TEST_F(CrashRepro, FilesIdentical)
{
    // Two 10000-byte files that differ only in their last byte, so a match can only be found by
    // reading to the end.
    std::string big(10000, 'a');
    std::string big_changed = big;
    big_changed[9999] = 'b';
    struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {"", "", true},         {"abc\n", "abc\n", true}, {"abc\n", "abd\n", false},
        {"abc", "abcd", false}, {big, big, true},         {big, big_changed, false},
    };
    for (const auto &c : cases) {
        std::string first = make_file("first", c.first);
        std::string second = make_file("second", c.second);
        EXPECT_EQ(files_identical(first.c_str(), second.c_str()), c.same);
    }
    // A missing file on either side compares as different, even against an empty file.
    std::string present = make_file("present", "");
    EXPECT_FALSE(files_identical(present.c_str(), (root_ + "/missing").c_str()));
    EXPECT_FALSE(files_identical((root_ + "/missing").c_str(), present.c_str()));
}

TEST_F(CrashRepro, CommentPrefixOncePerLine)
{
    // A 600-character line must still carry just one "// " prefix.
    std::string long_line(600, 'x');
    std::string from = make_file("from", "one\n" + long_line + "\n\nlast");
    std::string to = make_file("to", "kept\n");
    copy_with_comment_prefix(from.c_str(), to.c_str());
    // The existing "kept" line stays. The empty line becomes "// ", and the last line, which has
    // no newline, gets none added.
    EXPECT_EQ(read_file(to), "kept\n// one\n// " + long_line + "\n// \n// last");
}

}  // namespace
}  // namespace orv
