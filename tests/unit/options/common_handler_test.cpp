/*
 * Tests of the common option handler, which maps options onto the diagnostic engine, the option
 * state, sanitizer masks, debug settings and groups of related flags. Each test reads words
 * through the CompilerOptionsTest fixture, with the C++ mask unless told otherwise, and compares
 * stderr exactly before checking options, marks, options.state or the global diagnostic engine.
 * SetUp resets the engine's error promotion and per-option kinds, since that engine is shared by
 * all tests. Reports that end the run are caught either by a death test or by jumping back through
 * run_end, after which the engine is shut down and set up again.
 */
#include <gtest/gtest.h>
#include <setjmp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler_options_fixture.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/text_output.h"
#include "options/common_handler.h"
#include "options/common_handler_sanitize.h"
#include "options/option_apply.h"
#include "returning_output.h"

using namespace orv;
using namespace orv_test;

namespace {

class CommonHandler : public CompilerOptionsTest {
protected:
    void SetUp() override
    {
        CompilerOptionsTest::SetUp();
        diagnostic_engine *engine = global_diagnostic_engine;
        // The engine is global, so an earlier "-Werror" or "-pedantic-errors" would otherwise turn
        // later warnings into errors and change the exact stderr the tests expect.
        engine->warnings_are_errors = false;
        engine->pedantic_errors = false;
        // Clears every per-option kind, including those set by "-Werror=" in earlier tests.
        for (int i = 0; i < engine->option_count; i++)
            engine->option_kinds[i] = 0;
    }

