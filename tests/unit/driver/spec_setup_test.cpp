// Loading the specs: built-in specs, the installation's "specs" file found on
// the startfile path, -specs= files, self specs, option default specs, the
// sysroot suffix and the two switch tables of -fcompare-debug. Each scenario
// runs in a child process (the run state is process-wide) and reports what
// it found on the standard error stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "command_line_helpers.h"
#include "driver/compiler_driver.h"
#include "driver/compilers_table.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "driver/spec_setup.h"
#include "scratch_dir.h"
#include "support/xalloc.h"

namespace orv {
namespace {

// Stand-ins for the spec functions that the driver's own self specs and
// -fcompare-debug call: "gt" (A > B) and "compare-debug-self-opt", which
// names the table it was applied to.
const char *fn_greater(run_state &, int argc, const char **argv)
{
    // Compares the last two words as integers and returns a non-null result only when the
    // next-to-last is greater: with {"5", "3"}, 5 > 3 matches, with {"3", "5"} it gives nullptr,
    // and fewer than two words always give nullptr.
    return argc >= 2 && std::atol(argv[argc - 2]) > std::atol(argv[argc - 1]) ? "" : nullptr;
}
const char *fn_mode_option(run_state &run, int, const char **)
{
    // The sign of compare_debug_mode picks the word: a negative mode gives -fsecond-table, zero or
    // positive gives -ffirst-table. CompareDebugPreparesTwoSwitchTables expects mode 1 with
    // -ffirst-table only in the live table and -fsecond-table only in switch_table_second.
    return run.command_line.compare_debug_mode < 0 ? "-fsecond-table" : "-ffirst-table";
}
// The {nullptr, nullptr} pair ends the table.
const spec_function setup_functions[] = {
    {"gt", fn_greater},
    {"compare-debug-self-opt", fn_mode_option},
    {nullptr, nullptr},
};

// Decodes "orv++" + ARGS into DRIVER as the run does, then loads the specs.
void load_specs_for(compiler_driver &driver, const std::vector<std::string> &args)
{
    // Decoded options live in process-wide state, so it is emptied before this run's arguments are
    // decoded.
    clear_command_line_state();
    // Self specs and -fcompare-debug call "gt" and "compare-debug-self-opt" while the specs load,
    // so the table has to be in place before load_specs.
    driver.state.interpreter.active_spec_functions = setup_functions;
    // The option obstack is process-wide; the guard starts it at most once.
    if (!option_obstack_started())
        start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);
    obstack_setup(&driver.state.storage.driver_obstack, 0, 0, malloc_or_exit, std::free);
    std::vector<char *> argv;
    // argv[0] is the program name, so the count passed below is args.size() + 1 (2 for {"-v"});
    // the trailing nullptr is not counted.
    argv.push_back(strdup_or_exit("orv++"));
    for (const std::string &arg : args)
        argv.push_back(strdup_or_exit(arg.c_str()));
    argv.push_back(nullptr);
    decode_argument_vector(static_cast<int>(args.size() + 1), argv.data(), OPTCLASS_DRIVER,
                           &driver.decoded_args, &driver.decoded_arg_count);
    // Same order as a run: decode the arguments, assemble the multilib tables, then load the
    // specs.
    driver.assemble_multilib_tables();
    driver.load_specs();
}

std::string last_switch(const compiler_driver &driver)
{
    if (driver.state.parsed.switches.count == 0)
        return "<none>";
    return std::string("-") +
           driver.state.parsed.switches.entries[driver.state.parsed.switches.count - 1].text;
}

// Matches the stored text exactly, without the dash: pass "ffirst-table", not "-ffirst-table".
bool has_switch(const switch_table &table, const char *text)
{
    for (int i = 0; i < table.count; i++)
        if (std::strcmp(table.entries[i].text, text) == 0)
            return true;
    return false;
}

// dir is declared after scratch, so scratch is constructed first and dir can take its path.
class SpecSetup : public ::testing::Test {
protected:
    std::string write_file(const char *name, const char *text)
    {
        std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    orv::test::scratch_dir scratch{"specsetup"};
    std::string dir = scratch.path();
};

// Without a specs file, -v announces the built-in specs. -march=pentium is not on the command
// line, so as the last switch it shows that loading the specs added switches.
TEST_F(SpecSetup, BuiltInSpecsUnderVerbose)
{
    // _exit skips stdio flushing, so stderr is flushed first or the line could be lost before the
    // death-test matcher reads it.
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-v"});
            std::fprintf(stderr, "rows=%d suffix=%s multilib=%s tail=%s\n",
                         driver.state.specs.compiler_count,
                         driver.state.installation.machine_suffix,
                         driver.state.installation.multilib_dir == nullptr
                             ? "none"
                             : driver.state.installation.multilib_dir,
                         last_switch(driver).c_str());
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "Using built-in specs\\.\n(.|\n)*rows=106 suffix=moxit/10/ multilib=none "
        "tail=-march=pentium");
}

// The -specs= file replaces asm and marks it user-defined. Its self spec %{O2:-fno-inline} fires
// because -O2 was given, so -fno-inline ends the switch table.
TEST_F(SpecSetup, UserSpecsFileChangesSpecsAndAddsSelfSpec)
{
    std::string file =
        write_file("user.specs", "*asm:\n--user-asm\n\n*self_spec:\n%{O2:-fno-inline}\n\n");
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-specs=" + file, "-O2"});
            named_spec *asm_spec = find_named_spec(driver.state.named_specs, "asm", 3);
            std::fprintf(stderr, "asm=%s user=%d tail=%s\n", named_spec_text(asm_spec),
                         asm_spec->user_defined ? 1 : 0, last_switch(driver).c_str());
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "asm=--user-asm user=1 tail=-fno-inline");
}

