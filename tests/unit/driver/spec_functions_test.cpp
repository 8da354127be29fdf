// The built-in spec functions: a table of cases per function (arguments in,
// text, null or fatal error out), called directly and through the spec
// interpreter where the interpretation of the result matters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver/host_cpu.h"
#include "driver/host_cpu_provider.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_functions.h"
#include "driver/spec_setup.h"
#include "options/option_values.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "spec_test_support.h"

namespace orv {
namespace {

const char *const NO_RESULT = "<null>";

// A handler's answer to ARGS: its text, or NO_RESULT for null.
std::string answer(spec_function_handler handler, std::vector<const char *> args)
{
    // The vector's size and data pointer serve as the count and argument array; with no arguments
    // the count is zero and std::vector may hand over a null pointer.
    const char *result = handler(test_run(), static_cast<int>(args.size()), args.data());
    // Building a std::string copies the handler's text at once, so tables can compare it with
    // EXPECT_EQ and a null becomes the sentinel text.
    return result != nullptr ? result : NO_RESULT;
}

// The words of the one command that SPEC gives (none when it gives none).
std::vector<std::string> words_of(const char *spec)
{
    // Commands from earlier specs in the same test are dropped first, so the size check below
    // counts only what this spec produced.
    collected_commands().clear();
    // EXPECT rather than ASSERT keeps the helper returning words after a failure, with the spec
    // text attached to the message.
    EXPECT_EQ(run_test_spec(spec), 0) << spec;
    // A spec may expand to nothing, for example a %{...} whose condition is false; then the answer
    // is an empty word list.
    if (collected_commands().empty())
        return {};
    // More than one command is reported as a failure, but only the first is returned.
    EXPECT_EQ(collected_commands().size(), 1u) << spec;
    return collected_commands()[0];
}

// The same words joined by blanks.
std::string text_of(const char *spec)
{
    std::string text;
    // For {"a", "b"} the text is "a b", and for no words it is ""; a word that itself holds a
    // blank cannot be told from two words here, so word-boundary checks use words_of instead.
    for (const std::string &word : words_of(spec))
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// One spec that must end the process with exit code 1. The switches are installed before the spec
// runs, and message is matched against stderr as a regular expression, so a '.' matches any one
// character and a literal '+' or '.' needs escaping.
struct fatal_case {
    std::vector<const char *> switches;
    const char *spec;
    const char *message;  // a regular expression of the message
};

// Arguments handed straight to a handler, with its expected text. The empty string means a
// non-null empty answer, which is distinct from NO_RESULT.
struct handler_case {
    std::vector<const char *> args;
    const char *expected;  // NO_RESULT for null
};

// Each test starts from a reset spec state with the built-in function table active and the global
// option values saved. TearDown puts the options back and frees what the compare-debug functions
// allocated.
class SpecFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is called first, so the explicit settings below apply on top of the reset.
        reset_spec_state();
        // %:name(...) in a spec is looked up in active_spec_functions, so pointing it at the
        // built-in table routes the test specs to the handlers under test.
        test_run().interpreter.active_spec_functions = spec_function_table;
        // active_option_values is global, and tests here change fields of it such as the sanitizer
        // mask and the debug level; this copy is restored in TearDown.
        saved_options_ = active_option_values;
        // While this is false, getenv of an unset variable is fatal; the getenv test switches it
        // on only briefly.
        test_run().command_line.undefined_env_allowed = false;
        test_run().command_line.compare_debug_option = nullptr;
        test_run().interpreter.auxbase_option = nullptr;
        // With an empty seed text, the compare-debug tests can check whether a seed was stored.
        test_run().interpreter.random_seed_text[0] = '\0';
        // Both dump slots start null, so TearDown can free whichever ones the compare-debug
        // functions filled.
        test_run().compilation.final_insns_dumps[0] = test_run().compilation.final_insns_dumps[1] =
            nullptr;
        // Directories added with insert_prefix are scratch directories that do not outlive their
        // test, so both search paths are emptied on entry and on exit.
        clear_search_path(&test_run().installation.startfile_search_path);
        clear_search_path(&test_run().installation.include_search_path);
        test_run().installation.sysroot_hdrs_suffix = nullptr;
    }

    void TearDown() override
    {
        active_option_values = saved_options_;
        test_run().command_line.compare_debug_mode = 0;
        // std::free is used because self-opt stores this text in malloc'd memory; resetting the
        // pointer to null lets the next test check it as unset.
        std::free(test_run().interpreter.auxbase_option);
        test_run().interpreter.auxbase_option = nullptr;
        // The loop works by reference so each slot is set to null after it is freed; const_cast is
        // needed because the slots hold const char pointers.
        for (const char *&dump : test_run().compilation.final_insns_dumps) {
            std::free(const_cast<char *>(dump));
            dump = nullptr;
        }
        clear_search_path(&test_run().installation.startfile_search_path);
        clear_search_path(&test_run().installation.include_search_path);
        // output_names may point at a local array of a test that has finished. Clearing it
        // together with input_count keeps later specs from reading that array.
        test_run().parsed.input_count = 0;
        test_run().compilation.output_names = nullptr;
    }

    // The whole switch list is replaced by the given texts, each one a switch without arguments. A
    // switch with an argument, such as -o with a name, is added afterwards with add_switch.
    void give(std::vector<const char *> given)
    {
        clear_switches();
        for (const char *text : given)
            add_switch(text);
    }

    // A new empty directory, removed with the test; its name ends in '/'.
    std::string make_dir()
    {
        // The unique_ptr in made_dirs_ keeps each scratch_dir alive as long as the fixture;
        // "specfn_" is the name prefix handed to it.
        made_dirs_.push_back(std::make_unique<orv::test::scratch_dir>("specfn_"));
        // The trailing '/' lets callers build paths by plain concatenation, as in dir +
        // "present.h".
        return made_dirs_.back()->path() + "/";
    }

    // A failing ASSERT inside a void helper returns only from the helper, so the test goes on
    // after a failed mkdir.
    void make_subdir(const std::string &name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name; }

    // NAME, in a directory of make_dir, holding CONTENT.
    std::string make_file(const std::string &name, const std::string &content = "")
    {
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before its name is returned.
        std::ofstream(name) << content;
        return name;
    }

