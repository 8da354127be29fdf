// Command-line processing: inputs and their checks, the output checks, the
// unknown and wrong-language options, the final report of unrecognised
// switches, the search paths from the environment and the installation, and
// the requests made through the environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_line_helpers.h"
#include "driver/compiler_driver.h"
#include "driver/prefix_translation.h"
#include "driver/run_state.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace orv {
namespace {

using strings = std::vector<std::string>;

// A scratch directory with a few files, made the current directory.
class ProcessCommand : public ::testing::Test {
protected:
    // Each test runs in its own scratch directory holding empty files named as inputs. "@file.c"
    // checks that an existing name starting with '@' is taken as an input.
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_directory, sizeof saved_directory), nullptr);
        ASSERT_EQ(chdir(directory.path().c_str()), 0);
        // Called after every chdir here, so no working directory the platform layer kept from
        // before carries into the test.
        orv::moxit_forget_working_directory();
        for (const char *name : {"a.c", "b.cpp", "lib.a", "@file.c"}) {
            std::FILE *file = std::fopen(name, "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
    }
    void TearDown() override
    {
        // The original directory is restored so later tests and the scratch directory's removal
        // are not run from inside it.
        ASSERT_EQ(chdir(saved_directory), 0);
        orv::moxit_forget_working_directory();
    }

    // Processes ARGS and returns what was written on standard error.
    static std::string process_capturing_errors(const strings &args)
    {
        ::testing::internal::CaptureStderr();
        process_arguments(args);
        return ::testing::internal::GetCapturedStderr();
    }

    // getcwd fails on a longer path, and SetUp's assertion then stops the test.
    char saved_directory[4096];
    orv::test::scratch_dir directory{"orv-process-command-"};
};

TEST_F(ProcessCommand, InputsWithTheirLanguage)
{
    // Because lib.a exists, "@1234" and "@0x10" are accepted as numeric member suffixes. After "-x
    // none" these archive inputs carry no language, while the other inputs show c++.
    EXPECT_EQ(process_capturing_errors({"-c", "a.c", "-x", "c++", "b.cpp", "-", "-x", "none",
                                        "lib.a@1234", "lib.a@0x10", "@file.c"}),
              "");
    // The C++ hook compiles C-named sources as C++.
    EXPECT_EQ(input_texts(), (strings{"a.c (c++)", "b.cpp (c++)", "- (c++)", "lib.a@1234",
                                      "lib.a@0x10", "@file.c (c++)"}));
    EXPECT_EQ(processed_run().command_line.compile_only, 1);
    EXPECT_FALSE(any_error_reported());
}

TEST_F(ProcessCommand, MissingInputsAreReportedAndDropped)
{
    // An archive member suffix is checked without it only when the archive
    // exists; "@name" is reported without its '@' when neither exists.
    std::string errors = process_capturing_errors(
        {"-c", "missing.c", "a.c", "nolib.a@12", "lib.a@12x", "@missing", "-@3"});
    // "lib.a@12x" has a suffix that is not a number, so the whole word is checked as a name.
    // "@missing" is reported without its '@' because neither form exists.
    EXPECT_EQ(errors, "orv++: error: missing.c: No such file or directory (ENOENT)\n"
                      "orv++: error: nolib.a@12: No such file or directory (ENOENT)\n"
                      "orv++: error: lib.a@12x: No such file or directory (ENOENT)\n"
                      "orv++: error: missing: No such file or directory (ENOENT)\n");
    // Every reported input is dropped; only the existing a.c remains.
    EXPECT_EQ(input_texts(), (strings{"a.c (c++)"}));
    EXPECT_TRUE(any_error_reported());
}

TEST_F(ProcessCommand, LanguageAfterTheLastInput)
{
    // A trailing "-x c++" warns. It does not warn when a later "-x none" cancels it, or when there
    // are no inputs at all.
    EXPECT_EQ(process_capturing_errors({"-c", "a.c", "-x", "c++"}),
              "orv++: warning: '-x c++' after last input file has no effect\n");
    EXPECT_EQ(process_capturing_errors({"-c", "a.c", "-x", "c++", "-x", "none"}), "");
    EXPECT_EQ(process_capturing_errors({"-x", "c++"}), "");
}

