// The driver's option handler: what each option it understands records (the
// switch table, the inputs, the option vectors and the run state), the
// options that end the run at once, and the fatal errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_line_helpers.h"
#include "driver/driver_options.h"
#include "driver/run_state.h"
#include "scratch_dir.h"

namespace orv {
namespace {

using strings = std::vector<std::string>;

// One table row: the arguments handed to process_arguments, then the texts expected afterwards
// from the switch table, the inputs and the assembler, preprocessor and linker option vectors,
// each written as the shared helpers render it. For example, an option and its separate argument
// appear joined by one blank, as in "-o a.out".
struct handler_case {
    strings args;
    strings switches;
    strings inputs;
    strings assembler;
    strings preprocessor;
    strings linker;
};

// GoogleTest calls this to name a failing row. It writes the row's arguments only, each followed
// by a blank, so the text ends in a blank.
void PrintTo(const handler_case &c, std::ostream *os)
{
    for (const std::string &arg : c.args)
        *os << arg << ' ';
}

class DriverOptions : public ::testing::TestWithParam<handler_case> {};

// Every row must record exactly its five lists and report no error. A row whose lists match but
// which also reported an error still fails.
TEST_P(DriverOptions, RecordsWhatTheOptionsSay)
{
    const handler_case &c = GetParam();
    process_arguments(c.args);
    EXPECT_EQ(switch_texts(), c.switches);
    EXPECT_EQ(input_texts(), c.inputs);
    EXPECT_EQ(vector_texts(processed_run().parsed.assembler_options), c.assembler);
    EXPECT_EQ(vector_texts(processed_run().parsed.preprocessor_options), c.preprocessor);
    EXPECT_EQ(vector_texts(processed_run().parsed.linker_options), c.linker);
    EXPECT_FALSE(any_error_reported());
}

// Comma lists are split at every comma and keep empty items. For example, "-Wa,-a,,-b" gives the
// three assembler options "-a", "", "-b", and "-Wl," gives one empty linker input. The
// -Xassembler, -Xpreprocessor and -Xlinker forms take the next argument whole. -F, -L and -o
// accept a separate or attached argument, and both forms are saved the same way. The rows under
// "Consumed without a switch" expect all five lists to be empty.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverOptions,
    ::testing::Values(
        // Pass-through items: empty ones included, nothing saved.
        handler_case{{"-Wa,-a,,-b"}, {}, {}, {"-a", "", "-b"}, {}, {}},
        handler_case{{"-Wp,-DX,-DY"}, {}, {}, {}, {"-DX", "-DY"}, {}},
        // (-c: the C++ hook adds no libraries.)
        handler_case{{"-c", "-Wl,"}, {"-c"}, {" (*)"}, {}, {}, {}},
        handler_case{{"-c", "-Wl,-z,now"}, {"-c"}, {"-z (*)", "now (*)"}, {}, {}, {}},
        handler_case{{"-c", "-Xassembler", "--64", "-Xpreprocessor", "-P", "-Xlinker", "-s"},
                     {"-c"},
                     {"-s (*)"},
                     {"--64"},
                     {"-P"},
                     {}},
        handler_case{{"-lm"}, {}, {"-lm (*)"}, {}, {}, {}},
        // The replacement forms of -F, -L and -o.
        handler_case{{"-F", "frameworks", "-Llibs"}, {"-Fframeworks", "-Llibs"}, {}, {}, {}, {}},
        handler_case{{"-o", "a.out", "-ob.out"}, {"-o a.out", "-o b.out"}, {}, {}, {}, {}},
        // Saved as they are, checked or not.
        handler_case{{"-c", "-O2", "-DX=1"}, {"-c", "-O2", "-D X=1"}, {}, {}, {}, {}},
        handler_case{{"-pipe", "-static-liborv", "-save-temps"},
                     {"-pipe [checked]", "-static-liborv [checked]", "-save-temps [checked]"},
                     {},
                     {},
                     {},
                     {}},
        handler_case{
            {"-save-temps=obj", "-specs=my.specs", "--completion=-fno"},
            {"-save-temps=obj", "-specs=my.specs [checked]", "--completion=-fno [checked]"},
            {},
            {},
            {},
            {}},
        // Consumed without a switch.
        handler_case{{"-###", "-x", "c", "-x", "none", "--sysroot=/sys", "-time", "-wrapper", "gdb",
                      "-print-search-dirs", "-pass-exit-codes", "--no-sysroot-suffix"},
                     {},
                     {},
                     {},
                     {},
                     {}},
        // The requests that the stage programs receive as well.
        handler_case{{"--help"}, {"--help"}, {"help-dummy (c)"}, {"--help"}, {}, {"--help"}},
        handler_case{
            {"--version"}, {"--version"}, {"help-dummy (c)"}, {"--version"}, {}, {"--version"}},
        handler_case{{"--target-help"},
                     {"--target-help"},
                     {"help-dummy (c)"},
                     {"--target-help"},
                     {},
                     {"--target-help"}},
        // -fcompare-debug saves its replacement form only.
        handler_case{{"-fcompare-debug"}, {"-fcompare-debug=-gtoggle"}, {}, {}, {}, {}},
        handler_case{{"-fno-compare-debug"}, {"-fcompare-debug="}, {}, {}, {}, {}},
        handler_case{{"-fcompare-debug=-O1"}, {"-fcompare-debug=-O1"}, {}, {}, {}, {}},
        // -foffload= is saved in every case.
        handler_case{{"-foffload=-fopt"}, {"-foffload=-fopt"}, {}, {}, {}, {}}));

TEST(DriverOptionState, OutputNameAndSaveTempsBase)
{
    // The last -o wins. With -save-temps=obj the base is the output name without its final suffix:
    // "dir.d/last.o" gives "dir.d/last", 10 characters long. The dot inside the directory name
    // "dir.d" is not taken as a suffix.
    process_arguments({"-o", "first.o", "-o", "dir.d/last.o", "-save-temps=obj"});
    EXPECT_EQ(processed_run().command_line.output_given, 1);
    EXPECT_STREQ(processed_run().command_line.output_file, "dir.d/last.o");
    EXPECT_EQ(processed_run().command_line.save_temps_mode, 2);
    EXPECT_STREQ(processed_run().command_line.save_temps_base, "dir.d/last");
    EXPECT_EQ(processed_run().command_line.save_temps_base_length, 10);

    // "object" gives the same base as "obj". An output name with no suffix is used whole, so the
    // base is "dir.d/last" again.
    process_arguments({"-o", "dir.d/last", "-save-temps=object"});
    EXPECT_STREQ(processed_run().command_line.save_temps_base, "dir.d/last");
    EXPECT_EQ(processed_run().command_line.save_temps_base_length, 10);

    // In any other mode there is no base name.
    process_arguments({"-o", "x.o", "-save-temps=cwd"});
    // -save-temps=cwd is mode 1, while the obj forms above are mode 2.
    EXPECT_EQ(processed_run().command_line.save_temps_mode, 1);
    EXPECT_EQ(processed_run().command_line.save_temps_base, nullptr);
}

TEST(DriverOptionState, LanguageAndRequests)
{
    // Each "-###" counts, so two of them give 2. -E marks both preprocess-only and compile-only.
    // -fuse-ld=NAME becomes the suffix ".NAME", and --help=warnings sets subprocess_help to 2.
    process_arguments({"-x", "c++", "-###", "-###", "-E", "-fuse-ld=brass", "--help=warnings"});
    EXPECT_STREQ(processed_run().command_line.current_language, "c++");
    // No input comes before -x, so the count of inputs seen at the last language change is 0.
    EXPECT_EQ(processed_run().command_line.inputs_at_last_language, 0);
    EXPECT_EQ(processed_run().command_line.echo_only_count, 2);
    EXPECT_EQ(active_option_values.x_v, 1);
    EXPECT_EQ(processed_run().command_line.preprocess_only, 1);
    EXPECT_EQ(processed_run().command_line.compile_only, 1);
    EXPECT_STREQ(processed_run().command_line.linker_suffix, ".brass");
    EXPECT_EQ(processed_run().command_line.subprocess_help, 2);

    // A later -fuse-ld replaces the earlier suffix. "-x none" after "-x c" leaves no current
    // language. -fwpa with no "=" stores the empty text rather than null.
    process_arguments({"-fuse-ld=plank", "-x", "c", "-x", "none", "-print-liborv-file-name",
                       "-fwpa", "--completion=-fa", "--sysroot=/sys", "-fcompare-debug-second"});
    EXPECT_STREQ(processed_run().command_line.linker_suffix, ".plank");
    EXPECT_EQ(processed_run().command_line.current_language, nullptr);
    // -print-liborv-file-name is stored as a request for the file name "liborv.a".
    EXPECT_STREQ(active_option_values.x_print_file_name_, "liborv.a");
    EXPECT_STREQ(active_option_values.x_fwpa_, "");
    EXPECT_STREQ(processed_run().command_line.completion_prefix, "-fa");
    EXPECT_STREQ(processed_run().installation.sysroot, "/sys");
    EXPECT_EQ(processed_run().installation.sysroot_changed, 1);
    EXPECT_EQ(processed_run().command_line.compare_debug_second, 1);
}

TEST(DriverOptionState, SpecsFilesInCommandLineOrder)
{
    // Each -specs= adds one node to a singly linked list. The walk from the head through next must
    // meet the names in the order they were given.
    process_arguments({"-specs=one", "-specs=two", "-specs=three"});
    std::vector<std::string> names;
    for (user_specs_file *entry = processed_run().command_line.user_specs_files; entry != nullptr;
         entry = entry->next)
        names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(DriverOptionState, CompareDebugModes)
{
    // The variable is removed first, so any value seen afterwards was set by the handler.
    unsetenv("SOURCE_DATE_EPOCH");
    process_arguments({"-fcompare-debug"});
    EXPECT_EQ(processed_run().command_line.compare_debug_mode, 1);
    // Plain -fcompare-debug picks "-gtoggle" as the option for the second compilation.
    EXPECT_STREQ(processed_run().command_line.compare_debug_option, "-gtoggle");
    // The time is fixed for both compilations, and never replaced.
    const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
    ASSERT_NE(epoch, nullptr);
    // The handler's value must be a decimal count of seconds above 10^9, that is, a current time
    // rather than a small or empty value.
    EXPECT_GT(std::strtoull(epoch, nullptr, 10), 1000000000ull);
    // A preset value of "7" shows that an existing SOURCE_DATE_EPOCH is kept as it is.
    setenv("SOURCE_DATE_EPOCH", "7", 1);
    process_arguments({"-fcompare-debug=-O1"});
    EXPECT_EQ(processed_run().command_line.compare_debug_mode, 1);
    EXPECT_STREQ(processed_run().command_line.compare_debug_option, "-O1");
    EXPECT_STREQ(std::getenv("SOURCE_DATE_EPOCH"), "7");

    // Switched off on the command line: ORV_COMPARE_DEBUG is not consulted.
    setenv("ORV_COMPARE_DEBUG", "1", 1);
    process_arguments({"-fcompare-debug", "-fno-compare-debug"});
    // A later -fno-compare-debug clears both the mode and the option, whatever came before it.
    EXPECT_EQ(processed_run().command_line.compare_debug_mode, 0);
    EXPECT_EQ(processed_run().command_line.compare_debug_option, nullptr);
    // The variable is removed again so that no later test inherits it.
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(DriverOptionState, OffloadTargets)
{
    // "disable" leaves an empty target list, which is distinct from null.
    process_arguments({"-foffload=disable"});
    ASSERT_NE(processed_run().command_line.offload_target_list, nullptr);
    EXPECT_STREQ(processed_run().command_line.offload_target_list, "");
    // Only the empty name between two commas is a supported target.
    process_arguments({"-foffload=,,=-O2"});
    EXPECT_STREQ(processed_run().command_line.offload_target_list, "");
    // After this call the list is null, even though the call before left the empty text.
    process_arguments({"-foffload=-foo"});
    EXPECT_EQ(processed_run().command_line.offload_target_list, nullptr);
}

TEST(DriverOptionState, BPrefixesLeadTheThreeSearchPaths)
{
    orv::test::scratch_dir scratch("orv-b-prefix-");
    const std::string &directory = scratch.path();
    std::string with_separator = std::string(directory) + "/";

    // A -B argument naming an existing directory gets a "/" appended. One that is not a directory
    // is stored as given. Both are added to the program, start-file and include paths in
    // command-line order, the first at priority 0.
    process_arguments({"-B", directory, "-Bnot-a-directory"});
    for (const search_path *path : {&processed_run().installation.exec_search_path,
                                    &processed_run().installation.startfile_search_path,
                                    &processed_run().installation.include_search_path}) {
        ASSERT_NE(path->head, nullptr) << path->name;
        EXPECT_EQ(path->head->prefix, with_separator) << path->name;
        EXPECT_EQ(path->head->priority, 0);
        ASSERT_NE(path->head->next, nullptr);
        EXPECT_STREQ(path->head->next->prefix, "not-a-directory");
    }
    // An argument that already ends in "/" gets no second separator.
    process_arguments({"-B", with_separator});
    EXPECT_EQ(processed_run().installation.exec_search_path.head->prefix, with_separator);
}

TEST(DriverOptionState, TimeReportFile)
{
    std::string name = orv::test::temp_template("orv-time-");
    // mkstemp makes the file, so -time= points at a path that exists and can be opened.
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    close(fd);
    process_arguments({std::string("-time=") + name});
    EXPECT_NE(processed_run().command_line.time_report_file, nullptr);
    // The handler opened the report stream. The test closes it and clears the field so that no
    // later call finds an open stream there.
    std::fclose(processed_run().command_line.time_report_file);
    processed_run().command_line.time_report_file = nullptr;
    unlink(name.c_str());
    // A path that cannot be opened leaves the field null. The run goes on rather than exiting,
    // since the test continues past this call.
    process_arguments({"-time=/nonexistent-directory/times"});
    EXPECT_EQ(processed_run().command_line.time_report_file, nullptr);
}

TEST(DriverOptionExits, DumpOptionsPrintAndExitAtOnce)
{
    struct dump_case {
        const char *option;
        const char *output;
    };
    std::string output_name = orv::test::temp_template("orv-dump-output-");
    int output_fd = mkstemp(output_name.data());
    ASSERT_GE(output_fd, 0);
    close(output_fd);
    // Each dump option prints one line to standard output and ends the run with status 0.
    for (dump_case c : {dump_case{"-dumpversion", "10\n"},
                        {"-dumpfullversion", "10.3.0\n"},
                        {"-dumpmachine", "moxit\n"}}) {
        SCOPED_TRACE(c.option);
        // An error reported before does not change the status; later
        // options are never handled.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                if (std::freopen(output_name.c_str(), "w", stdout) == nullptr)
                    std::abort();
                process_arguments({"no-such-input.c", c.option, "-save-temps=bad"});
            },
            ::testing::ExitedWithCode(0), "");
        // The child's standard output went to this file, so the parent reads it back here.
        std::FILE *output = std::fopen(output_name.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char buffer[64] = {};
        // At most 63 bytes are read, and the zeroed buffer keeps the text terminated.
        size_t length = std::fread(buffer, 1, sizeof buffer - 1, output);
        std::fclose(output);
        EXPECT_EQ(std::string(buffer, length), c.output);
    }
    unlink(output_name.c_str());
}

TEST(DriverOptionExits, FatalErrors)
{
    // A bad -save-temps value is fatal: the status is 1 and the message starts with the program
    // name "orv++", which is escaped for the regular expression.
    EXPECT_EXIT(process_arguments({"-save-temps=foo"}), ::testing::ExitedWithCode(1),
                "orv\\+\\+: fatal error: '-save-temps=foo' is an unknown '-save-temps' "
                "option\ncompilation terminated.\n");
    // nvptx names a target that is not configured, and this is fatal even though "disable" follows
    // it in the list.
    EXPECT_EXIT(process_arguments({"-foffload=nvptx,disable"}), ::testing::ExitedWithCode(1),
                "fatal error: ORV is not configured to support nvptx as offload target\n");
}

}  // namespace
}  // namespace orv