    // Each case runs in a death-test child process, so whatever the spec changes stays out of the
    // parent. give runs in the parent, though, so the switch list is left as the last case set it.
    void expect_fatal(const std::vector<fatal_case> &cases)
    {
        for (const fatal_case &c : cases) {
            give(c.switches);
            // ExitedWithCode(1) requires a normal exit with status 1, not a signal.
            EXPECT_EXIT(run_test_spec(c.spec), testing::ExitedWithCode(1), c.message) << c.spec;
        }
    }

    // The handler is called directly for each case. On a mismatch the arguments are shown
    // bracketed, as in " [a.o] [new.o]", so empty or blank arguments stay visible.
    void expect_answers(spec_function_handler handler, const std::vector<handler_case> &cases)
    {
        for (const handler_case &c : cases) {
            std::string shown;
            for (const char *arg : c.args)
                shown += std::string(" [") + arg + "]";
            EXPECT_EQ(answer(handler, c.args), c.expected) << shown;
        }
    }

private:
    option_values saved_options_;
    // Each scratch_dir is held through a pointer so it is destroyed exactly once, when the fixture
    // is.
    std::vector<std::unique_ptr<orv::test::scratch_dir>> made_dirs_;
};

TEST_F(SpecFunctionsTest, TableHasTheTwentyFunctionsInOrder)
{
    const char *const expected[] = {
        "getenv",
        "if-exists",
        "if-exists-else",
        "sanitize",
        "replace-outfile",
        "remove-outfile",
        "version-compare",
        "include",
        "find-file",
        "find-plugindir",
        "print-asm-header",
        "compare-debug-dump-opt",
        "compare-debug-self-opt",
        "compare-debug-auxbase-opt",
        "pass-through-libs",
        "replace-extension",
        "gt",
        "debug-level-gt",
        "fortran-preinclude-file",
        "local_cpu_detect",
    };
    // i is declared outside the loop so the final count can be checked after the loop stops at the
    // null-name terminator.
    int i = 0;
    for (; spec_function_table[i].name != nullptr; i++) {
        // The ASSERT stops the loop before expected[i] would be read past its twenty entries if
        // the table were longer.
        ASSERT_LT(i, 20);
        EXPECT_STREQ(spec_function_table[i].name, expected[i]);
        EXPECT_NE(spec_function_table[i].handler, nullptr) << expected[i];
        const std::string name = expected[i];
        // Looking each name up with its exact length must return the address of that very row.
        EXPECT_EQ(find_spec_function(test_run().interpreter.active_spec_functions, name.c_str(),
                                     static_cast<int>(name.size())),
                  &spec_function_table[i]);
    }
    EXPECT_EQ(i, 20);
    // The row after the last function is the terminator, with a null name and a null handler.
    EXPECT_EQ(spec_function_table[20].handler, nullptr);
    // "g" is a prefix of "gt" and "gtx" extends it, so both lookups failing shows that the whole
    // name must match at the given length.
    EXPECT_EQ(find_spec_function(test_run().interpreter.active_spec_functions, "g", 1), nullptr);
    EXPECT_EQ(find_spec_function(test_run().interpreter.active_spec_functions, "gtx", 3), nullptr);
}

TEST_F(SpecFunctionsTest, GetenvGivesTheValueAsOneArgument)
{
    // Blanks and the characters %, \, {, }, | in the values check that a value reaches the command
    // unchanged and as one word.
    setenv("SPECFN_HOME", "/home/a user/x y", 1);
    setenv("SPECFN_ODD", "a%b\\c{d}|e", 1);
    unsetenv("SPECFN_UNSET");
    // Through the interpreter, the value and the second argument are joined with nothing between
    // them, giving the single word "/home/a user/x y/x" despite the blanks.
    EXPECT_EQ(words_of("%:getenv(SPECFN_HOME /x)"),
              (std::vector<std::string>{"/home/a user/x y/x"}));
    EXPECT_EQ(words_of("-I%:getenv(SPECFN_ODD /inc) z"),
              (std::vector<std::string>{"-Ia%b\\c{d}|e/inc", "z"}));
    // Called directly, the handler returns every character of the value preceded by a backslash,
    // then the suffix "/x" as given; interpreting those escapes yields the plain word above.
    EXPECT_EQ(answer(spec_fn_getenv, {"SPECFN_HOME", "/x"}),
              "\\/\\h\\o\\m\\e\\/\\a\\ \\u\\s\\e\\r\\/\\x\\ \\y/x");
    // The handler needs exactly two arguments; one, three or none give null.
    expect_answers(spec_fn_getenv, {
                                       {{"SPECFN_HOME"}, NO_RESULT},
                                       {{"SPECFN_HOME", "/x", "y"}, NO_RESULT},
                                       {{}, NO_RESULT},
                                   });
    test_run().command_line.undefined_env_allowed = true;
    // With undefined variables allowed, the answer is "/SPECFN_UNSET", which is the name after a
    // '/', and the "/x" suffix does not appear.
    EXPECT_EQ(answer(spec_fn_getenv, {"SPECFN_UNSET", "/x"}), "/SPECFN_UNSET");
    // The flag is reset before expect_fatal so the death test sees the default, where an unset
    // variable is fatal.
    test_run().command_line.undefined_env_allowed = false;
    expect_fatal({{{},
                   "%:getenv(SPECFN_UNSET /x)",
                   "orv\\+\\+: fatal error: environment variable .SPECFN_UNSET. not defined"}});
}

TEST_F(SpecFunctionsTest, IfExistsAnswersForReadableAbsoluteFiles)
{
    std::string dir = make_dir();
    std::string file = make_file(dir + "present.h");
    std::string missing = dir + "missing.h";
    // getcwd(nullptr, 0) allocates the name of the starting directory; it is freed once the test
    // has returned there.
    char *start_directory = getcwd(nullptr, 0);
    // Moving into dir makes "present.h" exist relative to the working directory, yet if-exists
    // must still answer null for it, because only absolute names count.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    orv::moxit_forget_working_directory();
    // The name comes back as given when the file exists; a missing file, a relative name, or any
    // count other than one argument gives null.
    expect_answers(spec_fn_if_exists, {
                                          {{file.c_str()}, file.c_str()},
                                          {{missing.c_str()}, NO_RESULT},
                                          {{"present.h"}, NO_RESULT},  // relative
                                          {{file.c_str(), "x"}, NO_RESULT},
                                          {{}, NO_RESULT},
                                      });
    // The handler needs exactly two arguments and returns the first when it names an existing
    // absolute file, and the second otherwise.
    expect_answers(spec_fn_if_exists_else, {
                                               {{file.c_str(), "other"}, file.c_str()},
                                               {{missing.c_str(), "other"}, "other"},
                                               {{"present.h", "other"}, "other"},
                                               {{file.c_str()}, NO_RESULT},
                                               {{file.c_str(), "a", "b"}, NO_RESULT},
                                           });
    ASSERT_EQ(chdir(start_directory), 0);
    orv::moxit_forget_working_directory();
    std::free(start_directory);
    // spec_word makes each path one spec word. The call on the missing file contributes nothing,
    // so the whole text is just the existing path.
    std::string spec =
        "%:if-exists(" + spec_word(file) + ") %:if-exists(" + spec_word(missing) + ")";
    EXPECT_EQ(text_of(spec.c_str()), file);
}

TEST_F(SpecFunctionsTest, SanitizeTestsTheSanitizerSet)
{
    // enabled is written as the sanitizer mask, trap as the undefined-trap flag, kind is the
    // argument, and on says whether "" or null is expected.
    struct sanitize_case {
        uint32_t enabled;
        int trap;
        const char *kind;
        bool on;
    };
    // Cases mostly come in pairs whose masks differ slightly. Setting trap to 1 turns the
    // "undefined" answer for mask 0x20 from true to false. "memory" is false even with all 32 bits
    // set, and "Address" is false with the mask that makes "address" true, so the kind is matched
    // case-sensitively.
    const sanitize_case cases[] = {
        {0x3, 0, "address", true},        {0x1, 0, "address", false},
        {0x4, 0, "kernel-address", true}, {0x2, 0, "kernel-address", false},
        {0x8, 0, "thread", true},         {0x10, 0, "thread", false},
        {0x10, 0, "leak", true},          {0x11, 0, "leak", false},
        {0x18, 0, "leak", false},         {0x12, 0, "leak", true},
        {0x20, 0, "undefined", true},     {0x2000000, 0, "undefined", true},
        {0x20, 1, "undefined", false},    {0x4000000, 0, "undefined", false},
        {0x1F, 0, "undefined", false},    {0xFFFFFFFF, 0, "memory", false},
        {0x3, 0, "Address", false},
    };
    for (const sanitize_case &c : cases) {
        active_option_values.state.sanitize_enabled = c.enabled;
        active_option_values.x_fsanitize_undefined_trap_on_error = c.trap;
        // A true answer is the empty string rather than null; that difference is what
        // %{%:sanitize(...):...} uses to choose its branch.
        EXPECT_EQ(answer(spec_fn_sanitize, {c.kind}), c.on ? "" : NO_RESULT)
            << c.kind << " " << std::hex << c.enabled << " trap " << c.trap;
    }
    active_option_values.state.sanitize_enabled = 0x2;
    // With no arguments or with two, the answer is null whatever the mask.
    expect_answers(spec_fn_sanitize, {{{}, NO_RESULT}, {{"address", "x"}, NO_RESULT}});
    // With the mask at 0x2 the conditional spec keeps -lasan and drops -ltsan, so address counts
    // as on and thread as off for this mask.
    EXPECT_EQ(text_of("%{%:sanitize(address):-lasan}%{%:sanitize(thread):-ltsan}"), "-lasan");
}

TEST_F(SpecFunctionsTest, ReplaceAndRemoveOutfileChangeTheLinkOutputs)
{
    // The handlers edit this array in place. The repeated "a.o" checks that every matching entry
    // within the inputs changes.
    const char *names[] = {"a.o", "B.O", "dir/c.o", "a.o", "a.o"};
    test_run().compilation.output_names = names;
    // With input_count at 4, entries 0 to 3 are searched and entry 4 is not, as names[4] staying
    // "a.o" shows.
    test_run().parsed.input_count = 4;  // the last entry is beyond the inputs
    // replace-outfile returns null, so it inserts no words. "A.o" replaces both names[0] and
    // names[3], so matching ignores case.
    EXPECT_EQ(answer(replace_outfile_spec_function, {"A.o", "new.o"}), NO_RESULT);
    EXPECT_STREQ(names[0], "new.o");
    EXPECT_STREQ(names[1], "B.O");
    EXPECT_STREQ(names[3], "new.o");
    EXPECT_STREQ(names[4], "a.o");
    // Removing an entry sets it to null. "dir\\C.o" matches "dir/c.o", so a backslash matches '/'
    // and case is ignored.
    EXPECT_EQ(answer(remove_outfile_spec_function, {"dir\\C.o"}), NO_RESULT);
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(answer(remove_outfile_spec_function, {"b.o"}), NO_RESULT);
    EXPECT_EQ(names[1], nullptr);
    // %o lists only non-null entries within input_count, so after the edits just the two "new.o"
    // at positions 0 and 3 remain.
    EXPECT_EQ(text_of("%o"), "new.o new.o");
    // The removal runs before %o in the same spec, so it nulls both "new.o" entries and %o then
    // lists nothing.
    EXPECT_EQ(text_of("%:remove-outfile(new.o)%o"), "");
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(names[3], nullptr);

    // replace-outfile takes exactly two arguments and remove-outfile exactly one.
    expect_fatal({
        {{}, "%:replace-outfile(a.o)", "too few arguments to %:replace-outfile"},
        {{}, "%:replace-outfile(a b c)", "too many arguments to %:replace-outfile"},
        {{}, "%:remove-outfile()", "too few arguments to %:remove-outfile"},
        {{}, "%:remove-outfile(a b)", "too many arguments to %:remove-outfile"},
    });
}

TEST_F(SpecFunctionsTest, VersionCompareOperators)
{
    struct version_case {
        std::vector<const char *> switches;
        const char *spec;
        const char *expected;
    };
    // Each spec gives an operator, one or two versions, a switch prefix and the text to return
    // when the test holds. With the switch absent, >= and >< are false, while !<, <, !> and <> are
    // true. >< holds on the half-open range from the first version up to the second, so 1 and 1.99
    // pass and 0.9 and 2 fail; <> is its opposite. When the switch is given twice, the last value
    // decides, and a later -mno-foo=10 leaves the test false.
    const version_case cases[] = {
        {{}, "%:version-compare(>= 10.3 mfoo= -mbar)", ""},
        {{"-mfoo=10.2.1"}, "%:version-compare(>= 10.3 mfoo= -mbar)", ""},
        {{"-mfoo=10.3.0"}, "%:version-compare(>= 10.3 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=10.3"}, "%:version-compare(>= 10.3 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=9"}, "%:version-compare(>= 10 mfoo= -mbar)", ""},
        {{"-mfoo=9", "-mfoo=11"}, "%:version-compare(>= 10 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=11", "-mfoo=9"}, "%:version-compare(>= 10 mfoo= -mbar)", ""},
        {{}, "%:version-compare(!< 10.3 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=10.2"}, "%:version-compare(!< 10.3 mfoo= -mbar)", ""},
        {{"-mfoo=10.3"}, "%:version-compare(!< 10.3 mfoo= -mbar)", "-mbar"},
        {{}, "%:version-compare(< 10 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=9.9"}, "%:version-compare(< 10 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=10"}, "%:version-compare(< 10 mfoo= -mbar)", ""},
        {{"-mfoo=0"}, "%:version-compare(< 0.1 mfoo= -mbar)", "-mbar"},
        {{}, "%:version-compare(!> 10 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=9"}, "%:version-compare(!> 10 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=10"}, "%:version-compare(!> 10 mfoo= -mbar)", ""},
        {{}, "%:version-compare(>< 1 2 mfoo= -mbar)", ""},
        {{"-mfoo=1"}, "%:version-compare(>< 1 2 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=1.99"}, "%:version-compare(>< 1 2 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=2"}, "%:version-compare(>< 1 2 mfoo= -mbar)", ""},
        {{"-mfoo=0.9"}, "%:version-compare(>< 1 2 mfoo= -mbar)", ""},
        {{}, "%:version-compare(<> 1 2 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=0.9"}, "%:version-compare(<> 1 2 mfoo= -mbar)", "-mbar"},
        {{"-mfoo=1.5"}, "%:version-compare(<> 1 2 mfoo= -mbar)", ""},
        {{"-mfoo=2"}, "%:version-compare(<> 1 2 mfoo= -mbar)", "-mbar"},
        {{}, "%:version-compare(>< 1 2 x y)", ""},
        {{"-mfoo=10", "-mno-foo=10"}, "%:version-compare(>= 1 mfoo= yes)", ""},
    };
    for (const version_case &c : cases) {
        give(c.switches);
        // The message shows the spec and how many switches were given.
        EXPECT_EQ(text_of(c.spec), c.expected) << c.spec << " with " << c.switches.size();
    }
}

