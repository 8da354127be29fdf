// The run sequence as a whole, each test's runs in a process of their own:
// the exports for the stage programs, the report of unrecognised switches
// after the specs are loaded, the answer to a completion request, and a
// second run after a reset of the state, which must do what a run of its own
// does and leave nothing of the first behind. The
// installation is an empty directory (the built-in specs serve), and the
// built-in specs' one spec function, gt, is stood in for by a test table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/compiler_driver.h"
#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "driver_test_support.h"
#include "quoted_word.h"
#include "scratch_dir.h"

namespace orv {
namespace {

const char *never_greater(run_state &, int, const char **)
{
    return nullptr;
}

const spec_function test_spec_functions[] = {{"gt", never_greater}, {nullptr, nullptr}};

// The installation: an empty directory made and removed by the test itself,
// since the run may end the process before it returns.
class DriverRun : public ::testing::Test {
protected:
    void SetUp() override { setenv("MOXDIR", installation_.path().c_str(), 1); }

    orv::test::scratch_dir installation_{"orv-run-"};
};

// Runs the driver on "orv++" and ARGS with standard output sent to the
// standard error stream (or to the file STDOUT_FILE, or closed when that is
// empty), and exits with the run's status.
[[noreturn]] void run_driver(std::vector<std::string> args, const char *stdout_file = nullptr)
{
    unsetenv("ORV_EXEC_PREFIX");
    if (stdout_file == nullptr)
        dup2(2, 1);
    else if (*stdout_file == '\0')
        close(1);
    else
        dup2(open(stdout_file, O_WRONLY), 1);
    args.insert(args.begin(), "orv++");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status;
    {
        compiler_driver driver(false, false);
        driver.state.interpreter.active_spec_functions = test_spec_functions;
        status = driver.run(static_cast<int>(args.size()), argv.data());
    }
    std::exit(status);
}

// Runs the driver on ARGS (the program's name first) RUNS times in this
// process with the real spec functions, resetting its state after each run;
// run N writes its standard output and error to the file OUTPUT.N. Exits
// with 0 when every run succeeded.
[[noreturn]] void run_driver_repeatedly(const std::vector<std::string> &args, int runs,
                                        const std::string &output)
{
    unsetenv("ORV_EXEC_PREFIX");
    int saved_stderr = dup(2);
    bool succeeded = true;
    for (int run = 0; run < runs; run++) {
        int fd =
            open((output + "." + std::to_string(run)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        std::vector<std::string> words = args;
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        compiler_driver driver(true, false);
        succeeded = driver.run(static_cast<int>(words.size()), argv.data()) == 0 && succeeded;
        std::fflush(stdout);
        driver.reset_state();
    }
    // The leak check at exit reports on the real standard error.
    dup2(saved_stderr, 2);
    std::exit(succeeded ? 0 : 1);
}

// A file's text with the random parts masked: those of temporary names and
// the seed that -fcompare-debug makes.
std::string masked_text(const std::string &name)
{
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    std::string masked =
        std::regex_replace(text.str(), std::regex("/cc[A-Za-z0-9]{6}"), "/ccXXXXXX");
    return std::regex_replace(masked, std::regex("-frandom-seed=0x[0-9a-f]+"),
                              "-frandom-seed=SEED");
}

// WORD as -### echoes it.
std::string echoed(const std::string &word)
{
    return orv::test::quoted_word(word, "_-./");
}

// NAME as spec text keeps it one word: a backslash before each blank and tab.
std::string blanks_escaped(const std::string &name)
{
    std::string escaped;
    for (char c : name)
        escaped += (c == ' ' || c == '\t' ? "\\" : "") + std::string(1, c);
    return escaped;
}

// A run that allocates every kind of text the run state owns: a relocated
// installation (exported as ORV_EXEC_PREFIX) with an lto-relay program
// (exported as HUBLINK_LTO_RELAY), a multilib chosen by a specs file, the
// second switch table of -fcompare-debug, and options passed to the
// assembler.
TEST_F(DriverRun, SecondRunInOneProcessMatchesARunOfItsOwnAndLeaksNothing)
{
    orv::test::scratch_dir scratch("orv-run-twice-");
    const std::string &dir = scratch.path();
    std::ofstream(dir + "/a.cpp") << "int a;\n";
    std::ofstream(dir + "/multilib.specs") << "*multilib:\n64:../lib64:x86_64-moxit ;\n\n";
    std::string relay = make_file_below(dir, "libexec/orv/moxit/10/lto-relay", 0755);
    const std::vector<std::string> args = {dir + "/bin/orv++",
                                           "-###",
                                           "-Wa,-x",
                                           "-fcompare-debug",
                                           "-specs=" + dir + "/multilib.specs",
                                           dir + "/a.cpp",
                                           "-o",
                                           dir + "/a.out"};
    // Built with the sanitizers, a leak fails the exit status.
    EXPECT_EXIT(run_driver_repeatedly(args, 2, dir + "/same"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_driver_repeatedly(args, 1, dir + "/alone"), ::testing::ExitedWithCode(0), "");
    const std::string alone = masked_text(dir + "/alone.0");
    for (const std::string &part : {"-iprefix " + echoed(dir + "/bin/../lib/orv/moxit/10/"),
                                    "HUBLINK_LTO_RELAY=" + blanks_escaped(relay),
                                    std::string("-imultilib 64 -imultiarch x86_64-moxit"),
                                    std::string("-fcompare-debug-second")})
        EXPECT_NE(alone.find(part), std::string::npos) << part << "\n" << alone;
    EXPECT_EQ(masked_text(dir + "/same.0"), alone);
    EXPECT_EQ(masked_text(dir + "/same.1"), alone);
}

// The files of DIRECTORY but the sources and the runs' outputs (*.cpp, the
// names starting with "run."), each with its masked text; REMOVE deletes them.
std::string made_files(const std::string &directory, bool remove)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("run.", 0) != 0 && entry.path().extension() != ".cpp")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string &name : names) {
        listing += "== " + name + "\n" + masked_text(directory + "/" + name) + "\n";
        if (remove)
            std::filesystem::remove(directory + "/" + name);
    }
    return listing;
}

// The staged installation's stages, run twice in one process: each run
// leaves the files and says what a run of its own does, whether it compiles,
// preprocesses to a named output, links, keeps its temporaries, writes a
// dependency file or fails on an input.
TEST_F(DriverRun, SecondRunOfRealStagesMatchesARunOfItsOwn)
{
    const std::string stage = std::string(ORV_BINARY_DIR) + "/stage";
    setenv("MOXDIR", stage.c_str(), 1);
    struct run_case {
        std::vector<std::string> args;
        int status;
        const char *made;  // a file the run makes
    };
    const run_case cases[] = {
        {{"-c", "a.cpp", "-o", "a.o"}, 0, "a.o"},        {{"-E", "a.cpp", "-o", "a.ii"}, 0, "a.ii"},
        {{"a.cpp", "-o", "a.out"}, 0, "a.out"},          {{"-save-temps", "-c", "a.cpp"}, 0, "a.s"},
        {{"-MD", "-c", "a.cpp", "-o", "m.o"}, 0, "m.d"}, {{"-c", "bad.cpp", "a.cpp"}, 1, "a.o"},
    };
    orv::test::scratch_dir scratch("orv-run-stages-");
    const std::string &dir = scratch.path();
    std::ofstream(dir + "/a.cpp") << "int a;\nint main() { return a; }\n";
    std::ofstream(dir + "/bad.cpp") << "#error broken\n";
    std::string saved_directory = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const run_case &c : cases) {
        // Under -v each run says every command it runs.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {stage + "/bin/orv++", "-v"});
        std::string command = args[2] + " " + args[3];
        EXPECT_EXIT(run_driver_repeatedly(args, 2, dir + "/run.twice"),
                    ::testing::ExitedWithCode(c.status), "")
            << command;
        const std::string twice = made_files(dir, true);
        EXPECT_EXIT(run_driver_repeatedly(args, 1, dir + "/run.alone"),
                    ::testing::ExitedWithCode(c.status), "")
            << command;
        const std::string alone = made_files(dir, true);
        EXPECT_NE(alone.find(std::string("== ") + c.made + "\n"), std::string::npos)
            << command << "\n"
            << alone;
        EXPECT_EQ(twice, alone) << command;
        const std::string said = masked_text(dir + "/run.alone.0");
        EXPECT_EQ(masked_text(dir + "/run.twice.0"), said) << command;
        EXPECT_EQ(masked_text(dir + "/run.twice.1"), said) << command;
    }
    std::filesystem::current_path(saved_directory);
}

TEST_F(DriverRun, UnrecognizedSwitchesAreReportedAfterTheSpecsAreLoaded)
{
    // The built-in specs name "W*", which checks the switches the option
    // machinery recognized: the "-Wno-" form of an unknown warning, not the
    // unknown "-W" form.
    EXPECT_EXIT(run_driver({"-fno-inlin", "-Wno-such-warning", "-Wsuch-warning", "--qqqqqqqqqqqq"}),
                ::testing::ExitedWithCode(1),
                "^orv\\+\\+: error: unrecognized command-line option '-fno-inlin'; did you mean "
                "'-fno-inline'\\?\n"
                "orv\\+\\+: error: unrecognized command-line option '-Wsuch-warning'\n"
                "orv\\+\\+: error: unrecognized command-line option '--qqqqqqqqqqqq'\n"
                "orv\\+\\+: fatal error: no input files\ncompilation terminated.\n$");
}

TEST_F(DriverRun, ExportsAreEchoedUnderVerbose)
{
    EXPECT_EXIT(run_driver({"-v", "-Wa,-a,it's", "-Xassembler", "-b", "-c"}),
                ::testing::ExitedWithCode(0),
                "\nHUBLINK_AS_OPTIONS='-a' 'it'\\\\''s' '-b'\nHUBLINK_ORV=orv\\+\\+\n");
}

TEST_F(DriverRun, ResponseFilesAreExpandedFirst)
{
    std::string name = orv::test::temp_template("orv-run-response-");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    const char text[] = "-fno-inlin\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    EXPECT_EXIT(run_driver({std::string("@") + name}), ::testing::ExitedWithCode(1),
                "unrecognized command-line option '-fno-inlin'; did you mean '-fno-inline'");
    unlink(name.c_str());
}

