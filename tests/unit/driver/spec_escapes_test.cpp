// The spec interpreter's main loop and '%'-escapes, driven through the
// command sink: spec text and driver state in, argument vectors out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <setjmp.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/temp_files.h"
#include "driver_test_support.h"
#include "returning_output.h"
#include "scratch_dir.h"
#include "spec_test_support.h"
#include "support/tempfile.h"

namespace orv {
namespace {

class SpecEscapes : public ::testing::Test {
protected:
    void SetUp() override { reset_spec_state(); }
    // The temporary files the specs made.
    void TearDown() override { remove_temporary_files(); }
};

bool on_always_delete_list(const std::string &name)
{
    // Walks the always-delete list looking for an exact name match.
    for (temp_file_node *n = always_delete_list; n != nullptr; n = n->next)
        if (name == n->name)
            return true;
    return false;
}

struct escape_case {
    const char *spec;
    const char *expected;  // the one command, words joined by blanks
};

TEST_F(SpecEscapes, PlainEscapesBuildTheExpectedCommand)
{
    // The named spec "frag" is defined for the %(frag) cases.
    define_spec(test_run().named_specs, "frag", "-frag1 -frag2", false);
    // The results follow the input set up by reset_spec_state, dir/hello.cpp: %i gives the whole
    // path, %B the base with its suffix, %b the base without it. Text right after %(name) joins
    // the expansion's last word, an unknown spec expands to nothing, and a name left unclosed at
    // the end of the text is still expanded.
    const escape_case cases[] = {
        {"a  b\tc", "a b c"},
        {"x\\ y", "x y"},  // an escaped blank is ordinary
        {"%%x", "%x"},
        {"%b.o", "hello.o"},
        {"%B", "hello.cpp"},
        {"%i", "dir/hello.cpp"},
        {"out%O", "out.o"},
        {"-L%M", "-L."},
        {"%(frag) z", "-frag1 -frag2 z"},
        {"%(frag)z", "-frag1 -frag2z"},
        {"%(no_such_spec) z", "z"},
        {"a %(frag", "a -frag1 -frag2"},  // the text ends with the name
        {"a |", "a"},                     // a last "|" is dropped
        {"a|b", "a |b"},
        {"ab%.s cd", "ab cd"},  // %.S leaves the argument intact
    };
    for (const escape_case &c : cases)
        EXPECT_EQ(command_of(c.spec), c.expected) << c.spec;
}

TEST_F(SpecEscapes, NewlineEndsACommand)
{
    // The blank line makes no command, and the trailing "|" of "two b |" is dropped.
    EXPECT_EQ(run_test_spec("one a\ntwo b |\n\nthree"), 0);
    ASSERT_EQ(collected_commands().size(), 3u);
    EXPECT_EQ(collected_commands()[0], (std::vector<std::string>{"one", "a"}));
    EXPECT_EQ(collected_commands()[1], (std::vector<std::string>{"two", "b"}));
    EXPECT_EQ(collected_commands()[2], (std::vector<std::string>{"three"}));
}

TEST_F(SpecEscapes, PipesJoinCommandsOnlyWithPipe)
{
    // With pipes on, %|.s becomes "-" and the two lines form one command joined by "|"; %m.s adds
    // nothing there.
    active_option_values.x_pipe = 1;
    EXPECT_EQ(command_of("cc -o %|.s |\n as %m.s"), "cc -o - | as");
    active_option_values.x_pipe = 0;
    // With pipes off, %|.s and %m.s name the same temporary file, shared by the two commands.
    collected_commands().clear();
    run_test_spec("cc -o %|.s |\n as %m.s");
    ASSERT_EQ(collected_commands().size(), 2u);
    EXPECT_EQ(collected_commands()[0][2], collected_commands()[1][1]);
}

TEST_F(SpecEscapes, CommandSinkFailureStopsTheSpec)
{
    // A sink that fails ends the spec at once with -1, so the second command is never run.
    test_run().interpreter.command_sink = [](run_state &, vec<const char *> *&) { return -1; };
    EXPECT_EQ(run_test_spec("a\nb\n"), -1);
}

TEST_F(SpecEscapes, TemporaryNamesFollowTheirRules)
{
    // %g with the same suffix repeats a name; %u makes a new name every time; %U reuses the last
    // %u name of that suffix; %O appends the object suffix ".o", so "%g.s%O" ends in ".s.o".
    run_test_spec("%g.s %g.s %u.o %u.o %U.o %g%O %g.s%O");
    ASSERT_EQ(collected_commands().size(), 1u);
    const std::vector<std::string> &w = collected_commands()[0];
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], w[1]);
    EXPECT_NE(w[2], w[3]);
    EXPECT_EQ(w[4], w[3]);
    EXPECT_NE(w[0], w[2]);
    EXPECT_EQ(w[0].substr(w[0].size() - 2), ".s");
    EXPECT_EQ(w[5].substr(w[5].size() - 2), ".o");
    EXPECT_EQ(w[6].substr(w[6].size() - 4), ".s.o");
    // Every name is an existing file recorded for deletion.
    for (const std::string &name : w) {
        EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
        EXPECT_TRUE(on_always_delete_list(name)) << name;
    }