TEST_F(SpecFunctionsTest, VersionCompareErrors)
{
    // A wrong argument count for the operator, an unknown operator, or an invalid version in
    // either the spec or the switch's value is fatal. In "10.03" the leading zero of a component
    // makes the version invalid.
    expect_fatal({
        {{}, "%:version-compare(>= 1)", "fatal error: too few arguments to %:version-compare"},
        {{}, "%:version-compare(>= 1 2 x y)", "too many arguments to %:version-compare"},
        {{}, "%:version-compare(>< 1 x y)", "too many arguments to %:version-compare"},
        {{}, "%:version-compare(>= 1 x)", "too many arguments to %:version-compare"},
        {{}, "%:version-compare(== 1 x y)", "unknown operator .==. in %:version-compare"},
        {{}, "%:version-compare(> 1 x y)", "unknown operator .>. in %:version-compare"},
        {{"-mfoo=10.03"},
         "%:version-compare(>= 10.3 mfoo= -mbar)",
         "fatal error: invalid version number .10.03."},
        {{"-mfoo=10"}, "%:version-compare(>= 1.x mfoo= -mbar)", "invalid version number .1.x."},
        {{"-mfoo=10"}, "%:version-compare(>< 1 2. mfoo= -mbar)", "invalid version number .2\\..."},
    });
    // Called directly with an empty operator text, the handler fails the same way, naming an empty
    // operator.
    EXPECT_EXIT(answer(version_compare_spec_function, {"", "1", "x", "y"}),
                testing::ExitedWithCode(1), "unknown operator .. in %:version-compare");
}