    // Reads WORDS; returns the standard error.
    static std::string read(std::vector<const char *> words, uint32_t mask = CXX)
    {
        testing::internal::CaptureStderr();
        read_words(std::move(words), mask);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(CommonHandler, HelpAndVersionDoNothingUnderTheDriverMask)
{
    // help_option_arguments is a shared list; freeing it first makes the length check below count
    // only this test's entry.
    vec_free(help_option_arguments);
    // Under the driver mask none of these words prints anything or asks to exit, and
    // "-Werror=unused" leaves the kind of OPT_Wunused at 0.
    for (const char *word : {"--help", "--target-help", "--version", "-Werror=unused"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(read({word}, OPTCLASS_DRIVER), "") << word;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << word;
        EXPECT_FALSE(options.state.exit_after_options) << word;
    }
    EXPECT_EQ(global_diagnostic_engine->option_kinds[OPT_Wunused], 0);

    // "--help=optimizers" is the exception: even under the driver mask it sets exit_after_options
    // and records its argument, in a list with room for at least four entries.
    EXPECT_EQ(read({"--help=optimizers"}, OPTCLASS_DRIVER), "");
    EXPECT_TRUE(options.state.exit_after_options);
    ASSERT_EQ(vec_length(help_option_arguments), 1u);
    EXPECT_STREQ((*help_option_arguments)[0], "optimizers");
    EXPECT_GE(help_option_arguments->allocated, 4u);
    vec_free(help_option_arguments);
}

TEST_F(CommonHandler, VersionAndTargetHelpSetExitOutsideTheDriver)
{
    testing::internal::CaptureStdout();
    // Outside the driver mask the target help goes to stdout and the exit flag is set.
    EXPECT_EQ(read({"--target-help"}), "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("The following options are target specific"), std::string::npos) << out;
    EXPECT_TRUE(options.state.exit_after_options);
    // Cleared between reads so each check shows the effect of one option only.
    options.state.exit_after_options = false;

    EXPECT_EQ(read({"--version"}), "");
    EXPECT_TRUE(options.state.exit_after_options);
    options.state.exit_after_options = false;
    EXPECT_EQ(read({"-fdbg-cnt-list"}), "");
    EXPECT_TRUE(options.state.exit_after_options);
}

TEST_F(CommonHandler, DiagnosticEngineSettings)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    // One read sets the engine switches; "-fmessage-length=40" lands in the printer's wrap limit
    // and the path format is only checked to be nonzero.
    EXPECT_EQ(
        read({"-Werror", "-Wfatal-errors", "-fmax-errors=7", "-fshow-column",
              "-fdiagnostics-show-cwe", "-fdiagnostics-show-option",
              "-fdiagnostics-minimum-margin-width=9", "-fdiagnostics-show-location=every-line",
              "-fmessage-length=40", "-fdiagnostics-path-format=separate-events"}),
        "");
    EXPECT_TRUE(engine->warnings_are_errors);
    EXPECT_TRUE(engine->fatal_errors);
    EXPECT_EQ(engine->max_errors, 7);
    EXPECT_TRUE(text_options_of(engine)->show_column);
    EXPECT_TRUE(text_options_of(engine)->show_cwe);
    EXPECT_TRUE(text_options_of(engine)->show_option);
    EXPECT_EQ(text_options_of(engine)->min_margin_width, 9);
    EXPECT_EQ(text_output_of(engine)->printer->rule, PREFIX_RULE_EVERY_LINE);
    EXPECT_EQ(text_output_of(engine)->printer->wrap_limit, 40);
    EXPECT_NE(text_options_of(engine)->path_format, 0);

    // The negative forms clear the switches and a message length of 0 stores 0 in the wrap limit.
    EXPECT_EQ(read({"-Wno-error", "-Wno-fatal-errors", "-fno-show-column", "-fmax-errors=0",
                    "-fdiagnostics-show-location=once", "-fmessage-length=0"}),
              "");
    EXPECT_EQ(text_output_of(engine)->printer->wrap_limit, 0);
    EXPECT_FALSE(engine->warnings_are_errors);
    EXPECT_FALSE(engine->fatal_errors);
    EXPECT_FALSE(text_options_of(engine)->show_column);
    EXPECT_EQ(text_output_of(engine)->printer->rule, PREFIX_RULE_ONCE);
}

TEST_F(CommonHandler, WarningAsErrorControl)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    // "-Werror=" gives the warning kind_error, and "-Wno-error=" returns it to kind_warning.
    EXPECT_EQ(read({"-Werror=unused-variable"}), "");
    EXPECT_EQ(engine->option_kinds[OPT_Wunused_variable], kind_error);
    EXPECT_EQ(read({"-Wno-error=unused-variable"}), "");
    EXPECT_EQ(engine->option_kinds[OPT_Wunused_variable], kind_warning);

    // The option name is built by putting "-W" in front of the argument; a close misspelling gets
    // a suggestion, a distant one none.
    EXPECT_EQ(read({"-Werror=unused-variabel"}),
              "orv++: error: '-Werror=unused-variabel': no option '-Wunused-variabel'; did you "
              "mean '-Wunused-variable'?\n");
    EXPECT_EQ(read({"-Wno-error=qqqqqqqqqqqqqqq"}),
              "orv++: error: '-Wno-error=qqqqqqqqqqqqqqq': no option '-Wqqqqqqqqqqqqqqq'\n");
    // "-Wl,foo" is a known option, but it does not control warnings, so it gets its own message.
    EXPECT_EQ(read({"-Werror=l,foo"}),
              "orv++: error: '-Werror=l,foo': '-Wl,foo' is not an option that controls "
              "warnings\n");
}

// Where a report that ends the run (-Wfatal-errors) returns to.
sigjmp_buf run_end;

// A report of -Werror=, -falign-*= or -fpatchable-function-entry= that
// ends the run leaves the handler's frames without freeing what they hold:
// they hold no block of their own. The sanitizer build's leak check judges.
TEST_F(CommonHandler, ReportsThatEndTheRunLeaveNothingHeld)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    // Each word raises an error that "-Wfatal-errors" turns into the end of the run.
    for (const char *word :
         {"-Werror=unused-variabel", "-Wno-error=qqqqqqqqqqqqqqq", "-Werror=l,foo",
          "-Werror=format-overflow=x", "-falign-functions=16:x", "-falign-loops=1:2:3:4:5",
          "-falign-jumps=8:70000", "-fpatchable-function-entry=1,2"}) {
        // Set anew on every pass because each pass ends with a freshly set up engine.
        engine->fatal_errors = true;
        // Wrapping the engine's output with run_end is how the ending comes back here instead of
        // ending the test program.
        engine->output = new returning_output(engine->output, run_end);
        // Nothing of the test's own is held on the frames the ending leaves.
        const char *argv[] = {word, nullptr};
        parsed_option decoded;
        decode_cmdline_option(const_cast<char **>(argv), CXX, &decoded);
        testing::internal::CaptureStderr();
        // sigsetjmp returns 0 when called and nonzero on the jump back, so the read runs only on
        // the first return; passing 0 leaves the signal mask unsaved.
        bool ended = sigsetjmp(run_end, 0) != 0;
        if (!ended)
            read_cmdline_option(&options, &marks, &decoded, UNKNOWN_LOCATION, CXX, &common_handlers,
                                engine);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ended) << word;
        EXPECT_NE(errors.find("compilation terminated due to -Wfatal-errors."), std::string::npos)
            << errors;
        // The shutdown that the ending cut short, then a new engine.
        diagnostic_engine_shutdown(engine);
        // A fresh engine for the next word, sized so option_kinds covers every option code.
        diagnostic_engine_init(engine, int(option_count));
    }
}

TEST_F(CommonHandler, PedanticErrorsAndStrictWarningLevels)
{
    // "-pedantic-errors" also makes OPT_Wpedantic an error; the bare strict warnings store levels
    // 3 and 2, and their negatives store 0.
    EXPECT_EQ(read({"-pedantic-errors", "-Wstrict-aliasing", "-Wstrict-overflow"}), "");
    EXPECT_TRUE(global_diagnostic_engine->pedantic_errors);
    EXPECT_EQ(global_diagnostic_engine->option_kinds[OPT_Wpedantic], kind_error);
    EXPECT_EQ(options.x_Wstrict_aliasing_, 3);
    EXPECT_EQ(options.x_Wstrict_overflow_, 2);
    EXPECT_EQ(read({"-Wno-strict-aliasing", "-Wno-strict-overflow"}), "");
    EXPECT_EQ(options.x_Wstrict_aliasing_, 0);
    EXPECT_EQ(options.x_Wstrict_overflow_, 0);
}

TEST_F(CommonHandler, SanitizerMasksAndAddressParameters)
{
    // With a kernel-address sanitizer the address-sanitizer parameters the user did not set are
    // stored as 0.
    EXPECT_EQ(read({"-fsanitize=address,kernel-address"}), "");
    EXPECT_EQ(options.state.sanitize_enabled, 0x7u);
    EXPECT_EQ(options.x__param_eq_asan_stack_, 0);
    EXPECT_EQ(options.x__param_eq_asan_globals_, 0);
    EXPECT_EQ(options.x__param_eq_asan_instrument_allocas_, 0);
    EXPECT_EQ(options.x__param_eq_asan_use_after_return_, 0);
    EXPECT_EQ(options.x__param_eq_asan_instrumentation_with_call_threshold_, 0);

    // Reset so the parameter given next is the only explicit one.
    init_options_struct(&options, &marks);
    // The explicit "asan-stack=1" stays 1 while the unset "asan-globals" still becomes 0.
    EXPECT_EQ(read({"--param=asan-stack=1", "-fsanitize=kernel-address"}), "");
    EXPECT_EQ(options.state.sanitize_enabled, 0x5u);
    EXPECT_EQ(options.x__param_eq_asan_stack_, 1);
    EXPECT_EQ(options.x__param_eq_asan_globals_, 0);

    // An empty list element is accepted without a message, and "-fno-sanitize=all" clears the
    // mask.
    EXPECT_EQ(read({"-fsanitize=,undefined", "-fno-sanitize=all"}), "");
    EXPECT_EQ(options.state.sanitize_enabled, 0u);
    EXPECT_EQ(read({"-fsanitize-recover=all"}), "");
    EXPECT_EQ(options.state.sanitize_recover, 0xfffff6e7u);
    EXPECT_EQ(read({"-fno-sanitize-recover=all", "-fsanitize-recover=undefined"}), "");
    EXPECT_EQ(options.state.sanitize_recover, 0x37e76e0u);
    EXPECT_EQ(read({"-fno-sanitize-recover"}), "");
    // Without a list, "-fno-sanitize-recover" keeps only the bits of the previous mask that lie in
    // 0xfc00001f.
    EXPECT_EQ(options.state.sanitize_recover, 0x37e76e0u & 0xfc00001fu);
    EXPECT_EQ(read({"-fsanitize-recover"}), "");
    EXPECT_EQ(options.state.sanitize_recover, 0x3fff6e0u);
    // The two coverage kinds together give the mask 0x3.
    EXPECT_EQ(read({"-fsanitize-coverage=trace-pc,trace-cmp"}), "");
    EXPECT_EQ(options.state.sanitize_coverage, 0x3u);
}

TEST_F(CommonHandler, SanitizerListErrors)
{
    struct {
        const char *option;
        const char *message;
    } cases[] = {
        {"-fsanitize=all", "orv++: error: '-fsanitize=all' option is not valid\n"},
        {"-fsanitize=adress",
         "orv++: error: unrecognized argument to '-fsanitize=' option: 'adress'; did you mean "
         "'address'?\n"},
        {"-fno-sanitize=thred,leak",
         "orv++: error: unrecognized argument to '-fno-sanitize=' option: 'thred'; did you mean "
         "'thread'?\n"},
        // "thread" cannot be recovered from, so it is not proposed.
        {"-fsanitize-recover=thred",
         "orv++: error: unrecognized argument to '-fsanitize-recover=' option: 'thred'\n"},
        {"-fsanitize=al", "orv++: error: unrecognized argument to '-fsanitize=' option: 'al'\n"},
        {"-fsanitize-coverage=trace-pcc",
         "orv++: error: unrecognized argument to '-fsanitize-coverage=' option: 'trace-pcc'; "
         "did you mean 'trace-pc'?\n"},
    };
    // Each case reads one word and compares the full stderr text.
    for (const auto &c : cases)
        EXPECT_EQ(read({c.option}), c.message) << c.option;
}

TEST_F(CommonHandler, DebugLevelsAndFormats)
{
    // A bare "-g" picks level 2, the DWARF2 format and extended output.
    EXPECT_EQ(read({"-g"}), "");
    EXPECT_EQ(options.state.debug_level, 2);
    EXPECT_EQ(options.state.debug_format, DEBUG_FORMAT_DWARF2);
    EXPECT_TRUE(options.state.extended_debug);
    // The later bare "-g" does not lower the level 3 set by "-g3".
    EXPECT_EQ(read({"-g3", "-g"}), "");
    EXPECT_EQ(options.state.debug_level, 3);
    EXPECT_EQ(read({"-g1"}), "");
    EXPECT_EQ(options.state.debug_level, 1);
    EXPECT_EQ(read({"-g4"}), "orv++: error: debug output level '4' is too high\n");
    // A level beyond 64 bits is too high as well, not unrecognized.
    EXPECT_EQ(read({"-g18446744073709551616"}),
              "orv++: error: debug output level '18446744073709551616' is too high\n");
    // A rejected level leaves the previous level of 1 in place.
    EXPECT_EQ(read({"-gfoo"}), "orv++: error: unrecognized debug output level 'foo'\n");
    EXPECT_EQ(options.state.debug_level, 1);

    // Reset so the format starts unselected before "-gstabs".
    init_options_struct(&options, &marks);
    EXPECT_EQ(read({"-gstabs"}), "");
    EXPECT_EQ(options.state.debug_format, DEBUG_FORMAT_STABS);
    EXPECT_FALSE(options.state.extended_debug);
    // The conflict is reported, yet the new format and its "+" extension still take effect.
    EXPECT_EQ(read({"-gxcoff+"}),
              "orv++: error: debug format 'xcoff' conflicts with prior selection\n");
    EXPECT_EQ(options.state.debug_format, DEBUG_FORMAT_XCOFF);
    EXPECT_TRUE(options.state.extended_debug);
}

TEST_F(CommonHandler, DwarfVersions)
{
    // The rejected version leaves the default DWARF2 format.
    EXPECT_EQ(read({"-gdwarf-6"}), "orv++: error: dwarf version 6 is not supported\n");
    EXPECT_EQ(options.state.debug_format, DEBUG_FORMAT_DWARF2);
    EXPECT_EQ(read({"-gdwarf-3"}), "");
    EXPECT_EQ(options.x_gdwarf_dash, 3);
    // "-gdwarf" alone checks the current version again.
    EXPECT_EQ(read({"-gdwarf"}), "");
    EXPECT_EQ(options.x_gdwarf_dash, 3);
    // "-gdwarf3" could be a version or a level, so it is refused with both spellings suggested.
    EXPECT_EQ(read({"-gdwarf3"}),
              "orv++: error: '-gdwarf3' is ambiguous; use '-gdwarf-3' for DWARF version or "
              "'-gdwarf' '-g3' for debug level\n");
}

TEST_F(CommonHandler, DumpLetters)
{
    // Each letter after "-d" sets its own dump flag; the unknown "Q" draws a warning while the
    // letters around it still take effect.
    EXPECT_EQ(read({"-dAx"}), "");
    EXPECT_TRUE(options.state.dump_assembler_debugging);
    EXPECT_TRUE(options.state.dump_rtl_and_exit);
    EXPECT_FALSE(options.state.dump_print_asm_names);
    EXPECT_EQ(read({"-dPQa"}), "orv++: warning: unrecognized orv debugging option: Q\n");
    EXPECT_TRUE(options.state.dump_rtl_in_assembler);
    EXPECT_TRUE(options.state.dump_print_asm_names);
    EXPECT_TRUE(options.state.dump_rtl_file);
}

TEST_F(CommonHandler, CoreDumpSetUpEndsInAFatalErrorOnThisPlatform)
{
    parsed_option decoded;
    const char *argv[] = {"-dH", nullptr};
    decode_cmdline_option(const_cast<char **>(argv), CXX, &decoded);
    // "-dH" tries to raise the core file size limit; here that fails with EPERM, so the read ends
    // in a fatal error with exit code 1, and the pattern escapes "+" and the parentheses.
    EXPECT_EXIT(read_cmdline_option(&options, &marks, &decoded, UNKNOWN_LOCATION, CXX,
                                    &common_handlers, global_diagnostic_engine),
                testing::ExitedWithCode(1),
                "orv\\+\\+: fatal error: setting core file size limit to maximum: .*\\(EPERM\\)");
}

TEST_F(CommonHandler, ArgumentChecks)
{
    struct {
        std::vector<const char *> words;
        const char *message;
    } cases[] = {
        {{"-fpack-struct=0"},
         "orv++: error: structure alignment must be a small power of two, "
         "not 0\n"},
        {{"-fpack-struct=3"},
         "orv++: error: structure alignment must be a small power of two, "
         "not 3\n"},
        {{"-fpack-struct=16"}, ""},
        {{"-fcallgraph-info=su,xx"},
         "orv++: error: unrecognized command-line option '-fcallgraph-info=su,xx'\n"},
        {{"-flto=foo"}, "orv++: error: unrecognized argument to '-flto=' option: 'foo'\n"},
        {{"-flto=4"}, ""},
        {{"-flto=jobserver"}, ""},
        {{"-foffload-abi=lp64"},
         "orv++: error: '-foffload-abi' option can be specified only for offload compiler\n"},
        {{"-foffload=nvptx,hsa"},
         "orv++: sorry, unimplemented: HSA has not been enabled during configuration\n"},
        {{"-foffload=disable,hsa"}, ""},
        {{"-fpatchable-function-entry=3,5"},
         "orv++: error: invalid arguments for '-fpatchable_function_entry'\n"},
        {{"-fpatchable-function-entry=x"},
         "orv++: error: invalid arguments for '-fpatchable_function_entry'\n"},
        // A size beyond 64 bits saturates; it is not negative.
        {{"-fpatchable-function-entry=18446744073709551616,2"}, ""},
        {{"-frandom-seed"}, "orv++: error: unrecognized command-line option '-frandom-seed'\n"},
        {{"-fno-random-seed", "-fno-stack-limit"}, ""},
        {{"-fstack-check=maybe"}, "orv++: warning: unknown stack check parameter 'maybe'\n"},
        {{"-falign-functions=1:2:3:4:5"},
         "orv++: error: invalid number of arguments for '-falign-functions' option: "
         "'1:2:3:4:5'\n"},
        {{"-falign-loops=8:x"},
         "orv++: error: invalid arguments for '-falign-loops' option: '8:x'\n"},
        {{"-falign-jumps=70000"}, "orv++: error: '-falign-jumps' is not between 0 and 65536\n"},
        {{"-falign-labels=16:8:0"}, ""},
    };
    // Cases run in order on one options record, so settings accumulate across them.
    for (const auto &c : cases)
        EXPECT_EQ(read(c.words), c.message) << c.words[0];
    // 16 is the last "-fpack-struct=" value read.
    EXPECT_EQ(options.state.pack_struct_alignment, 16);
}

TEST_F(CommonHandler, OptionStateWrites)
{
    // "-fpatchable-function-entry=5,3" is accepted here while "3,5" in ArgumentChecks is rejected.
    EXPECT_EQ(
        read({"-fcallgraph-info=su,da", "-fpatchable-function-entry=5,3", "-fstack-check=generic",
              "-fsched-stalled-insns=0", "-fsched-stalled-insns-dep=4", "-fipa-icf", "-flto",
              "-foffload=nvptx", "-Wstack-usage=100"}),
        "");
    EXPECT_EQ(options.x_fcallgraph_info, 6);
    EXPECT_TRUE(options.state.stack_usage_info);
    // The patchable-entry pair is written to active_option_values rather than to the options
    // record being read.
    EXPECT_EQ(active_option_values.state.patchable_entry_size, 5);
    EXPECT_EQ(active_option_values.state.patchable_entry_start, 3);
    EXPECT_EQ(options.state.stack_check_mode, 1);
    // A stalled-insns count of 0 is stored as -1.
    EXPECT_EQ(options.x_fsched_stalled_insns, -1);
    EXPECT_EQ(options.x_fsched_stalled_insns_dep, 4);
    // "-fipa-icf" turns on both the function and the variable form.
    EXPECT_EQ(options.x_fipa_icf_functions, 1);
    EXPECT_EQ(options.x_fipa_icf_variables, 1);
    ASSERT_NE(options.x_flto_, nullptr);
    // "-flto" with no argument stores an empty string, and "-fno-lto" below stores nullptr.
    EXPECT_STREQ(options.x_flto_, "");
    EXPECT_TRUE(options.state.hsa_disabled);

    EXPECT_EQ(read({"-fno-lto", "-fno-stack-usage", "-fstack-check=no"}), "");
    EXPECT_EQ(options.x_flto_, nullptr);
    EXPECT_FALSE(options.state.stack_usage_info);
    EXPECT_EQ(options.state.stack_check_mode, 0);
}

TEST_F(CommonHandler, AuxbaseStripAndExclusionLists)
{
    // "-auxbase-strip" drops the ".cpp" suffix: "dir/file.cpp" gives "dir/file", while "name.text"
    // below is kept whole.
    EXPECT_EQ(read({"-auxbase-strip", "dir/file.cpp", "-aux-info", "info.txt"}), "");
    EXPECT_STREQ(options.x_auxbase, "dir/file");
    EXPECT_TRUE(options.state.aux_info);
    // An empty result leaves the variable alone.
    EXPECT_EQ(read({"-auxbase-strip", ""}), "");
    EXPECT_STREQ(options.x_auxbase, "dir/file");
    EXPECT_EQ(read({"-auxbase-strip", "name.text"}), "");
    EXPECT_STREQ(options.x_auxbase, "name.text");

    // Commas split the lists and "\," keeps a comma in a name; the trailing empty element of the
    // file list is dropped (two entries), but the empty middle element of "f,,g" is kept (three
    // entries).
    EXPECT_EQ(read({"-finstrument-functions-exclude-file-list=a\\,b,c,",
                    "-finstrument-functions-exclude-function-list=f,,g"}),
              "");
    vec<char *> *files = options.state.instrument_exclude_files;
    ASSERT_EQ(vec_length(files), 2u);
    EXPECT_STREQ((*files)[0], "a,b");
    EXPECT_STREQ((*files)[1], "c");
    vec<char *> *functions = options.state.instrument_exclude_functions;
    ASSERT_EQ(vec_length(functions), 3u);
    EXPECT_STREQ((*functions)[1], "");
    EXPECT_STREQ((*functions)[2], "g");
    vec_free(options.state.instrument_exclude_files);
    vec_free(options.state.instrument_exclude_functions);
}

TEST_F(CommonHandler, OverflowAndMathGroups)
{
    // "-fno-strict-overflow" turns on both wrap flags and turns "-ftrapv" off; afterwards
    // "-ftrapv" and "-fwrapv" each turn the other off.
    EXPECT_EQ(read({"-ftrapv", "-fno-strict-overflow"}), "");
    EXPECT_EQ(options.x_fwrapv, 1);
    EXPECT_EQ(options.x_fwrapv_pointer, 1);
    EXPECT_EQ(options.x_ftrapv, 0);
    EXPECT_EQ(read({"-ftrapv"}), "");
    EXPECT_EQ(options.x_fwrapv, 0);
    EXPECT_EQ(read({"-fwrapv"}), "");
    EXPECT_EQ(options.x_ftrapv, 0);

    // Preset to 1 so the test shows "-ffast-math" clearing them.
    options.x_fsignaling_nans = 1;
    options.x_fmath_errno = 1;
    options.state.frontend_set_finite_math = true;
    EXPECT_EQ(read({"-ffast-math"}), "");
    EXPECT_EQ(options.x_funsafe_math_optimizations, 1);
    EXPECT_EQ(options.x_ftrapping_math, 0);
    EXPECT_EQ(options.x_fsigned_zeros, 0);
    EXPECT_EQ(options.x_fassociative_math, 1);
    EXPECT_EQ(options.x_freciprocal_math, 1);
    EXPECT_EQ(options.x_ffinite_math_only, 0);  // fixed by the front end
    EXPECT_EQ(options.x_fmath_errno, 0);
    EXPECT_EQ(options.x_fexcess_precision_, 1);
    EXPECT_EQ(options.x_fsignaling_nans, 0);
    EXPECT_EQ(options.x_fcx_limited_range, 1);

    // Undoing the unsafe-math group turns trapping math and signed zeros back on and associative
    // math off.
    EXPECT_EQ(read({"-fno-unsafe-math-optimizations"}), "");
    EXPECT_EQ(options.x_ftrapping_math, 1);
    EXPECT_EQ(options.x_fsigned_zeros, 1);
    EXPECT_EQ(options.x_fassociative_math, 0);
}

TEST_F(CommonHandler, ProfileFeedbackRespectsExplicitSettings)
{
    // "-fno-unroll-loops" comes first and stays 0, since profile feedback only changes settings
    // the user has not given.
    EXPECT_EQ(read({"-fno-unroll-loops", "-fprofile-use=prof"}), "");
    EXPECT_STREQ(options.x_fprofile_dir_, "prof");
    EXPECT_EQ(options.x_fprofile_use, 1);
    EXPECT_EQ(options.x_funroll_loops, 0);
    EXPECT_EQ(options.x_fbranch_probabilities, 1);
    EXPECT_EQ(options.x_fipa_cp_clone, 1);
    EXPECT_EQ(options.x_fvect_cost_model_, 2);
    EXPECT_EQ(options.x_ftree_loop_distribution, 1);
    EXPECT_EQ(options.x_fprofile_reorder_functions, 1);
    EXPECT_EQ(options.x_fdevirtualize_speculatively, 0);

    init_options_struct(&options, &marks);
    // Auto-profile turns on profile correction and sets the early-inliner iteration parameter to
    // 10.
    EXPECT_EQ(read({"-fauto-profile=data.afdo", "-fprofile-generate"}), "");
    EXPECT_STREQ(options.x_fauto_profile_, "data.afdo");
    EXPECT_EQ(options.x_fprofile_correction, 1);
    EXPECT_EQ(options.x__param_eq_max_early_inliner_iterations_, 10);
    EXPECT_EQ(options.x_fprofile_arcs, 1);
    EXPECT_EQ(options.x_fipa_bit_cp, 1);

    // "-finline-limit=101" stores 50, half of 101 rounded down, in the single-function limit, but
    // leaves the auto limit at the 7 given by "--param".
    EXPECT_EQ(read({"--param=max-inline-insns-auto=7", "-finline-limit=101"}), "");
    EXPECT_EQ(options.x__param_eq_max_inline_insns_single_, 50);
    EXPECT_EQ(options.x__param_eq_max_inline_insns_auto_, 7);
}

TEST_F(CommonHandler, ImpliedOptionsFollowTheTrigger)
{
    // The earlier "-Wno-sign-compare" survives "-Wextra", and "-Wunused-parameter" stays off until
    // "-Wunused" is also on.
    EXPECT_EQ(read({"-Wno-sign-compare", "-Wextra"}), "");
    EXPECT_EQ(options.x_Wsign_compare, 0);
    EXPECT_EQ(options.x_Wempty_body, 1);
    EXPECT_EQ(options.x_Wunused_parameter, 0);  // "-Wunused" is off
    EXPECT_EQ(read({"-Wunused"}), "");
    EXPECT_EQ(options.x_Wunused_parameter, 1);
    EXPECT_EQ(options.x_Wunused_variable, 1);
    // Implied options leave no mark.
    EXPECT_FALSE(marks.x_Wunused_parameter);
    EXPECT_FALSE(marks.x_Wempty_body);
}

}  // namespace