    // %g names the same file again for another input.
    select_input_file(test_run(), "other.c");
    collected_commands().clear();
    run_test_spec("%g.s");
    EXPECT_EQ(only_command(), w[0]);
    remove_temporary_files();
}

// A temporary name inside a longer argument: the file itself is recorded and
// deleted, not the argument.
TEST_F(SpecEscapes, TemporaryNameInsideAnArgumentRecordsTheFileItself)
{
    run_test_spec("ld -Wl,%g.map:1 %g.x,y %u.d) -o%g.s");
    ASSERT_EQ(collected_commands().size(), 1u);
    const std::vector<std::string> &w = collected_commands()[0];
    ASSERT_EQ(w.size(), 5u);
    // The file name is cut out of each argument: "-Wl," (4) in front and ":1" (2) behind, ",y"
    // behind, ")" behind, and "-o" in front.
    const std::string files[] = {w[1].substr(4, w[1].size() - 6), w[2].substr(0, w[2].size() - 2),
                                 w[3].substr(0, w[3].size() - 1), w[4].substr(2)};
    for (const std::string &name : files) {
        EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
        EXPECT_TRUE(on_always_delete_list(name)) << name;
    }
    remove_temporary_files();
    // Removing the temporary files deletes each file that was embedded in an argument.
    for (const std::string &name : files)
        EXPECT_NE(access(name.c_str(), F_OK), 0) << name;
}

TEST_F(SpecEscapes, SecondCompareDebugCompilationUsesGkSuffixes)
{
    // A value of -1 marks the second compilation, whose names carry ".gk" before the suffix.
    test_run().command_line.compare_debug_mode = -1;
    std::string name = command_of("%g.s");
    EXPECT_EQ(name.substr(name.size() - 5), ".gk.s");
    EXPECT_EQ(command_of("%b"), "hello.gk");
    remove_temporary_files();
}

TEST_F(SpecEscapes, SaveTempsNamesAreKeptFiles)
{
    // The length 8 leaves out ".o", so both %g and %b use "out/prog" as the base.
    test_run().command_line.save_temps_base = const_cast<char *>("out/prog.o");
    test_run().command_line.save_temps_base_length = 8;
    EXPECT_EQ(command_of("%g.i %b"), "out/prog.i out/prog");
    test_run().command_line.save_temps_base = nullptr;
    test_run().command_line.save_temps_base_length = 0;

    // In save-temps mode the kept name uses only the input's base name, without its directory.
    test_run().command_line.save_temps_mode = 1;
    select_input_file(test_run(), "elsewhere/x.c");
    EXPECT_EQ(command_of("%g.i"), "x.i");

    // For the input x.i itself a real temporary name is used.
    select_input_file(test_run(), "x.i");
    // Naming x.i after itself would write over the input, so a temporary name is used instead.
    std::string name = command_of("%g.i");
    EXPECT_NE(name, "x.i");
    EXPECT_EQ(name.substr(name.size() - 2), ".i");
    remove_temporary_files();
}

TEST_F(SpecEscapes, JUsesTheNullDevice)
{
    EXPECT_EQ(command_of("-o %j"), "-o /dev/null");
}