TEST_F(SpecFunctionsTest, VersionTextsAreValidatedAndOrdered)
{
    // Versions compare by numeric components, so 1.9 comes before 1.10, and with an equal prefix
    // the longer one sorts after: 10.3.0 > 10.3 and 0 < 0.0.
    EXPECT_GT(compare_version_strings("10.3.0", "10.3"), 0);
    EXPECT_LT(compare_version_strings("9", "10"), 0);
    EXPECT_LT(compare_version_strings("1.9", "1.10"), 0);
    EXPECT_EQ(compare_version_strings("1.2", "1.2"), 0);
    EXPECT_LT(compare_version_strings("0", "0.0"), 0);
    // Rejected are the empty text, a leading zero in a component, empty components, and any
    // character other than digits and dots; each text is tried in both positions.
    const char *const invalid[] = {"", "01", "1.", ".1", "1..2", "1.02", "a", "1 2", "-1", "1.x"};
    for (const char *text : invalid) {
        EXPECT_EXIT(compare_version_strings(text, "1"), testing::ExitedWithCode(1),
                    "invalid version number")
            << text;
        EXPECT_EXIT(compare_version_strings("1", text), testing::ExitedWithCode(1),
                    "invalid version number")
            << text;
    }
    // The first text is checked first.
    EXPECT_EXIT(compare_version_strings("01", "02"), testing::ExitedWithCode(1),
                "invalid version number .01.");
}

// A newline in a spec function's arguments would run a command in the middle
// of the call: a specs file that writes one gets a fatal error.
TEST_F(SpecFunctionsTest, NewlineInTheArgumentsIsFatal)
{
    // The first case anchors the whole message line with ^ and a final newline; the second checks
    // only its text.
    expect_fatal({
        {{},
         "%:getenv(HOME\n/x)",
         "^orv\\+\\+: fatal error: newline in the arguments of a spec function\n"},
        {{}, "%:if-exists(a \n b)", "newline in the arguments of a spec function"},
    });
}