TEST_F(ProcessCommand, OutputChecks)
{
    // "./a.c" names the same file as the input a.c, so the run ends with status 1 before anything
    // is compiled.
    EXPECT_EXIT(process_arguments({"-c", "a.c", "-o", "./a.c"}), ::testing::ExitedWithCode(1),
                "orv\\+\\+: fatal error: input file '\\./a\\.c' is the same as output file\n"
                "compilation terminated\\.\n");
    EXPECT_EXIT(process_arguments({"-c", "a.c", "-o", ""}), ::testing::ExitedWithCode(1),
                "fatal error: output filename may not be empty\n");
    // Linker words and the standard streams are not compared.
    process_arguments({"-c", "a.c", "-o", "-"});
    process_arguments({"-Xlinker", "a.c", "-o", "a.c"});
    EXPECT_FALSE(any_error_reported());
}

TEST_F(ProcessCommand, PipeIsIgnoredWithSaveTemps)
{
    // Under -save-temps, the pipe setting is cleared rather than honoured; alone, -pipe sets it to
    // 1.
    EXPECT_EQ(process_capturing_errors({"-pipe", "-save-temps"}),
              "orv++: warning: '-pipe' ignored because '-save-temps' specified\n");
    EXPECT_EQ(active_option_values.x_pipe, 0);
    process_arguments({"-pipe"});
    EXPECT_EQ(active_option_values.x_pipe, 1);
}

TEST_F(ProcessCommand, CompareDebugFromTheEnvironment)
{
    struct env_case {
        const char *value;
        strings switches;
    };
    for (const env_case &c :
         {env_case{"0", {}}, env_case{"", {}}, env_case{"1", {"-fcompare-debug=-gtoggle"}},
          env_case{"yes", {"-fcompare-debug=-gtoggle"}},
          env_case{"-O1", {"-fcompare-debug=-O1"}}}) {
        SCOPED_TRACE(c.value);
        // The loop processes a command line once per case, so the state is cleared first each
        // time.
        clear_command_line_state();
        setenv("ORV_COMPARE_DEBUG", c.value, 1);
        // process_arguments clears the environment; go one level lower.
        parsed_option decoded[1] = {};
        // A one-entry option vector holding only the program name. It is allocated with malloc
        // because process_command receives it by pointer and may replace it; afterwards it is
        // handed to retain_run_data rather than freed here.
        decoded[0].code = OPTION_PROGRAM_NAME;
        decoded[0].argument = "orv++";
        parsed_option *options = static_cast<parsed_option *>(malloc(sizeof decoded));
        *options = decoded[0];
        uint32_t count = 1;
        init_options_struct(&active_option_values, &explicit_option_marks);
        // The previous run's data is released before process_command fills processed_run() again.
        processed_run().release();
        process_command(processed_run(), &count, &options);
        retain_run_data(options);
        EXPECT_EQ(switch_texts(), c.switches);
        // "0" and the empty value request nothing. "1" and "yes" give -gtoggle, and "-O1" is
        // passed through as the option; each non-empty result sets compare_debug_mode to 1.
        EXPECT_EQ(processed_run().command_line.compare_debug_mode, c.switches.empty() ? 0 : 1);
        unsetenv("ORV_COMPARE_DEBUG");
    }
}

TEST_F(ProcessCommand, UnknownAndWrongLanguageOptions)
{
    // Unknown options are kept for the specs; a negative warning option as a
    // recognized one. Options of other languages are kept for the compilers
    // proper, except those that the driver rejects.
    std::string errors = process_capturing_errors(
        {"-Wno-such-warning", "-Wsuch-warning", "-Wno-error-implicit-function-declaration",
         "-fno-such-flag", "-frtti", "-Wall", "-auxbase", "x"});
    // Of all these words, only "-auxbase x" is rejected outright, and it is reported together with
    // its argument.
    EXPECT_EQ(errors, "orv++: error: unrecognized command-line option '-auxbase x'\n");
    // "-Wno-such-warning" keeps no mark, because a negative warning option is treated as
    // recognized; the "[unrecognized]" marks are left for the report after the specs are loaded.
    EXPECT_EQ(switch_texts(), (strings{"-Wno-such-warning", "-Wsuch-warning [unrecognized]",
                                       "-Wno-error-implicit-function-declaration [unrecognized]",
                                       "-fno-such-flag [unrecognized]", "-frtti", "-Wall"}));
}