TEST_F(DriverRun, AnswerThatCannotBeWrittenFailsTheRun)
{
    const std::vector<std::string> requests[] = {
        {"--help"}, {"--version"}, {"-dumpspecs"}, {"-print-search-dirs"}, {"-dumpversion"}};
    for (const std::vector<std::string> &request : requests)
        EXPECT_EXIT(run_driver(request, "/dev/full"), ::testing::ExitedWithCode(1),
                    "orv\\+\\+: error: cannot write to standard output: No space left on "
                    "device \\(ENOSPC\\)\n$")
            << request[0];
    EXPECT_EXIT(run_driver({"--version"}, ""), ::testing::ExitedWithCode(1),
                "orv\\+\\+: error: cannot write to standard output: Bad file descriptor "
                "\\(EBADF\\)\n$");
}

TEST_F(DriverRun, CompletionRequestEndsTheRun)
{
    EXPECT_EXIT(run_driver({"--completion=-fno-inline-sm", "no-such-input.cpp"}),
                ::testing::ExitedWithCode(0), "\n-fno-inline-small-functions\n");
}

TEST_F(DriverRun, MissingInputFailsUnderVerboseAndEchoOnly)
{
    for (const char *verbose : {"-v", "-###"})
        EXPECT_EXIT(run_driver({verbose, "-c", "no-such-input.cpp"}), ::testing::ExitedWithCode(1),
                    "orv\\+\\+: error: no-such-input.cpp: No such file or directory \\(ENOENT\\)\n")
            << verbose;
}

}  // namespace
}  // namespace orv