// A spec whose interpretation loads a specs file that redefines or renames
// it reads on from its own text, which stays alive until it ends.
TEST_F(SpecFunctionsTest, RunningSpecRedefinedOrRenamedByAnIncludedFile)
{
    std::string dir = make_dir();
    // The scratch directory goes on the startfile search path, which is where %:include finds
    // relative names, as StartfileSearches also shows.
    insert_prefix(test_run().installation, &test_run().installation.startfile_search_path,
                  dir.c_str(), nullptr, 1, 0, 0);
    // A specs file entry is "*name:", then its new text, then a blank line.
    make_file(dir + "redefine.specs", "*specfn_self:\nnew text\n\n");
    make_file(dir + "rename.specs", "%rename specfn_self specfn_other\n");
    test_run().named_specs.link_command = builtin_link_command;
    // The include in the middle replaces the definition with "new text", but the running expansion
    // still continues with " last". The second %(specfn_self) reads the new text, giving "first
    // last new text".
    define_spec(test_run().named_specs, "specfn_self", "first %:include(redefine.specs) last",
                false);
    EXPECT_EQ(text_of("%(specfn_self) %(specfn_self)"), "first last new text");
    define_spec(test_run().named_specs, "specfn_self", "+ %:include(rename.specs) tail", false);
    // The renaming include in the middle does not cut the running text short: "tail", which
    // follows it, still appears.
    EXPECT_EQ(text_of("%(specfn_self)"), "new text tail");
    // The named specs are reset so these definitions do not reach later tests.
    reset_named_specs(test_run().named_specs);
}

TEST_F(SpecFunctionsTest, StartfileSearches)
{
    std::string dir = make_dir();
    insert_prefix(test_run().installation, &test_run().installation.startfile_search_path,
                  dir.c_str(), nullptr, 1, 0, 0);
    make_file(dir + "probe.specs", "*specfn_probe:\nfrom the included file\n\n");
    make_file(dir + "crt9.o");

    // A file found on the startfile path comes back with its full path; a name that is not found
    // comes back unchanged.
    EXPECT_EQ(answer(find_file_spec_function, {"crt9.o"}), dir + "crt9.o");
    EXPECT_EQ(answer(find_file_spec_function, {"crt0.o"}), "crt0.o");
    // Without a plugin subdirectory the answer uses the bare name "plugin"; once dir/plugin
    // exists, it uses the full path.
    EXPECT_EQ(answer(find_plugindir_spec_function, {}), "-iplugindir=plugin");
    make_subdir(dir + "plugin");
    EXPECT_EQ(answer(find_plugindir_spec_function, {}), "-iplugindir=" + dir + "plugin");
    EXPECT_EQ(text_of("%:find-file(crt9.o) %:find-plugindir()"),
              dir + "crt9.o -iplugindir=" + dir + "plugin");

    test_run().named_specs.link_command = builtin_link_command;
    // The relative name is searched along the startfile path, and the file it loads defines
    // specfn_probe, which the same spec then expands.
    EXPECT_EQ(text_of("%:include(probe.specs)%(specfn_probe)"), "from the included file");
    std::string absolute = "%:include(" + spec_word(dir + "probe.specs") + ")";
    // An absolute name loads as well; the include itself adds no words.
    EXPECT_EQ(text_of(absolute.c_str()), "");
    reset_named_specs(test_run().named_specs);

    // A missing specs file is fatal and names the file. include and find-file take exactly one
    // argument, and find-plugindir takes none.
    expect_fatal({
        {{}, "%:include(missing.specs)", "missing.specs"},
        {{}, "%:include()", "too few arguments to %:include"},
        {{}, "%:include(a b)", "too many arguments to %:include"},
        {{}, "%:find-file()", "too few arguments to %:find-file"},
        {{}, "%:find-file(a b)", "too many arguments to %:find-file"},
        {{}, "%:find-plugindir(x)", "too many arguments to %:find-plugindir"},
    });
}

TEST_F(SpecFunctionsTest, FortranPreincludeFile)
{
    // directory is passed as the third argument, and include_dir sits on the include search path;
    // both.h lies in both of them.
    std::string directory = make_dir();
    std::string include_dir = make_dir();
    make_file(directory + "only_here.h");
    make_file(directory + "both.h");
    make_file(include_dir + "both.h");
    insert_prefix(test_run().installation, &test_run().installation.include_search_path,
                  include_dir.c_str(), nullptr, 1, 0, 0);

    std::string only = directory + "only_here.h";
    std::string both = include_dir + "both.h";
    // The answer is the first argument joined to the found path. For both.h the include search
    // path wins over the given directory. A header found nowhere, or two or four arguments, give
    // null.
    expect_answers(
        spec_fn_fortran_preinclude_file,
        {
            {{"-fpre-include=", "only_here.h", directory.c_str()},
             ("-fpre-include=" + only).c_str()},
            {{"-fpre-include=", "both.h", directory.c_str()}, ("-fpre-include=" + both).c_str()},
            {{"-fpre-include=", "none.h", directory.c_str()}, NO_RESULT},
            {{"-fpre-include=", "only_here.h"}, NO_RESULT},
            {{"a", "b", "c", "d"}, NO_RESULT},
        });

    // The sysroot's finclude directory (with the headers suffix) comes last.
    std::string root = make_dir();
    // The chain is built one level at a time because mkdir does not create parent directories.
    for (const char *part : {"hdr", "hdr/dev", "hdr/dev/env", "hdr/dev/env/MOXDIR",
                             "hdr/dev/env/MOXDIR/include", "hdr/dev/env/MOXDIR/include/finclude"})
        make_subdir(root + part);
    make_file(root + "hdr/dev/env/MOXDIR/include/finclude/sys.h");
    std::string root_with_slash = root;  // ends in '/', which is dropped
    // sysroot points into root_with_slash, which lives until the end of the test; the pointer is
    // reset to null before the test ends.
    test_run().installation.sysroot = root_with_slash.c_str();
    test_run().installation.sysroot_hdrs_suffix = "/hdr";
    EXPECT_EQ(answer(spec_fn_fortran_preinclude_file, {"-I", "sys.h", directory.c_str()}),
              "-I" + root + "hdr/dev/env/MOXDIR/include//finclude/sys.h");
    // Without the headers suffix the same search finds nothing, since sys.h exists only below
    // root/hdr.
    test_run().installation.sysroot_hdrs_suffix = nullptr;
    EXPECT_EQ(answer(spec_fn_fortran_preinclude_file, {"-I", "sys.h", directory.c_str()}),
              NO_RESULT);
    test_run().installation.sysroot = nullptr;
}

