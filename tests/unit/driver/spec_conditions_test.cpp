// Braced conditions, switch liveness, the validation walk, spec-function
// calls and response-file braces, driven through the command sink.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_functions.h"
#include "driver/spec_setup.h"
#include "driver/temp_files.h"
#include "scratch_dir.h"
#include "spec_test_support.h"

namespace orv {
namespace {

// The switch text with its separate arguments, for example "-o" with {"f.o"}.
struct test_switch {
    const char *text;
    std::vector<const char *> args;
};

struct condition_case {
    std::vector<test_switch> given;
    const char *spec;
    // The single command's words joined by blanks, or "" when the spec makes no command.
    const char *expected;
};

class SpecConditions : public ::testing::Test {
protected:
    void SetUp() override { reset_spec_state(); }

    void give(const std::vector<test_switch> &given)
    {
        clear_switches();
        for (const test_switch &s : given)
            add_switch(s.text, s.args);
    }

    std::string result(const std::vector<test_switch> &given, const char *spec)
    {
        // result gives "" when no command was collected; otherwise it gives the one command joined
        // into a single string.
        give(given);
        collected_commands().clear();
        run_test_spec(spec);
        if (collected_commands().empty())
            return "";
        return only_command();
    }
};

TEST_F(SpecConditions, ConditionTable)
{
    // Worked cases: with -shared and -pie the "static|shared|r" alternative matches first, and its
    // empty body ends the choice, so the result is ""; with -O2 -O3 the later -O3 cancels -O2; of
    // -fx and -fno-x only the later one is live; "%{DX:yes}" matches "-D X" but not "-D XY" unless
    // a * follows; "%<O2" removes the switch before the brace tests it; "%.d%*" replaces only the
    // suffix of the last path part, so "dir.x/out.o" becomes "dir.x/out.d".
    const condition_case cases[] = {
        {{}, "%{!S:yes}", "yes"},
        {{{"-S", {}}}, "%{!S:yes}", ""},
        {{{"-o", {"f.o"}}}, "%{o*:%*}", "f.o"},
        {{{"-shared", {}}, {"-pie", {}}}, "%{static|shared|r:;pie:-pie}", ""},
        {{{"-pie", {}}}, "%{static|shared|r:;pie:-pie}", "-pie"},
        {{}, "%{a:x;b:y;:z}", "z"},
        {{{"-b", {}}}, "%{a:x;b:y;:z}", "y"},
        {{{"-a", {}}, {"-b", {}}}, "%{a:x;b:y;:z}", "x"},
        {{{"-fsyntax-only", {}}, {"-fno-syntax-only", {}}}, "%{!fsyntax-only:yes}", "yes"},
        {{{"-O2", {}}, {"-O3", {}}}, "%{O*}", "-O2 -O3"},
        {{{"-O2", {}}, {"-O3", {}}}, "%{O2:yes}", ""},
        {{{"-O2", {}}, {"-O0", {}}}, "%{O2:A}%{O0:B}", "B"},
        {{{"-fno-x", {}}, {"-fx", {}}}, "%{fx:A}%{fno-x:B}", "A"},
        {{{"-fx", {}}, {"-fno-x", {}}}, "%{fx:A}%{fno-x:B}", "B"},
        {{{"-Ia", {}}, {"-Fb", {}}, {"-Ic", {}}}, "%{I*&F*}", "-Ia -Fb -Ic"},
        {{{"-D", {"X"}}}, "%{DX:yes}", "yes"},
        {{{"-D", {"XY"}}}, "%{DX:yes}", ""},
        {{{"-D", {"XY"}}}, "%{DX*:yes}", "yes"},
        {{{"-mfoo=bar", {}}}, "%{mfoo=*:v%*}", "vbar"},
        {{{"-mfoo=bar", {}}}, "%{mfoo=*:y%*z}", "ybarz"},
        {{{"-a", {}}}, "%{!a:x}", ""},
        {{{"-a", {}}}, "%{ !a | b : x }", ""},
        {{{"-b", {}}}, "%{ !a | b : x }", "x"},
        {{{"-a*b", {}}}, "%{a\\*b:x}", "x"},
        {{{"-O2", {}}}, "%<O2 %{O2:yes}", ""},
        {{{"-fa", {}}, {"-fb", {}}}, "%<f* %{f*}", ""},
        {{{"-o", {"dir.x/out.o"}}}, "%{o*:%.d%*}", "dir.x/out.d"},
        {{{"-Wa", {}}}, "%{W*:x%{Wa:y}}", "xy"},
    };
    for (const condition_case &c : cases)
        EXPECT_EQ(result(c.given, c.spec), c.expected) << c.spec;
}

TEST_F(SpecConditions, SuffixAndLanguageTests)
{
    select_input_file(test_run(), "a.c");
    // A "%{.c:" test compares the input's suffix exactly, so a.cc matches ".cc" but not ".c".
    EXPECT_EQ(result({}, "%{.c:x}%{.cc:y}"), "x");
    select_input_file(test_run(), "a.cc");
    EXPECT_EQ(result({}, "%{.c:x}%{.cc:y}"), "y");
    // A ",lang" test matches against the current compiler row: the row "@c++" matches ",c++" but
    // not ",c".
    compiler_entry row = {"@c++", "spec", nullptr, 0, 0};
    test_run().compilation.current_compiler = &row;
    EXPECT_EQ(result({}, "%{,c++:x}%{,c:y}"), "x");
}

TEST_F(SpecConditions, OutputBracesRecordTheFileForFailure)
{
    // %W{o*} emits the switch and its argument and records f.o for deletion on failure; the list
    // is cleared afterwards so later tests start without it.
    EXPECT_EQ(result({{"-o", {"f.o"}}}, "%W{o*}"), "-o f.o");
    ASSERT_NE(failure_delete_list.load(), nullptr);
    EXPECT_STREQ(failure_delete_list.load()->name, "f.o");
    clear_failure_files();
}

TEST_F(SpecConditions, LivenessIsDecidedOnceAndMarksCancelledSwitches)
{
    // -O1 is cancelled by the later -O2, and -fno-a by the later -fa.
    give({{"-O1", {}}, {"-O2", {}}, {"-fno-a", {}}, {"-fa", {}}});
    // The first query stores its answer in live_flags and sets checked.
    EXPECT_FALSE(switch_is_live(test_run().parsed, 0, -1));
    EXPECT_EQ(test_run().parsed.switches.entries[0].live_flags, SWITCH_FALSE);
    EXPECT_EQ(test_run().parsed.switches.entries[0].checked, 1);
    EXPECT_FALSE(switch_is_live(test_run().parsed, 0, 1));  // the decision stands
    // Clearing live_flags forces a fresh decision; -O2 is live because no later -O switch follows
    // it.
    test_run().parsed.switches.entries[1].live_flags = 0;
    EXPECT_TRUE(switch_is_live(test_run().parsed, 1, -1));
    EXPECT_EQ(test_run().parsed.switches.entries[1].live_flags, SWITCH_LIVE);
    EXPECT_FALSE(switch_is_live(test_run().parsed, 2, -1));
    EXPECT_TRUE(switch_is_live(test_run().parsed, 3, -1));
}

TEST_F(SpecConditions, ValidationWalkMarksNamedSwitches)
{
    clear_switches();
    add_switch("-Wall");
    add_switch("-fbar");
    // The false argument adds -zz as a switch that is not recognized.
    add_switch("-zz", {}, false);
    add_switch("-c");
    add_switch("-q");
    // Switches named anywhere in the spec, nested bodies and %W braces included, get checked set,
    // but in this walk the unrecognized -zz is skipped.
    mark_switches_of_spec(test_run().parsed, "%{Wall:x} %{f*:%{zz:y}} %{.c:z} %W{q}", false);
    EXPECT_EQ(test_run().parsed.switches.entries[0].checked, 1);
    EXPECT_EQ(test_run().parsed.switches.entries[1].checked, 1);
    EXPECT_EQ(test_run().parsed.switches.entries[2].checked, 0);  // not recognized
    EXPECT_EQ(test_run().parsed.switches.entries[3].checked, 0);  // a suffix test names no switch
    EXPECT_EQ(test_run().parsed.switches.entries[4].checked, 1);
    // With true, the same walk also marks the unrecognized -zz.
    mark_switches_of_spec(test_run().parsed, "%{f*:%{zz:y}}", true);
    EXPECT_EQ(test_run().parsed.switches.entries[2].checked, 1);
}

// Spec functions for the tests: "first" gives its first argument, "yes" the
// empty text, "none" nothing, "record" remembers its arguments.
std::vector<std::string> recorded_arguments;

const char *fn_first(run_state &, int argc, const char **argv)
{
    // With no arguments there is no result.
    return argc > 0 ? argv[0] : nullptr;
}
const char *fn_yes(run_state &, int, const char **)
{
    return "";
}
const char *fn_none(run_state &, int, const char **)
{
    return nullptr;
}
const char *fn_record(run_state &, int argc, const char **argv)
{
    recorded_arguments.assign(argv, argv + argc);
    return nullptr;
}
const char *fn_bad(run_state &, int, const char **)
{
    // The result text is itself interpreted, so its %e makes the whole spec fail with -1, as
    // FailedResultFailsTheSpec checks.
    return "%e bad result";
}
const spec_function test_functions[] = {
    {"first", fn_first},   {"yes", fn_yes}, {"none", fn_none},
    {"record", fn_record}, {"bad", fn_bad}, {nullptr, nullptr},
};

class SpecFunctions : public SpecConditions {
protected:
    void SetUp() override
    {
        SpecConditions::SetUp();
        // Specs in these tests call only the functions in test_functions.
        test_run().interpreter.active_spec_functions = test_functions;
    }
    // The standard table is restored so that tests outside this fixture use it.
    void TearDown() override { test_run().interpreter.active_spec_functions = spec_function_table; }
};

TEST_F(SpecFunctions, CallsGiveWordsAndResults)
{
    // Arguments are split at blanks, with a run of blanks counting once; %{q:c} adds nothing
    // without -q, so "b" stays its own word; record gives no result, so no command is collected.
    EXPECT_EQ(result({}, "%:record(a  b%{q:c} d)"), "");
    EXPECT_EQ(recorded_arguments, (std::vector<std::string>{"a", "b", "d"}));
    // Parentheses nested in an argument stay part of the word "f(x)".
    EXPECT_EQ(result({}, "%:record(f(x) y)"), "");
    EXPECT_EQ(recorded_arguments, (std::vector<std::string>{"f(x)", "y"}));
    // The result joins the text before it, but the text after it starts a new word: "premid post
    // tail".
    EXPECT_EQ(result({}, "pre%:first(mid)post tail"), "premid post tail");
    // An empty result counts as true and a null result as false in a braced condition.
    EXPECT_EQ(result({}, "%{%:yes():x}%{%:none():y}"), "x");
    // %* inside function arguments gives the part matched by the pattern, "bar".
    EXPECT_EQ(result({{"-mfoo=bar", {}}}, "%{mfoo=*:%:first(%*)}"), "bar");
    EXPECT_EQ(test_run().interpreter.spec_function_depth, 0);
    // Lookup needs the whole name: the four-letter prefix "firs" does not find "first".
    EXPECT_EQ(find_spec_function(test_run().interpreter.active_spec_functions, "firs", 4), nullptr);
}

// A directory option inserted into a function's arguments is one word, as
// in a command.
TEST_F(SpecFunctions, DirectoryOptionsInArgumentsStayWholeWords)
{
    orv::test::scratch_dir scratch("orv-libdir-");
    const std::string &directory = scratch.path();
    // The directory is added with a trailing "/", and %D gives it without the slash as a single
    // "-L" word.
    insert_prefix(test_run().installation, &test_run().installation.startfile_search_path,
                  (std::string(directory) + "/").c_str(), nullptr, 1, 0, 0);
    EXPECT_EQ(result({}, "%:record(%D)"), "");
    EXPECT_EQ(recorded_arguments, (std::vector<std::string>{std::string("-L") + directory}));
    test_run().installation.sysroot = "/root";
    test_run().installation.sysroot_hdrs_suffix = "/hdrs";
    EXPECT_EQ(result({}, "%:record(%I)"), "");
    EXPECT_EQ(recorded_arguments, (std::vector<std::string>{"-isysroot", "/root/hdrs"}));
    // The sysroot fields and the search path are reset so that later tests do not see them.
    test_run().installation.sysroot = nullptr;
    test_run().installation.sysroot_hdrs_suffix = nullptr;
    clear_search_path(&test_run().installation.startfile_search_path);
}

TEST_F(SpecFunctions, FailedResultFailsTheSpec)
{
    // Stderr is captured to hold the error message; its text is not checked.
    testing::internal::CaptureStderr();
    give({});
    EXPECT_EQ(run_test_spec("a %:bad() b"), -1);
    testing::internal::GetCapturedStderr();
}

TEST_F(SpecFunctions, CallInsideResponseBracesKeepsCollectedArguments)
{
    // With a response file in use, the words of %@{...} go into a file, the command gets a single
    // "@file" word, and the function's result "q" lands in the file after "p".
    test_run().command_line.response_file_given = true;
    result({{"-Ia", {}}}, "cmd %@{Ia:p %:first(q)}");
    ASSERT_EQ(collected_commands().size(), 1u);
    const std::vector<std::string> &w = collected_commands()[0];
    ASSERT_EQ(w.size(), 2u);
    ASSERT_EQ(w[1][0], '@');
    std::ifstream file(w[1].substr(1));
    std::stringstream contents;
    contents << file.rdbuf();
    EXPECT_EQ(contents.str(), "p\nq\n");
    remove_temporary_files();
}

TEST_F(SpecFunctions, MalformedCallsAreFatal)
{
    // The messages are regular expressions, so each '.' stands for a quote character.
    struct fatal_case {
        const char *spec;
        const char *message;
    };
    const fatal_case cases[] = {
        {"%:first", "no arguments for spec function"},
        {"%:fi!rst(a)", "malformed spec function name"},
        {"%:first(a", "malformed spec function arguments"},
        {"%:nosuch(a)", "unknown spec function .nosuch."},
        {"%:first(%e x)", "error in arguments to spec function .first."},
    };
    for (const fatal_case &c : cases)
        EXPECT_EXIT(result({}, c.spec), testing::ExitedWithCode(1), c.message) << c.spec;
}

TEST_F(SpecConditions, ResponseFileErrors)
{
    test_run().command_line.response_file_given = true;
    const char *names[1] = {"a.o"};
    test_run().compilation.output_names = names;
    test_run().parsed.input_count = 1;
    // Inside the %@ braces, %o tries to open a response file of its own while one is already open.
    EXPECT_EXIT(result({{"-L", {}}}, "%@{L:%o}"), testing::ExitedWithCode(1),
                "cannot open nested response file");
    // A new interpreter has no response file open, so flushing one is fatal.
    spec_interpreter interpreter(test_run());
    EXPECT_EXIT(interpreter.flush_response_file(), testing::ExitedWithCode(1),
                "cannot close nonexistent response file");
    test_run().compilation.output_names = nullptr;
    test_run().parsed.input_count = 0;
}

TEST_F(SpecConditions, MalformedBracesAreFatal)
{
    struct fatal_case {
        const char *spec;
        const char *message;
    };
    // Each malformed brace, with the part at which parsing stops reported in the message.
    const fatal_case cases[] = {
        {"%{a&b:x}", "braced spec .a&b:x}. is invalid at .:."},
        {"%{a:x;:y;b:z}", "is invalid at .b."},
        {"%{a|b*:%*}", "braced spec body .%\\*}. is invalid"},
        {"%{a:x", "braced spec body .x. is invalid"},
        {"%{a\\", "braced spec .a\\\\. ends in escape"},
        {"%{!a&b}", "is invalid at .&."},
        {"%{.c*:x}", "is invalid at .:."},
        {"%{a?}", "is invalid at .\\?."},
        {"%{:x}", "is invalid at .:."},
        {"%{a|:x}", "is invalid at .|."},
    };
    for (const fatal_case &c : cases)
        EXPECT_EXIT(result({{"-a", {}}}, c.spec), testing::ExitedWithCode(1), c.message) << c.spec;
}

}  // namespace
}  // namespace orv
