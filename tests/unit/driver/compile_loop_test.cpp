// Input classification, the compilation loop (with the second compilation
// and the dump comparison of -fcompare-debug), the link step and the end of
// the run, driven through a command sink that records each command and can
// fail chosen ones. The inputs use suffixes of their own, with rows added to
// the compilers table: ".zz" compiles with "zcomp", ".nn" names a compiler
// that is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/compiler_driver.h"
#include "driver/env_manager.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/temp_files.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "spec_test_support.h"

namespace orv {
namespace {

bool exists(const std::string &name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

std::string read_file(const std::string &name)
{
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the sink does besides recording: the inputs whose commands fail, the
// dump texts the two compilations of -fcompare-debug write (none: no dump).
struct sink_behaviour {
    std::set<std::string> failing_inputs;
    std::string dump_text[2];
    bool write_dumps = false;
    std::string dump_dir;
};

sink_behaviour &behaviour()
{
    static sink_behaviour b;
    return b;
}

// Records the command, counts it as run, writes the file that follows "-o",
// stands in for compare-debug-dump-opt, and fails when an argument names a
// failing input.
int recording_sink(run_state &run, vec<const char *> *&command)
{
    collect_command(run, command);
    run.compilation.commands_run_count++;
    std::vector<const char *> argv(command->address(), command->address() + vec_length(command));
    argv.push_back(nullptr);
    bool fail = false;
    for (uint32_t i = 0; i < vec_length(command); i++) {
        std::string word = (*command)[i];
        if (behaviour().failing_inputs.count(word) != 0)
            fail = true;
        if (word == "-o" && i + 1 < vec_length(command))
            std::ofstream((*command)[i + 1]) << "output";
    }
    if (run.command_line.compare_debug_mode != 0 && behaviour().write_dumps &&
        std::string((*command)[0]) == "zcomp") {
        int which = run.command_line.compare_debug_mode > 0 ? 0 : 1;
        std::string name = behaviour().dump_dir + "/dump" + std::to_string(which);
        std::ofstream(name) << behaviour().dump_text[which];
        run.compilation.final_insns_dumps[which] = strdup_or_exit(name.c_str());
    }
    return fail ? -1 : 0;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

std::vector<std::string> command_texts()
{
    std::vector<std::string> texts;
    for (const auto &command : collected_commands())
        texts.push_back(joined(command));
    return texts;
}

class CompileLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_loop_state();
        behaviour() = sink_behaviour{};
        global_diagnostic_engine->counts[kind_error] = 0;
        driver_.state.command_line.compile_only = 0;
        driver_.state.command_line.output_given = 0;
        driver_.state.compilation.library_inputs_added = 0;
        driver_.state.command_line.subprocess_help = 0;
        driver_.state.command_line.help_requested = 0;
        driver_.state.compilation.commands_run_count = 0;
        verbose_flag = 0;
        active_option_values.x_fwpa_ = nullptr;

        root_ = scratch_.path();
        behaviour().dump_dir = root_;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        orv::moxit_forget_working_directory();
    }

    // The run state at its start, with the test's compilers-table rows, link
    // command and command sink. The tests' link commands are literals, which
    // the run state does not own.
    void reset_loop_state()
    {
        driver_.state.named_specs.link_command = builtin_link_command;
        reset_spec_state();
        driver_.state.release();
        obstack_setup(&driver_.state.storage.driver_obstack, 0, 0, malloc_or_exit, std::free);
        copy_builtin_compilers(driver_.state.specs);
        append_compiler_entry(
            driver_.state.specs, strdup_or_exit(".zz"),
            strdup_or_exit("zcomp %{second:-second-table} %i -o %{!second:%w}%b.zo\n"));
        append_compiler_entry(driver_.state.specs, strdup_or_exit(".nn"), strdup_or_exit("#Zed"));
        driver_.state.interpreter.command_sink = recording_sink;
        driver_.state.named_specs.link_command = "zlink %o";
    }

    void TearDown() override
    {
        driver_.state.named_specs.link_command = builtin_link_command;
        clear_switches(driver_.state.parsed);
        release_output_names();
        clear_failure_files();
        remove_temporary_files();
        clear_search_path(&driver_.state.installation.exec_search_path);
        driver_.state.command_line.compare_debug_mode = 0;
        verbose_flag = 0;
        ASSERT_EQ(chdir("/"), 0);
        orv::moxit_forget_working_directory();
    }

    // The classification's array, which the test's reset of the driver
    // state would otherwise drop.
    void release_output_names()
    {
        std::free(driver_.state.compilation.output_names);
        driver_.state.compilation.output_names = nullptr;
    }

    void add_inputs(std::vector<const char *> names)
    {
        for (const char *name : names)
            append_input_file(driver_.state.parsed, name, nullptr);
        terminate_input_list(driver_.state.parsed);
    }

    // Classifies, compiles and links as the run does; returns the messages.
    std::string run_steps()
    {
        ::testing::internal::CaptureStderr();
        if (!driver_.classify_inputs()) {
            driver_.do_spec_on_infiles();
            driver_.run_link_step("orv++");
        }
        return ::testing::internal::GetCapturedStderr();
    }

    int error_count() { return global_diagnostic_engine->counts[kind_error]; }

    compiler_driver driver_{false, false};
    orv::test::scratch_dir scratch_{"orv-compileloop-"};
    std::string root_;
};

TEST_F(CompileLoop, CompilesEachInputAndLinksTheOutputsWithTheObjects)
{
    add_inputs({"a.zz", "lib.o", "b.zz"});
    EXPECT_EQ(run_steps(), "");
    EXPECT_EQ(command_texts(), (std::vector<std::string>{"zcomp a.zz -o a.zo", "zcomp b.zz -o b.zo",
                                                         "zlink a.zo lib.o b.zo"}));
    EXPECT_EQ(driver_.link_only_inputs[1], 1);
    EXPECT_EQ(error_count(), 0);
    // The outputs of successful inputs are kept.
    EXPECT_TRUE(exists("a.zo"));
    EXPECT_EQ(failure_delete_list.load(), nullptr);
}

TEST_F(CompileLoop, AFailedInputLosesItsOutputAndNothingLinks)
{
    add_inputs({"a.zz", "b.zz"});
    behaviour().failing_inputs = {"a.zz"};
    EXPECT_EQ(run_steps(), "");
    EXPECT_EQ(command_texts(),
              (std::vector<std::string>{"zcomp a.zz -o a.zo", "zcomp b.zz -o b.zo"}));
    EXPECT_EQ(error_count(), 1);
    EXPECT_FALSE(exists("a.zo"));
    EXPECT_TRUE(exists("b.zo"));
}

TEST_F(CompileLoop, CompilerNotInstalled)
{
    add_inputs({"x.nn", "b.zz"});
    EXPECT_EQ(run_steps(), "orv++: error: x.nn: Zed compiler not installed on this system\n");
    EXPECT_EQ(command_texts(), (std::vector<std::string>{"zcomp b.zz -o b.zo"}));
    // The error, and the failed input.
    EXPECT_EQ(error_count(), 2);
}

TEST_F(CompileLoop, UnusedLinkerInputWithoutLinking)
{
    // -c: the link command runs but gives no command.
    driver_.state.command_line.compile_only = 1;
    driver_.state.named_specs.link_command = "%{!c:zlink %o}";
    add_switch("-c", {}, true, driver_.state.parsed);
    add_inputs({"lib.o", "b.zz"});
    EXPECT_EQ(run_steps(),
              "orv++: warning: lib.o: linker input file unused because linking not done\n");
    EXPECT_EQ(command_texts(), (std::vector<std::string>{"zcomp b.zz -o b.zo"}));
}

TEST_F(CompileLoop, LinkerWordsAreNotNamedWhenUnused)
{
    driver_.state.command_line.compile_only = 1;
    driver_.state.named_specs.link_command = "";
    append_input_file(driver_.state.parsed, "-lm", "*");
    terminate_input_list(driver_.state.parsed);
    EXPECT_EQ(run_steps(), "");
}

TEST_F(CompileLoop, AFailedLinkIsOneError)
{
    add_inputs({"a.zz", "lib.o"});
    behaviour().failing_inputs = {"lib.o"};
    run_steps();
    EXPECT_EQ(command_texts().size(), 2u);
    EXPECT_EQ(error_count(), 1);
}

// The output of a failed link is no program: it goes, whatever the link left.
// The link's output is recorded for deletion on failure; a failed link that
// never wrote it leaves the older file alone, since the run did not make it.
TEST_F(CompileLoop, AFailedLinkKeepsAnOutputItNeverWrote)
{
    for (const char *output : {"a.out", "prog"}) {
        std::ofstream(output) << "stale";
        driver_.state.command_line.output_given = std::strcmp(output, "a.out") != 0;
        driver_.state.command_line.output_file =
            driver_.state.command_line.output_given ? output : nullptr;
        add_inputs({"a.zz", "lib.o"});
        behaviour().failing_inputs = {"lib.o"};
        run_steps();
        driver_.finish_run();
        EXPECT_TRUE(exists(output)) << output;
        reset_loop_state();
    }
}

TEST_F(CompileLoop, NoInputFilesIsFatal)
{
    EXPECT_EXIT(driver_.classify_inputs(), ::testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: no input files\ncompilation terminated.\n$");
    // Only libraries added by the language hook count as none too.
    add_inputs({"-lvelstd"});
    driver_.state.compilation.library_inputs_added = 1;
    EXPECT_EXIT(driver_.classify_inputs(), ::testing::ExitedWithCode(1), "no input files");
}

TEST_F(CompileLoop, EarlierErrorsStopBeforeClassifying)
{
    add_inputs({"a.zz"});
    global_diagnostic_engine->counts[kind_error] = 1;
    EXPECT_TRUE(driver_.classify_inputs());
}

TEST_F(CompileLoop, OutputWithSeveralCompiledInputs)
{
    add_inputs({"a.zz", "b.zz", "c.o"});
    driver_.state.command_line.compile_only = 1;
    driver_.state.command_line.output_given = 1;
    EXPECT_EXIT(driver_.classify_inputs(), ::testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: cannot specify '-o' with '-c', '-S' or '-E' with "
                "multiple files\n");
    // One compiled input and an object are fine.
    driver_.state.parsed.input_files[1].name = "b.o";
    EXPECT_FALSE(driver_.classify_inputs());
}

TEST_F(CompileLoop, InputsAreCombinedUnderOutputOrWpaWhenEveryCompilerIsCombinable)
{
    // ".go" names a combinable compiler, ".zz" one that is not.
    struct {
        std::vector<const char *> inputs;
        int output;
        const char *wpa;
        bool combined;
    } const cases[] = {
        {{"a.go", "b.go"}, 1, nullptr, true},  {{"a.go", "b.go"}, 0, "", true},
        {{"a.go", "b.go"}, 0, nullptr, false}, {{"a.go", "b.zz"}, 1, nullptr, false},
        {{"a.go", "x.o"}, 1, nullptr, true},
    };
    for (const auto &c : cases) {
        release_output_names();
        reset_loop_state();
        add_inputs(c.inputs);
        driver_.state.command_line.output_given = c.output;
        active_option_values.x_fwpa_ = c.wpa;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(driver_.classify_inputs());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(driver_.state.compilation.inputs_combined, c.combined)
            << c.inputs[1] << " " << c.output;
    }
    active_option_values.x_fwpa_ = nullptr;
}

TEST_F(CompileLoop, ASecondInputOfAnotherLanguageKeepsItsCompiler)
{
    // After a counted input, an input with another compiler and an explicit
    // language gets its row without becoming the current compiler; without
    // a language it is counted.
    append_input_file(driver_.state.parsed, "a.zz", nullptr);
    append_input_file(driver_.state.parsed, "b.cpp", "c++");
    append_input_file(driver_.state.parsed, "c.go", nullptr);
    terminate_input_list(driver_.state.parsed);
    EXPECT_FALSE(driver_.classify_inputs());
    compiler_entry *zz = find_compiler_entry(driver_.state, "a.zz", 4, nullptr);
    compiler_entry *go = find_compiler_entry(driver_.state, "c.go", 4, nullptr);
    EXPECT_EQ(driver_.state.parsed.input_files[0].compiler, zz);
    EXPECT_EQ(driver_.state.parsed.input_files[1].compiler,
              find_compiler_entry(driver_.state, "b.cpp", 5, "c++"));
    EXPECT_EQ(driver_.state.parsed.input_files[2].compiler, go);
    EXPECT_EQ(driver_.state.compilation.current_compiler, go);
    EXPECT_EQ(driver_.link_only_inputs[1], 0);
}

TEST_F(CompileLoop, LinkerFallsBackToLdWithoutLinkhub)
{
    add_inputs({"lib.o"});
    define_spec(driver_.state.named_specs, "linker", "linkhub", false);
    run_steps();
    EXPECT_STREQ(driver_.state.named_specs.spec_text_linker, "ld");
    EXPECT_STREQ(driver_.state.named_specs.spec_text_lto_orv, "orv++");

    // Found on the exec search path, linkhub stays.
    define_spec(driver_.state.named_specs, "linker", "linkhub", false);
    std::ofstream(root_ + "/linkhub") << "#!/bin/sh\n";
    ASSERT_EQ(chmod((root_ + "/linkhub").c_str(), 0755), 0);
    insert_prefix(driver_.state.installation, &driver_.state.installation.exec_search_path,
                  (root_ + "/").c_str(), nullptr, 1, 0, 0);
    run_steps();
    EXPECT_STREQ(driver_.state.named_specs.spec_text_linker, "linkhub");
}

TEST_F(CompileLoop, LinkExportsTheSearchPathsUnderVerbose)
{
    add_inputs({"lib.o"});
    verbose_flag = 1;
    std::string messages = run_steps();
    EXPECT_NE(messages.find("COMPILER_PATH="), std::string::npos) << messages;
    EXPECT_NE(messages.find("LIBRARY_PATH="), std::string::npos) << messages;
}

TEST_F(CompileLoop, TargetHelpPrintsTheLinkerTextAndHelpEqualsDoesNotLink)
{
    add_inputs({"lib.o"});
    driver_.state.command_line.subprocess_help = 1;
    ::testing::internal::CaptureStdout();
    run_steps();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nLinker options\n==============\n\n"
              "Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
    EXPECT_EQ(command_texts().size(), 1u);

    collected_commands().clear();
    driver_.state.command_line.subprocess_help = 2;
    run_steps();
    EXPECT_TRUE(collected_commands().empty());
}

class CompareDebug : public CompileLoop {
protected:
    void SetUp() override
    {
        CompileLoop::SetUp();
        driver_.state.command_line.compare_debug_mode = 1;
        behaviour().write_dumps = true;
        // The second table holds a switch of its own.
        driver_.state.parsed.switch_table_first = driver_.state.parsed.switches;
        driver_.state.parsed.switches = {};
        add_switch("-second", {}, true, driver_.state.parsed);
        driver_.state.parsed.switch_table_second = driver_.state.parsed.switches;
        driver_.state.parsed.switches = driver_.state.parsed.switch_table_first;
    }
    void TearDown() override
    {
        switch_table saved = driver_.state.parsed.switches;
        driver_.state.parsed.switches = driver_.state.parsed.switch_table_second;
        clear_switches(driver_.state.parsed);
        driver_.state.parsed.switches = saved;
        driver_.state.parsed.switch_table_second = {};
        CompileLoop::TearDown();
    }
};

TEST_F(CompareDebug, IdenticalDumpsPass)
{
    add_inputs({"a.zz"});
    behaviour().dump_text[0] = behaviour().dump_text[1] = "insns\n";
    verbose_flag = 1;
    std::string messages = run_steps();
    size_t recompiling = messages.find("orv++: note: recompiling with '-fcompare-debug'\n");
    size_t comparing = messages.find("orv++: note: comparing final insns dumps\n");
    ASSERT_NE(comparing, std::string::npos) << messages;
    EXPECT_LT(recompiling, comparing) << messages;
    EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
    std::vector<std::string> texts = command_texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "zcomp a.zz -o a.zo");
    // The second compilation runs with the second table, then the first is
    // live again for the link.
    EXPECT_EQ(texts[1], "zcomp -second-table a.zz -o a.gk.zo");
    EXPECT_EQ(texts[2], "zlink a.zo");
    EXPECT_EQ(driver_.state.command_line.compare_debug_mode, 1);
    EXPECT_EQ(driver_.state.compilation.final_insns_dumps[0], nullptr);
    EXPECT_EQ(driver_.state.compilation.final_insns_dumps[1], nullptr);
}

TEST_F(CompareDebug, DumpsThatDifferInOneByteFail)
{
    add_inputs({"a.zz"});
    behaviour().dump_text[0] = "insns\n";
    behaviour().dump_text[1] = "insns\nx";
    EXPECT_EQ(run_steps(), "orv++: error: a.zz: '-fcompare-debug' failure\n");
    EXPECT_EQ(error_count(), 2);
    EXPECT_EQ(command_texts().size(), 2u);
    EXPECT_FALSE(exists("a.zo"));
}

TEST_F(CompareDebug, FailedRecompilationStillCompares)
{
    add_inputs({"a.zz"});
    behaviour().dump_text[0] = "one";
    behaviour().dump_text[1] = "two";
    // Only the second compilation names this switch's word.
    behaviour().failing_inputs = {"-second-table"};
    EXPECT_EQ(run_steps(), "orv++: error: during '-fcompare-debug' recompilation\n"
                           "orv++: error: a.zz: '-fcompare-debug' failure\n");
}

TEST_F(CompareDebug, MissingDumpFile)
{
    add_inputs({"a.zz"});
    behaviour().dump_text[0] = behaviour().dump_text[1] = "same";
    // The first compilation names a dump that it never writes.
    driver_.state.compilation.final_insns_dumps[0] = nullptr;
    behaviour().write_dumps = false;
    driver_.state.interpreter.command_sink = [](run_state &run, vec<const char *> *&command) {
        int result = recording_sink(run, command);
        if (std::string((*command)[0]) != "zcomp")
            return result;
        int which = run.command_line.compare_debug_mode > 0 ? 0 : 1;
        std::string name = behaviour().dump_dir + "/absent" + std::to_string(which);
        run.compilation.final_insns_dumps[which] = strdup_or_exit(name.c_str());
        return result;
    };
    std::string messages = run_steps();
    EXPECT_EQ(messages,
              "orv++: error: a.zz: could not open compare-debug file " + root_ + "/absent0\n");
}

// A failed run removes its temporaries and the outputs it made, and keeps an
// output it did not change.
TEST_F(CompileLoop, FinishRunRemovesTheTemporaryFilesAndChangedOutputs)
{
    std::string temp = root_ + "/t.s";
    std::string made = root_ + "/o.zo";
    std::string kept = root_ + "/kept.zo";
    std::ofstream(temp) << "x";
    std::ofstream(kept) << "x";
    note_temporary_file(temp.c_str(), 1, 0);
    note_temporary_file(made.c_str(), 0, 1);
    note_temporary_file(kept.c_str(), 0, 1);
    std::ofstream(made) << "x";
    driver_.state.command_line.help_requested = 1;
    global_diagnostic_engine->counts[kind_error] = 1;
    ::testing::internal::CaptureStdout();
    driver_.finish_run();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nFor bug reporting instructions, please see:\n"
              "<https://orv.example.org/bugs/>\n");
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(made));
    EXPECT_TRUE(exists(kept));
}

TEST_F(CompileLoop, ClearingTheTemporaryListDeletesNothing)
{
    std::string temp = root_ + "/kept.s";
    std::ofstream(temp) << "x";
    note_temporary_file(temp.c_str(), 1, 0);
    clear_temporary_files();
    EXPECT_EQ(always_delete_list.load(), nullptr);
    remove_temporary_files();
    EXPECT_TRUE(exists(temp));
}

}  // namespace
}  // namespace orv