TEST_F(SpecFunctionsTest, PrintAsmHeader)
{
    // print-asm-header writes its text to stdout and returns null, so it adds no words to a
    // command.
    testing::internal::CaptureStdout();
    EXPECT_EQ(answer(spec_fn_print_asm_header, {}), NO_RESULT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Assembler options\n=================\n\n"
              "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
}

TEST_F(SpecFunctionsTest, PassThroughLibs)
{
    // "-plugin-opt=-pass-through=" is put in front of each -lNAME, of "-l" joined with the
    // argument after it, and of any argument ending in ".a"; other arguments are dropped. The
    // answer starts and ends with a blank, so no arguments give " ". A trailing "-l" is dropped,
    // and "-l" followed by "-lx" becomes "-l-lx".
    expect_answers(spec_fn_pass_through_libs,
                   {
                       {{"-lm", "-l", "z", "libq.a", "x.o"},
                        " -plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=-lz "
                        "-plugin-opt=-pass-through=libq.a "},
                       {{}, " "},
                       {{"-lm", "-l"}, " -plugin-opt=-pass-through=-lm "},
                       {{".a", "a", "-L.", "liba.so"}, " -plugin-opt=-pass-through=.a "},
                       {{"-l", "-lx"}, " -plugin-opt=-pass-through=-l-lx "},
                   });
    // Through the interpreter the outer blanks vanish, because the text is split into words.
    EXPECT_EQ(text_of("%:pass-through-libs(-lm -l z libq.a x.o)"),
              "-plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=-lz "
              "-plugin-opt=-pass-through=libq.a");
}

TEST_F(SpecFunctionsTest, SwitchesInArgumentsStayWholeWords)
{
    // A switch inserted into a function's arguments is one word: the dash
    // and its text, or an argument with its suffix replaced.
    give({"-lfoo"});
    // %{l*} passes "-lfoo" to the function as one word.
    EXPECT_EQ(text_of("%:pass-through-libs(%{l*})"), "-plugin-opt=-pass-through=-lfoo");
    clear_switches();
    add_switch("-o", {"dir/x.o"});
    EXPECT_EQ(text_of("%:pass-through-libs(%.a%{o*:%*})"), "-plugin-opt=-pass-through=dir/x.a");
}

TEST_F(SpecFunctionsTest, ReplaceExtension)
{
    // The extension after the last '.' of the last path component is replaced, and both '/' and
    // '\' end a component, so "d.x\\f" gets ".dwo" appended. A name with no dot in its last
    // component gets the extension appended, and a component's leading dot counts, so
    // "dir/.hidden" becomes "dir/.x".
    expect_answers(spec_fn_replace_extension, {
                                                  {{"dir.d/file", ".dwo"}, "dir.d/file.dwo"},
                                                  {{"a.b.c", ".x"}, "a.b.x"},
                                                  {{"d.x\\f.o", ".dwo"}, "d.x\\f.dwo"},
                                                  {{"d.x\\f", ".dwo"}, "d.x\\f.dwo"},
                                                  {{"noext", ""}, "noext"},
                                                  {{"dir/.hidden", ".x"}, "dir/.x"},
                                              });
    EXPECT_EQ(text_of("%:replace-extension(out/a.o .dwo)"), "out/a.dwo");
    // Both cases, one argument and three, are fatal with the message text checked here.
    expect_fatal({
        {{}, "%:replace-extension(a.o)", "too few arguments to %:replace-extension"},
        {{}, "%:replace-extension(a.o .x .y)", "too few arguments to %:replace-extension"},
    });
}

TEST_F(SpecFunctionsTest, GreaterThan)
{
    // The last two arguments are compared, so "x 5 2" is true because 5 > 2 and the non-number
    // before them is not read. Negative numbers parse, and a single argument gives null.
    expect_answers(greater_than_spec_func, {
                                               {{"3", "1"}, ""},
                                               {{"1", "1"}, NO_RESULT},
                                               {{"1", "3"}, NO_RESULT},
                                               {{"7"}, NO_RESULT},
                                               {{"x", "5", "2"}, ""},
                                               {{"-2", "-3"}, ""},
                                           });
    EXPECT_EQ(text_of("%{%:gt(3 1):yes}%{%:gt(1 1):no}"), "yes");
    // The inner %{...:%*} supplies the switch's value as the first number. Without the switch only
    // "1" remains, which gives no -pthread, as the single-argument case does.
    const char *parallel = "%{%:gt(%{ftree-parallelize-loops=*:%*} 1):-pthread}";
    EXPECT_EQ(text_of(parallel), "");
    give({"-ftree-parallelize-loops=1"});
    EXPECT_EQ(text_of(parallel), "");
    give({"-ftree-parallelize-loops=4"});
    EXPECT_EQ(text_of(parallel), "-pthread");
    // Zero arguments are fatal, and so are non-numbers, trailing junk, and values too large to
    // fit, each named in the message.
    expect_fatal({
        {{}, "%:gt()", "too few arguments to %:gt"},
        {{}, "%:gt(a 1)", "invalid number .a. in %:gt"},
        {{}, "%:gt(1 2x)", "invalid number .2x. in %:gt"},
        {{}, "%:gt(99999999999999999999 1)", "invalid number .99999999999999999999. in %:gt"},
    });
}

TEST_F(SpecFunctionsTest, DebugLevelGreaterThan)
{
    // The answer is "" when debug_level exceeds the one argument: with level 2 it is true for 0
    // and 1, and null for 2 and 3.
    active_option_values.state.debug_level = 2;
    expect_answers(debug_level_greater_than_spec_func, {
                                                           {{"0"}, ""},
                                                           {{"1"}, ""},
                                                           {{"2"}, NO_RESULT},
                                                           {{"3"}, NO_RESULT},
                                                       });
    active_option_values.state.debug_level = 0;
    EXPECT_EQ(text_of("%{%:debug-level-gt(0):--gdwarf2}"), "");
    active_option_values.state.debug_level = 1;
    EXPECT_EQ(text_of("%{%:debug-level-gt(0):--gdwarf2}"), "--gdwarf2");
    // The function takes exactly one argument, which must be a number.
    expect_fatal({
        {{}, "%:debug-level-gt()", "wrong number of arguments to %:debug-level-gt"},
        {{}, "%:debug-level-gt(1 2)", "wrong number of arguments to %:debug-level-gt"},
        {{}, "%:debug-level-gt(one)", "invalid number .one. in %:debug-level-gt"},
    });
}

// The seed part of a compare-debug-dump-opt result, checked for its form.
std::string seed_of(const std::string &words)
{
    std::smatch match;
    // The seed is either lowercase hex starting with "0x" or a bare "0", and regex_search finds it
    // anywhere in the words.
    EXPECT_TRUE(std::regex_search(words, match, std::regex("-frandom-seed=(0x[0-9a-f]+|0)")))
        << words;
    // With no match the helper returns "" after the failed expectation, so later comparisons fail
    // instead of reading a missing group.
    return match.size() > 1 ? match[1].str() : "";
}

TEST_F(SpecFunctionsTest, CompareDebugDumpOptWithoutCompareDebug)
{
    // Outside compare-debug mode, even a named dump gives null and records neither a dump name nor
    // a seed.
    EXPECT_EQ(answer(compare_debug_dump_opt_spec_function, {}), NO_RESULT);
    give({"-fdump-final-insns=mine.gkd"});
    EXPECT_EQ(answer(compare_debug_dump_opt_spec_function, {}), NO_RESULT);
    EXPECT_EQ(test_run().compilation.final_insns_dumps[0], nullptr);
    EXPECT_EQ(test_run().interpreter.random_seed_text[0], '\0');

    // "-fdump-final-insns=." names the dump after the output.
    give({"-fdump-final-insns=."});
    // With "." the function gives a new seed and names the dump after the output name this setup
    // uses, hello.o, plus ".gkd".
    std::string words = text_of("%:compare-debug-dump-opt()");
    std::string seed = seed_of(words);
    EXPECT_EQ(words, "-frandom-seed=" + seed + " -fdump-final-insns=hello.o.gkd");
    // The dump name is stored in slot 0 and the seed text in random_seed_text.
    EXPECT_STREQ(test_run().compilation.final_insns_dumps[0], "hello.o.gkd");
    EXPECT_STREQ(test_run().interpreter.random_seed_text, seed.c_str());

    // With -S the output is hello.s, so the dump becomes hello.s.gkd.
    give({"-fdump-final-insns=.", "-S"});
    std::vector<std::string> with_s = words_of("%:compare-debug-dump-opt()");
    ASSERT_EQ(with_s.size(), 2u);
    EXPECT_EQ(with_s[1], "-fdump-final-insns=hello.s.gkd");
    // A -frandom-seed on the command line removes the seed word, and -o out/x.o names the dump.
    give({"-fdump-final-insns=.", "-frandom-seed=7"});
    add_switch("-o", {"out/x.o"});
    EXPECT_EQ(text_of("%:compare-debug-dump-opt()"), "-fdump-final-insns=out/x.o.gkd");

    expect_fatal(
        {{{}, "%:compare-debug-dump-opt(x)", "too many arguments to %:compare-debug-dump-opt"}});
}

TEST_F(SpecFunctionsTest, CompareDebugDumpOptGivesBothCompilationsOneSeed)
{
    // In mode 1, only the seed word is produced and the named dump is recorded in slot 0.
    test_run().command_line.compare_debug_mode = 1;
    give({"-fdump-final-insns=first.gkd"});
    std::string first = text_of("%:compare-debug-dump-opt()");
    std::string seed = seed_of(first);
    EXPECT_EQ(first, "-frandom-seed=" + seed);
    EXPECT_STREQ(test_run().compilation.final_insns_dumps[0], "first.gkd");

    test_run().command_line.compare_debug_mode = -1;
    give({"-fdump-final-insns=second.gkd"});
    // Mode -1 repeats the seed stored by mode 1 and records its dump in slot 1.
    EXPECT_EQ(text_of("%:compare-debug-dump-opt()"), "-frandom-seed=" + seed);
    EXPECT_STREQ(test_run().compilation.final_insns_dumps[1], "second.gkd");
    // The seed text is cleared once the second compilation has used it, so the next mode-1 call
    // makes a new seed.
    EXPECT_EQ(test_run().interpreter.random_seed_text[0], '\0');

    // Without the option the dump is a temporary name, the same for both
    // compilations of one input only through the names given.
    test_run().command_line.compare_debug_mode = 1;
    give({});
    std::vector<std::string> words = words_of("%:compare-debug-dump-opt()");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].rfind("-fdump-final-insns=", 0), 0u);
    EXPECT_EQ(words[1].substr(words[1].size() - 4), ".gkd");
    // After the 19-character "-fdump-final-insns=" prefix, the word holds the name that was
    // recorded in slot 0.
    EXPECT_EQ(words[1].substr(19), test_run().compilation.final_insns_dumps[0]);
    EXPECT_NE(seed_of(words[0]), seed);  // a new seed for each first compilation
    // Removes any file at that temporary name.
    std::remove(test_run().compilation.final_insns_dumps[0]);

    // A seed given on the command line wins.
    test_run().command_line.compare_debug_mode = -1;
    give({"-frandom-seed=12", "-fdump-final-insns=."});
    // Given -frandom-seed, no seed word appears, and in mode -1 the dump name is built from
    // "hello.gk.o".
    EXPECT_EQ(text_of("%:compare-debug-dump-opt()"), "-fdump-final-insns=hello.gk.o.gkd");
    EXPECT_STREQ(test_run().compilation.final_insns_dumps[1], "hello.gk.o.gkd");
}