TEST_F(ProcessCommand, UncheckedSwitchesAreReported)
{
    // In table order, with the closest spelling when there is one.
    process_arguments({"-pipe", "-Wno-such-warning", "-fno-inlin", "--qqqqqqqqqqqq"});
    // Entry 0 is "-pipe", so entry 1 is "-Wno-such-warning". Marking it checked keeps it out of
    // the report, as the expected text shows.
    processed_run().parsed.switches.entries[1].checked = 1;  // as a spec would mark it
    // The driver is made here for its suggester, which supplies the "did you mean" spelling.
    compiler_driver driver(false, false);
    ::testing::internal::CaptureStderr();
    report_unchecked_switches(processed_run(), &driver.suggester);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "orv++: error: unrecognized command-line option '-fno-inlin'; "
              "did you mean '-fno-inline'?\n"
              "orv++: error: unrecognized command-line option '--qqqqqqqqqqqq'\n");
}

TEST_F(ProcessCommand, TablesAreTerminated)
{
    process_arguments({"-c", "a.c", "-O2"});
    // "-c" and "-O2" are switches and a.c is an input, so the counts are 2 and 1. The slot just
    // past each table's last entry holds a null text or name.
    ASSERT_EQ(processed_run().parsed.switches.count, 2);
    EXPECT_EQ(processed_run().parsed.switches.entries[2].text, nullptr);
    ASSERT_EQ(processed_run().parsed.input_count, 1);
    EXPECT_EQ(processed_run().parsed.input_files[1].name, nullptr);
}

TEST_F(ProcessCommand, SwitchTableGrowsByDoubling)
{
    strings args;
    for (int i = 0; i < 40; i++)
        args.push_back("-DM" + std::to_string(i));
    process_arguments(args);
    EXPECT_EQ(processed_run().parsed.switches.count, 40);
    // The 40 entries outgrow 32 slots, so the capacity doubles to 64, which still leaves room for
    // the terminating entry.
    EXPECT_EQ(processed_run().parsed.switches.capacity, 64);
    // The argument is stored apart from the option letter, so "-DM39" renders as "-D M39".
    EXPECT_EQ(render_switch(processed_run().parsed.switches.entries[39]), "-D M39");
}

TEST_F(ProcessCommand, UndefinedEnvironmentAllowedForPlainQueries)
{
    process_arguments({"-v"});
    EXPECT_TRUE(processed_run().command_line.undefined_env_allowed);
    process_arguments({"--version"});
    EXPECT_TRUE(processed_run().command_line.undefined_env_allowed);
    // -v and --version alone allow an undefined environment, but any further option such as -c
    // withdraws that.
    process_arguments({"-v", "-c"});
    EXPECT_FALSE(processed_run().command_line.undefined_env_allowed);
}

std::vector<std::string> prefixes_of(const search_path &path)
{
    std::vector<std::string> texts;
    // Each entry is written as "prefix require_machine_suffix os_multilib" so that a single string
    // comparison covers all three fields.
    for (search_path_entry *entry = path.head; entry != nullptr; entry = entry->next)
        texts.push_back(std::string(entry->prefix) + " " +
                        std::to_string(entry->require_machine_suffix) + " " +
                        std::to_string(entry->os_multilib));
    return texts;
}