TEST_F(SpecEscapes, OptionVectorsAreInsertedWhole)
{
    // The length argument gives each option's size, and "a b" stays one word rather than being
    // split.
    append_linker_option(test_run().parsed, "-z", 2);
    append_linker_option(test_run().parsed, "a b", 3);
    append_assembler_option(test_run().parsed, "--as", 4);
    append_preprocessor_option(test_run().parsed, "-DX", 3);
    run_test_spec("%X %Y %Z");
    ASSERT_EQ(collected_commands().size(), 1u);
    EXPECT_EQ(collected_commands()[0], (std::vector<std::string>{"-z", "a b", "--as", "-DX"}));
}

TEST_F(SpecEscapes, RepeatedLinkerOptionEndsTheText)
{
    // The second %x{-lfoo} adds no second copy and ends the text, so "b" is never emitted.
    EXPECT_EQ(command_of("%x{-lfoo} a %x{-lfoo} b"), "a");
    ASSERT_EQ(vec_length(test_run().parsed.linker_options), 1u);
    EXPECT_STREQ((*test_run().parsed.linker_options)[0], "-lfoo");
}

TEST_F(SpecEscapes, SysrootAndMultilibTexts)
{
    test_run().installation.sysroot = "/sr";
    test_run().installation.sysroot_suffix = "/sub";
    set_owned_text(test_run().installation.multilib_os_dir, "../lib32");
    // %R joins the sysroot and its suffix; %M gives the multilib OS directory.
    EXPECT_EQ(command_of("--sysroot=%R -L%M"), "--sysroot=/sr/sub -L../lib32");
}

TEST_F(SpecEscapes, OutputFileAndRemovedOutput)
{
    const char *names[2] = {"dir/hello.cpp", "b.o"};
    test_run().compilation.output_names = names;
    test_run().parsed.input_count = 2;
    // %w marks the next argument as the output: names[0] becomes hello.o and is recorded for
    // deletion on failure.
    EXPECT_EQ(command_of("-o %w%b.o"), "-o hello.o");
    EXPECT_STREQ(test_run().compilation.output_names[0], "hello.o");
    ASSERT_NE(failure_delete_list, nullptr);
    EXPECT_STREQ(failure_delete_list.load()->name, "hello.o");
    clear_failure_files();
    EXPECT_EQ(command_of("%o"), "hello.o b.o");
    // %V clears the current input's output name, so %o then skips it.
    command_of("%V");
    EXPECT_EQ(test_run().compilation.output_names[0], nullptr);
    EXPECT_EQ(command_of("%o"), "b.o");
    test_run().compilation.output_names = nullptr;
    test_run().parsed.input_count = 0;
}

TEST_F(SpecEscapes, CombinedInputsOfTheCurrentCompiler)
{
    // With inputs combined, %i lists every input of the current row: "-lm", with language "*", and
    // c.cc, which belongs to another row, are left out, and the listed inputs are marked compiled.
    compiler_entry row = {"@c", "x", nullptr, 1, 0};
    compiler_entry other = {"@c++", "y", nullptr, 1, 0};
    append_input_file(test_run().parsed, "a.c", nullptr);
    append_input_file(test_run().parsed, "-lm", "*");
    append_input_file(test_run().parsed, "b.c", nullptr);
    append_input_file(test_run().parsed, "c.cc", nullptr);
    test_run().parsed.input_files[0].compiler = &row;
    test_run().parsed.input_files[2].compiler = &row;
    test_run().parsed.input_files[3].compiler = &other;
    test_run().compilation.current_compiler = &row;
    test_run().compilation.inputs_combined = true;
    EXPECT_EQ(command_of("cc %i"), "cc a.c b.c");
    EXPECT_EQ(test_run().parsed.input_files[0].compiled, 1);
    EXPECT_EQ(test_run().parsed.input_files[3].compiled, 0);
}

TEST_F(SpecEscapes, ResponseFileCollectsOutputs)
{
    const char *names[2] = {"a b.o", "c.o"};
    test_run().compilation.output_names = names;
    test_run().parsed.input_count = 2;
    test_run().command_line.response_file_given = true;
    run_test_spec("ld %o end");
    ASSERT_EQ(collected_commands().size(), 1u);
    const std::vector<std::string> &w = collected_commands()[0];
    ASSERT_EQ(w.size(), 3u);
    ASSERT_EQ(w[1][0], '@');
    std::ifstream file(w[1].substr(1));
    std::stringstream contents;
    contents << file.rdbuf();
    EXPECT_EQ(contents.str(), "a\\ b.o\nc.o\n");
    EXPECT_EQ(w[2], "end");
    remove_temporary_files();
    test_run().compilation.output_names = nullptr;
    test_run().parsed.input_count = 0;
}