TEST_F(SpecFunctionsTest, CompareDebugSelfOptAndAuxbaseOpt)
{
    // This option text ends self-opt's answer.
    test_run().command_line.compare_debug_option = "-gtoggle";
    give({"-c"});
    add_switch("-o", {"obj/x.o"});
    test_run().command_line.compare_debug_mode = 1;
    // In mode 1 both functions give null, and no auxbase text is stored.
    EXPECT_EQ(answer(spec_fn_compare_debug_self_opt, {}), NO_RESULT);
    EXPECT_EQ(test_run().interpreter.auxbase_option, nullptr);
    EXPECT_EQ(answer(spec_fn_compare_debug_auxbase_opt, {"x.gk"}), NO_RESULT);

    test_run().command_line.compare_debug_mode = -1;
    // In mode -1 the answer is spec text: it removes -o, the dependency switches and the dump
    // switch, adds -w -S -o %j, adds -fcompare-debug-second unless that switch is already given,
    // and ends with the option. Because -c and -o are given, "-auxbase-strip obj/x.o" is also
    // stored.
    EXPECT_EQ(answer(spec_fn_compare_debug_self_opt, {}),
              "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S -o %j "
              "%{!fcompare-debug-second:-fcompare-debug-second} -gtoggle");
    ASSERT_NE(test_run().interpreter.auxbase_option, nullptr);
    EXPECT_STREQ(test_run().interpreter.auxbase_option, "-auxbase-strip obj/x.o");
    // The stored text is returned as it is.
    EXPECT_EQ(text_of("%:compare-debug-auxbase-opt(%b)"), "-auxbase-strip obj/x.o");

    // Interpreted, the %< removals take -o obj/x.o away so %{o*:%*} adds nothing, and %j becomes
    // /dev/null.
    EXPECT_EQ(text_of("%:compare-debug-self-opt() %{o*:%*}"),
              "-w -S -o /dev/null -fcompare-debug-second -gtoggle");

    // With -fcompare-debug-second already given and no -c or -o, that flag is not repeated and no
    // auxbase text is stored.
    give({"-fcompare-debug-second"});
    EXPECT_EQ(text_of("%:compare-debug-self-opt()"), "-w -S -o /dev/null -gtoggle");
    EXPECT_EQ(test_run().interpreter.auxbase_option, nullptr);
    EXPECT_EQ(text_of("%:compare-debug-auxbase-opt(%b)"), "-auxbase hello");
    // Without a stored text, the answer is "-auxbase " plus the argument with its final ".gk"
    // removed: "dir/a.b.gk" gives "dir/a.b" and ".gk" gives an empty name.
    EXPECT_EQ(answer(spec_fn_compare_debug_auxbase_opt, {"dir/a.b.gk"}), "-auxbase dir/a.b");
    EXPECT_EQ(answer(spec_fn_compare_debug_auxbase_opt, {".gk"}), "-auxbase ");

    // The function takes exactly one argument, and it must end in ".gk"; "gk" alone and "a.o"
    // fail.
    expect_fatal({
        {{}, "%:compare-debug-self-opt(x)", "too many arguments to %:compare-debug-self-opt"},
        {{}, "%:compare-debug-auxbase-opt()", "too few arguments to %:compare-debug-auxbase-opt"},
        {{},
         "%:compare-debug-auxbase-opt(a.gk b.gk)",
         "too many arguments to %:compare-debug-auxbase-opt"},
        {{},
         "%:compare-debug-auxbase-opt(gk)",
         "argument to %:compare-debug-auxbase-opt does not end in .\\.gk."},
        {{},
         "%:compare-debug-auxbase-opt(a.o)",
         "argument to %:compare-debug-auxbase-opt does not end in .\\.gk."},
    });
}

