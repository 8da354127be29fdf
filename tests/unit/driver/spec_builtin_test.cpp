// The built-in specs of the C++ row interpreted for hello.cpp: the commands
// that -c, -S and -E give, worked out from the spec texts by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "driver/temp_files.h"
#include "spec_test_support.h"

namespace orv {
namespace {

class BuiltinSpecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is reset first; the built-in specs and compiler rows are then installed only
        // when the run has none, so a run that already holds them keeps them.
        reset_spec_state();
        if (test_run().named_specs.spec_list == nullptr)
            install_builtin_specs(test_run().named_specs);
        if (test_run().specs.compilers == nullptr)
            copy_builtin_compilers(test_run().specs);
        // The input is selected before the compiler row is looked up; 9 is the length of
        // "hello.cpp".
        select_input_file(test_run(), "hello.cpp");
        // Output names point at the fixture's one-slot array, so the spec can write an output name
        // back into names[0], which the tests then read.
        test_run().compilation.output_names = names;
        names[0] = "hello.cpp";
        input_files = &input;
        input_count = 1;
        test_run().compilation.current_compiler =
            find_compiler_entry(test_run(), "hello.cpp", 9, nullptr);
    }
    void TearDown() override
    {
        // Pointers into this fixture's members are cleared before the fixture is destroyed, and
        // the temporary and failure file lists are emptied so the next test starts without them.
        test_run().compilation.output_names = nullptr;
        input_files = nullptr;
        input_count = 0;
        remove_temporary_files();
        clear_failure_files();
    }

    input_file_record input = {"hello.cpp", nullptr, nullptr, 0, 0};

    // The commands of the row's spec with the switches GIVEN.
    command_list commands(const std::vector<const char *> &given)
    {
        // Switches are cleared and the collected commands emptied on every call, so only this
        // call's switches count and only this run's commands come back; run_spec gives 0 on
        // success.
        clear_switches();
        for (const char *s : given)
            add_switch(s);
        collected_commands().clear();
        EXPECT_EQ(run_spec(test_run(), test_run().compilation.current_compiler->spec), 0);
        return collected_commands();
    }

    // The one output-name slot; the spec may replace its text, as CompileOnly shows with
    // "hello.o".
    const char *names[1];
};

using words = std::vector<std::string>;

TEST_F(BuiltinSpecs, CompileOnly)
{
    ASSERT_NE(test_run().compilation.current_compiler, nullptr);
    EXPECT_STREQ(test_run().compilation.current_compiler->suffix, "@c++");
    command_list c = commands({"-c"});
    // The last of the 11 words is a temporary name that cannot be known beforehand, so it is read
    // from the command and checked by its suffix.
    ASSERT_EQ(c.size(), 2u);
    ASSERT_EQ(c[0].size(), 11u);
    std::string temp = c[0][10];
    EXPECT_EQ(c[0], (words{"ckernplus", "-quiet", "-remap", "hello.cpp", "-quiet", "-dumpbase",
                           "hello.cpp", "-auxbase", "hello", "-o", temp}));
    EXPECT_EQ(temp.substr(temp.size() - 2), ".s");
    // The assembler reads the same temporary file that the compiler wrote.
    EXPECT_EQ(c[1], (words{"as", "-o", "hello.o", temp}));
    EXPECT_STREQ(test_run().compilation.output_names[0], "hello.o");
}

TEST_F(BuiltinSpecs, CompileToAssembler)
{
    // With -S there is no assembler step, the output goes straight to hello.s, and -O2 comes
    // between "-auxbase hello" and "-o".
    command_list c = commands({"-S", "-O2"});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (words{"ckernplus", "-quiet", "-remap", "hello.cpp", "-quiet", "-dumpbase",
                           "hello.cpp", "-auxbase", "hello", "-O2", "-o", "hello.s"}));
}

TEST_F(BuiltinSpecs, PreprocessOnly)
{
    command_list c = commands({"-E", "-DX=1"});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (words{"ckernplus", "-E", "-quiet", "-remap", "-DX=1", "hello.cpp"}));
}

TEST_F(BuiltinSpecs, SaveTempsKeepsEveryStageOutput)
{
    // The mode is set beside the switch and reset right after the run, before any ASSERT can
    // return early and leave it set for later tests.
    test_run().command_line.save_temps_mode = 1;
    command_list c = commands({"-save-temps", "-c"});
    test_run().command_line.save_temps_mode = 0;
    // Each stage keeps a file named from the base "hello": hello.ii feeds a -fpreprocessed
    // compile, whose hello.s feeds the assembler.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], (words{"ckernplus", "-E", "-quiet", "-remap", "hello.cpp", "-fpch-preprocess",
                           "-o", "hello.ii"}));
    EXPECT_EQ(c[1], (words{"ckernplus", "-fpreprocessed", "hello.ii", "-quiet", "-dumpbase",
                           "hello.cpp", "-auxbase", "hello", "-o", "hello.s"}));
    EXPECT_EQ(c[2], (words{"as", "-o", "hello.o", "hello.s"}));
}

TEST_F(BuiltinSpecs, CompileAndAssembleToTemporaryObject)
{
    // Without switches the object file is temporary rather than hello.o, and output_names[0] is
    // made to name it.
    command_list c = commands({});
    ASSERT_EQ(c.size(), 2u);
    std::string object = c[1][2];
    EXPECT_EQ(c[1][0], "as");
    EXPECT_EQ(c[1][1], "-o");
    EXPECT_EQ(object.substr(object.size() - 2), ".o");
    EXPECT_NE(object, "hello.o");
    EXPECT_STREQ(test_run().compilation.output_names[0], object.c_str());
}

// The link command calls "sanitize" and "gt"; without sanitizers and
// without -ftree-parallelize-loops both answer nothing.
const char *no_result(run_state &, int, const char **)
{
    // A null result means the function gives no text.
    return nullptr;
}
// The null pair ends the table.
const spec_function link_functions[] = {
    {"sanitize", no_result},
    {"gt", no_result},
    {nullptr, nullptr},
};

TEST_F(BuiltinSpecs, LinkCommandAndPostLink)
{
    // The test table replaces the active functions only for this run; it is put back before the
    // assertions so that a failing ASSERT cannot leave it active.
    test_run().interpreter.active_spec_functions = link_functions;
    clear_switches();
    add_switch("-o", {"prog"});
    // The object to be linked is taken as the output of the single input.
    names[0] = "hello.o";
    // The input index is set to input_count, one past the only input's index 0.
    test_run().compilation.current_input_index = input_count;
    collected_commands().clear();
    EXPECT_EQ(run_spec(test_run(), test_run().named_specs.link_command), 0);
    test_run().interpreter.active_spec_functions = spec_function_table;
    ASSERT_EQ(collected_commands().size(), 2u);
    EXPECT_EQ(collected_commands()[0],
              (words{"linkhub", "-o", "prog", "crt0.o", "hello.o", "-lorv", "-lc", "-lorv"}));
    // After the link a second command is run on the linked program.
    EXPECT_EQ(collected_commands()[1], (words{"exestub", "prog"}));
}

}  // namespace
}  // namespace orv