TEST_F(SpecEscapes, LibraryFilesAndDirectoryOptions)
{
    orv::test::scratch_dir scratch("specdir");
    const std::string &dir = scratch.path();
    std::string lib = dir + "/crt0.o";
    std::ofstream(lib) << "";
    ASSERT_EQ(mkdir((dir + "/include").c_str(), 0700), 0);
    clear_search_path(&test_run().installation.startfile_search_path);
    clear_search_path(&test_run().installation.include_search_path);
    insert_prefix(test_run().installation, &test_run().installation.startfile_search_path,
                  (dir + "/").c_str(), nullptr, 1, 0, 0);
    insert_prefix(test_run().installation, &test_run().installation.include_search_path,
                  (dir + "/").c_str(), nullptr, 1, 0, 0);

    // %s replaces a file found on the startfile path with its full path and leaves a name it
    // cannot find as written.
    EXPECT_EQ(command_of("crt0.o%s other.o%s"), lib + " other.o");
    EXPECT_EQ(command_of("%D"), "-L" + dir);
    set_owned_text(test_run().installation.multilib_dir, "ml");
    // A multilib directory adds "-imultilib ml" before the -isystem pair.
    EXPECT_EQ(command_of("%I"), "-imultilib ml -isystem " + dir + "/include");
    set_owned_text(test_run().installation.multilib_dir, nullptr);

    // %T finds a script on the library path and gives "--script" with it; a script it cannot find
    // is dropped with an error, and the spec goes on.
    EXPECT_EQ(command_of("%Tcrt0.o"), "--script " + lib);
    testing::internal::CaptureStderr();
    EXPECT_EQ(command_of("a %Tmissing.ld b"), "a b");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "unable to locate default linker script 'missing.ld' in the library search "
                  "paths"),
              std::string::npos);

    clear_search_path(&test_run().installation.startfile_search_path);
    clear_search_path(&test_run().installation.include_search_path);
}

TEST_F(SpecEscapes, ErrorsAndNotes)
{
    testing::internal::CaptureStderr();
    // %e reports the error and fails the spec before the first line's command is emitted.
    EXPECT_EQ(run_test_spec("a %e-pg is bad\nb"), -1);
    EXPECT_TRUE(collected_commands().empty());
    // %n only prints a note; the unknown %q and an uninitialized %* each give a message and add
    // nothing.
    EXPECT_EQ(command_of("%nnote text\nx %q y %*"), "x y");
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("error: -pg is bad"), std::string::npos) << messages;
    EXPECT_NE(messages.find("note: note text"), std::string::npos) << messages;
    EXPECT_NE(messages.find("unrecognized spec option"), std::string::npos) << messages;
    EXPECT_NE(messages.find("has not been initialized by pattern match"), std::string::npos)
        << messages;
}

TEST_F(SpecEscapes, SelectInputFileSplitsTheName)
{
    // The base starts after the last '/'; 5 is "c.tar", up to the last dot, and 8 is "c.tar.gz".
    // For ".profile" the leading dot starts no suffix, so its length is the whole name, 8.
    select_input_file(test_run(), "/a.b/c.tar.gz");
    EXPECT_STREQ(test_run().interpreter.input_base_text, "c.tar.gz");
    EXPECT_EQ(test_run().interpreter.base_name_length, 5u);
    EXPECT_EQ(test_run().interpreter.base_name_with_suffix_length, 8u);
    EXPECT_STREQ(test_run().interpreter.input_suffix_text, "gz");
    select_input_file(test_run(), ".profile");
    EXPECT_STREQ(test_run().interpreter.input_suffix_text, "");
    EXPECT_EQ(test_run().interpreter.base_name_length, 8u);
}

struct fatal_case {
    const char *spec;
    const char *message;  // a regular expression
};