// The names that the -fcompare-debug functions put into their spec text stay
// one word each, whatever blanks or spec characters they hold.
TEST_F(SpecFunctionsTest, CompareDebugNamesStayOneWord)
{
    // The names hold a blank; a tab, '|', '%' and a backslash; and a newline.
    const std::vector<std::string> names = {"out dir/x.o", "a\tb|c%d\\e.o", "x\ny.o"};
    test_run().command_line.compare_debug_option = "-gtoggle";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        test_run().command_line.compare_debug_mode = 1;
        // With -frandom-seed given, only the dump word appears, and it must be the whole name plus
        // ".gkd" as one word.
        give({"-fdump-final-insns=.", "-frandom-seed=7", "-c"});
        add_switch("-o", {name.c_str()});
        EXPECT_EQ(words_of("%:compare-debug-dump-opt()"),
                  std::vector<std::string>{"-fdump-final-insns=" + name + ".gkd"});
        EXPECT_EQ(test_run().compilation.final_insns_dumps[0], name + ".gkd");

        test_run().command_line.compare_debug_mode = -1;
        // Called for its side effect of storing the auxbase text from -o.
        words_of("%:compare-debug-self-opt()");
        EXPECT_EQ(words_of("%:compare-debug-auxbase-opt(%b)"),
                  (std::vector<std::string>{"-auxbase-strip", name}));
        give({"-fcompare-debug-second"});
        words_of("%:compare-debug-self-opt()");
        // Without a stored text, the name comes from the argument with ".gk" removed, and
        // spec_word keeps it one word.
        std::string spec = "%:compare-debug-auxbase-opt(" + spec_word(name + ".gk") + ")";
        EXPECT_EQ(words_of(spec.c_str()), (std::vector<std::string>{"-auxbase", name}));
    }
}

// A processor without cpuid, installed for the scope of a test.
bool no_cpuid(void *)
{
    // Reports that cpuid is unavailable.
    return false;
}
cpuid_registers no_registers(void *, uint32_t, uint32_t)
{
    return {0, 0, 0, 0};
}
uint64_t no_xcr0(void *)
{
    return 0;
}

TEST_F(SpecFunctionsTest, LocalCpuDetectUsesTheProvider)
{
    // The name is looked up with 16, the length of "local_cpu_detect".
    const spec_function *row =
        find_spec_function(test_run().interpreter.active_spec_functions, "local_cpu_detect", 16);
    ASSERT_NE(row, nullptr);

    const host_cpu_provider old_processor = {nullptr, no_cpuid, no_registers, no_xcr0};
    const host_cpu_provider *saved = host_cpu_provider_in_use;
    // The provider is swapped in only around the two calls and restored before any ASSERT, so a
    // failure cannot leave the global pointing at this local object.
    host_cpu_provider_in_use = &old_processor;
    // The temporary vector lives until the end of the full expression, so data() stays valid
    // during the call.
    const char *arch = row->handler(test_run(), 1, std::vector<const char *>{"arch"}.data());
    const char *tune = row->handler(test_run(), 1, std::vector<const char *>{"tune"}.data());
    host_cpu_provider_in_use = saved;
    ASSERT_NE(arch, nullptr);
    ASSERT_NE(tune, nullptr);
    // With no cpuid, both answers name i386.
    EXPECT_STREQ(arch, "-march=i386");
    EXPECT_STREQ(tune, "-mtune=i386");
    // An argument other than "arch" or "tune" gives null.
    EXPECT_EQ(answer(row->handler, {"other"}), NO_RESULT);
}

}  // namespace
}  // namespace orv