TEST_F(SpecSetup, InstallationSpecsFileOnTheStartfilePath)
{
    // The file must be named "specs" to be found as the installation's file through the -B
    // directory on the startfile path.
    write_file("specs", "*cpp:\nmain-cpp\n\n*sysroot_suffix_spec:\n/sfx\n\n");
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-v", "-B" + dir + "/", "--sysroot=/sr"});
            std::fprintf(stderr, "cpp=%s sysroot_suffix=%s link=%s\n",
                         named_spec_text(find_named_spec(driver.state.named_specs, "cpp", 3)),
                         driver.state.installation.sysroot_suffix,
                         named_spec_text(find_named_spec(driver.state.named_specs, "link", 4)));
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "Reading specs from [^\n]*/specs\n(.|\n)*cpp=main-cpp "
        "sysroot_suffix=/sfx "
        "link=%\\(sysroot_spec\\) \n");
}

// Two words in the suffix spec print an error, yet the process keeps going (exit code 0) and
// sysroot_suffix stays null.
TEST_F(SpecSetup, SysrootSuffixWithTwoWordsIsAnError)
{
    write_file("specs", "*sysroot_suffix_spec:\n/a /b\n\n");
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-B" + dir + "/"});
            std::fprintf(stderr, "suffix=%s\n",
                         driver.state.installation.sysroot_suffix == nullptr ? "none" : "set");
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "more than one argument to .SYSROOT_SUFFIX_SPEC.\n(.|\n)*suffix=none");
}

// Only switches that some spec names are marked checked: -Wno-foo-bar and -pg get 1, while
// -Wfoo-bar, -fno-such-thing and the unknown -qqq stay 0.
TEST_F(SpecSetup, SwitchesThatSpecsNameAreChecked)
{
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-Wno-foo-bar", "-Wfoo-bar", "-fno-such-thing", "-pg", "-qqq"});
            for (int i = 0; i < driver.state.parsed.switches.count; i++)
                std::fprintf(stderr, "[-%s %d]", driver.state.parsed.switches.entries[i].text,
                             driver.state.parsed.switches.entries[i].checked);
            std::fprintf(stderr, "\n");
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[-Wno-foo-bar 1\\]\\[-Wfoo-bar 0\\]\\[-fno-such-thing 0\\]"
        "\\[-pg 1\\]\\[-qqq 0\\]");
}

// -fcompare-debug leaves mode 1 and fills two tables through compare-debug-self-opt: -ffirst-table
// only in the live table, -fsecond-table only in switch_table_second.
TEST_F(SpecSetup, CompareDebugPreparesTwoSwitchTables)
{
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {"-fcompare-debug"});
            std::fprintf(stderr, "mode=%d live=%d%d second=%d%d\n",
                         driver.state.command_line.compare_debug_mode,
                         has_switch(driver.state.parsed.switches, "ffirst-table"),
                         has_switch(driver.state.parsed.switches, "fsecond-table"),
                         has_switch(driver.state.parsed.switch_table_second, "ffirst-table"),
                         has_switch(driver.state.parsed.switch_table_second, "fsecond-table"));
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "mode=1 live=10 second=01");
}

// A self-spec word must begin with '-' and hold more than the dash; each violation is fatal with
// exit code 1.
TEST_F(SpecSetup, SelfSpecWordsMustBeOptions)
{
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {});
            apply_self_spec(driver.state, "-");
        },
        testing::ExitedWithCode(1), "spec-generated switch is just .-.");
    // Any word not starting with '-' is rejected, even when it would be a plain file name on the
    // command line.
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {});
            apply_self_spec(driver.state, "foo");
        },
        testing::ExitedWithCode(1), "switch .foo. does not start with .-.");
}

// "-o out.o" from a self spec is stored directly as switch "o" with argument "out.o": recognized
// but unchecked, and output_given stays 0. The default spec for tune afterwards adds no switch, so
// -o is still last.
TEST_F(SpecSetup, SelfSpecOutputOptionBypassesTheHandler)
{
    EXPECT_EXIT(
        {
            compiler_driver driver(false, false);
            load_specs_for(driver, {});
            apply_self_spec(driver.state, "-o out.o");
            const switch_record &last =
                driver.state.parsed.switches.entries[driver.state.parsed.switches.count - 1];
            std::fprintf(stderr, "text=%s arg=%s checked=%d recognized=%d given=%d\n", last.text,
                         last.args[0], last.checked, last.recognized,
                         driver.state.command_line.output_given);
            apply_option_default_spec(driver.state, "tune", "%{!mtune=*:-mtune=%(VALUE)}");
            std::fprintf(stderr, "after_tune=%s\n", last_switch(driver).c_str());
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "text=o arg=out.o checked=0 recognized=1 given=0\nafter_tune=-o");
}

}  // namespace
}  // namespace orv