TEST_F(SpecEscapes, MalformedEscapesAreFatal)
{
    // "loop" names itself, so its expansion never ends until the nesting bound stops it.
    define_spec(test_run().named_specs, "loop", "x %(loop)", false);
    const fatal_case cases[] = {
        {"a %", "spec .a %. invalid"},
        {"%g%Ox", "spec .%g%Ox. has invalid .%0x."},
        {"%x-", "has invalid .%x-."},
        {"%x{abc", "spec .%x\\{abc. invalid"},
        {"%Wo", "has invalid .%Wo."},
        {"%@o", "has invalid .%@o."},
        {"%(loop)", "spec .loop. is nested too deeply"},
    };
    for (const fatal_case &c : cases)
        EXPECT_EXIT(run_test_spec(c.spec), testing::ExitedWithCode(1), c.message) << c.spec;
}

// Each spec uses the one before it twice: the expansion doubles at every
// level and ends at its size bound, whether it makes text or not.
TEST_F(SpecEscapes, ExpansionBeyondItsSizeBoundIsFatal)
{
    // e40 stands for 2^40 copies of e0; the bound is reached both when e0 is "x" and when it is
    // empty.
    for (const char *first : {"x", ""}) {
        define_spec(test_run().named_specs, "e0", first, false);
        for (int i = 1; i <= 40; i++) {
            std::string before = "%(e" + std::to_string(i - 1) + ")";
            define_spec(test_run().named_specs, ("e" + std::to_string(i)).c_str(),
                        (before + " " + before).c_str(), false);
        }
        EXPECT_EXIT(run_test_spec("%(e40)"), testing::ExitedWithCode(1),
                    "^orv\\+\\+: fatal error: spec 'e[0-9]+' expands to too much text\n")
            << first;
    }
}

// The point that returning_output jumps back to on a fatal error.
sigjmp_buf fatal_end;

// The copies of spec text that the interpreters run from (a named spec's,
// a braced body's, an unescaped atom's, a spec function's name and
// arguments) are held by the run, whose release frees those that a fatal
// error left. The sanitizer build's leak check judges.
TEST_F(SpecEscapes, RunReleaseFreesTheCopiesThatAFatalErrorLeft)
{
    define_spec(test_run().named_specs, "loop", "x %(loop)", false);
    const fatal_case cases[] = {
        {"%(loop)", "spec 'loop' is nested too deeply"},
        {"%{!a\\b:-x %:no-such(y)}", "unknown spec function 'no-such'"},
    };
    for (const fatal_case &c : cases) {
        // The wrapped output turns a fatal error into a jump back to sigsetjmp, which returns 0 on
        // the first pass and nonzero after the jump, so the test survives to check the message.
        global_diagnostic_engine->output =
            new returning_output(global_diagnostic_engine->output, fatal_end);
        testing::internal::CaptureStderr();
        if (sigsetjmp(fatal_end, 0) == 0) {
            run_test_spec(c.spec);
            ADD_FAILURE() << c.spec << " ran to its end";
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos)
            << c.spec;
        // The state is reset after each case and "loop" defined again for the next one.
        reset_spec_state();
        define_spec(test_run().named_specs, "loop", "x %(loop)", false);
    }
}

// A fatal error can leave the interpreters' frames without destroying them
// (the fuzz targets end an input so): what an interpreter built on the heap
// is the run's, and the run's release frees it. The sanitizer build's leak
// check judges.
TEST_F(SpecEscapes, RunReleaseFreesAnAbandonedInterpretersStorage)
{
    // Placement new into raw storage means the interpreter's destructor never runs, as in a frame
    // left by a fatal error.
    alignas(spec_interpreter) unsigned char frame[sizeof(spec_interpreter)];
    spec_interpreter *abandoned = new (frame) spec_interpreter(test_run());
    ASSERT_EQ(abandoned->interpret("-a -b partial", false, nullptr), 0);
    abandoned->open_response_file();
    abandoned->push_argument("word", 0, 0);
    ASSERT_NE(abandoned->command(), nullptr);
    // Only the run's release can free what the abandoned interpreter allocated; afterwards the
    // reset run must still work.
    test_run().release();
    reset_spec_state();
    EXPECT_EQ(command_of("-c"), "-c");
}

}  // namespace
}  // namespace orv