TEST_F(ProcessCommand, DirectoriesFromTheEnvironment)
{
    clear_command_line_state();
    // ';' separates the elements. The empty element becomes "./", the trailing '\\' becomes '/',
    // and every element ends in '/', giving "/cp/a/", "./" and "/cp/b/".
    setenv("COMPILER_PATH", "/cp/a;;/cp/b\\", 1);
    setenv("LIBRARY_PATH", "/lp", 1);
    setenv("LPATH", "/lpath/", 1);
    parsed_option *options = static_cast<parsed_option *>(calloc(1, sizeof(parsed_option)));
    options->code = OPTION_PROGRAM_NAME;
    options->argument = "orv++";
    uint32_t count = 1;
    init_options_struct(&active_option_values, &explicit_option_marks);
    processed_run().release();
    process_command(processed_run(), &count, &options);
    retain_run_data(options);
    unsetenv("COMPILER_PATH");
    unsetenv("LIBRARY_PATH");
    unsetenv("LPATH");
    EXPECT_EQ(prefixes_of(processed_run().installation.include_search_path),
              (strings{"/cp/a/ 0 0", "./ 0 0", "/cp/b/ 0 0"}));
    strings startfile = prefixes_of(processed_run().installation.startfile_search_path);
    ASSERT_GE(startfile.size(), 2u);
    // LIBRARY_PATH's directories come before LPATH's, and both are marked os_multilib (the
    // trailing 1).
    EXPECT_EQ(startfile[0], "/lp/ 0 1");
    EXPECT_EQ(startfile[1], "/lpath/ 0 1");
}

TEST_F(ProcessCommand, StandardPrefixesWithoutAnExecPrefix)
{
    setenv("MOXDIR", "/moxdir", 1);
    process_arguments({});
    unsetenv("MOXDIR");
    EXPECT_EQ(processed_run().installation.exec_prefix, nullptr);
    strings exec = prefixes_of(processed_run().installation.exec_search_path);
    strings startfile = prefixes_of(processed_run().installation.startfile_search_path);
    // Without an exec prefix, the same libexec directory is entered twice: once with
    // machine-suffix rule 1 and once with rule 2.
    ASSERT_EQ(exec.size(), 4u);
    EXPECT_EQ(exec[0], "/moxdir/libexec/orv/ 1 0");
    EXPECT_EQ(exec[1], "/moxdir/libexec/orv/ 2 0");
    EXPECT_EQ(exec[2], "/moxdir/lib/orv/ 2 0");
    EXPECT_EQ(exec[3], "/moxdir/moxit/bin/ 0 0");
    ASSERT_EQ(startfile.size(), 2u);
    EXPECT_EQ(startfile[0], "/moxdir/lib/orv/ 1 0");
    EXPECT_EQ(startfile[1], "/moxdir/moxit/lib/ 0 1");
}

TEST_F(ProcessCommand, ExecPrefixFromTheEnvironment)
{
    clear_command_line_state();
    setenv("ORV_EXEC_PREFIX", "/opt/orv/lib/orv/", 1);
    parsed_option *options = static_cast<parsed_option *>(calloc(1, sizeof(parsed_option)));
    options->code = OPTION_PROGRAM_NAME;
    options->argument = "orv++";
    uint32_t count = 1;
    init_options_struct(&active_option_values, &explicit_option_marks);
    processed_run().release();
    process_command(processed_run(), &count, &options);
    retain_run_data(options);
    unsetenv("ORV_EXEC_PREFIX");
    EXPECT_STREQ(processed_run().installation.exec_prefix, "/opt/orv/lib/orv/");
    // The standard prefix is what remains of ORV_EXEC_PREFIX after its trailing "/lib/orv/" is
    // dropped: "/opt/orv".
    EXPECT_STREQ(processed_run().installation.standard_prefix, "/opt/orv");
    strings exec = prefixes_of(processed_run().installation.exec_search_path);
    strings startfile = prefixes_of(processed_run().installation.startfile_search_path);
    ASSERT_EQ(exec.size(), 2u);
    EXPECT_EQ(exec[1], "/opt/orv/moxit/bin/ 0 0");
    ASSERT_EQ(startfile.size(), 2u);
    // The exec prefix itself leads the startfile path, with neither a machine-suffix rule nor
    // os_multilib.
    EXPECT_EQ(startfile[0], "/opt/orv/lib/orv/ 0 0");
    EXPECT_EQ(startfile[1], "/opt/orv/moxit/lib/ 0 1");
}

}  // namespace
}  // namespace orv
