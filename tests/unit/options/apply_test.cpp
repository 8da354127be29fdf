/*
 * Unit tests for reading single command-line options: each test decodes its words with
 * decode_cmdline_option, passes the result to read_cmdline_option with a fixed handler set, and
 * checks the option_values record, its parallel marks record and what went to stderr. The handlers
 * and hooks log every call in a shared list, and two global flags choose what they return, so
 * tests can see the order handlers run in and steer the unknown and driver paths. The fixture
 * resets options, marks, log and flags before each test, while the obstack and diagnostic engine
 * are set up once per process. Direct storage, generated options, warning control, on/off state,
 * state capture and quoted-option splitting are covered as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "options/option_apply.h"
#include "options/target_hooks.h"

using namespace orv;

namespace {

// With the driver class alone, options that belong to the compilers proper reach the
// wrong-language hook, as "-Wall" does further down.
constexpr uint32_t DRIVER = OPTCLASS_DRIVER;
// The compilers proper decode with their language, the common and the target
// classes.
constexpr uint32_t CXX = (1u << 5) | OPTCLASS_COMMON | OPTCLASS_TARGET;
// FORTRAN and CXX share the common and target classes and differ only in their language bit, so
// the real-kind options are read under FORTRAN and the rest under CXX.
constexpr uint32_t FORTRAN = (1u << 7) | OPTCLASS_COMMON | OPTCLASS_TARGET;

// Log of hook and handler calls, each entry a tag followed by option text; SetUp clears it so
// every test sees only its own reads.
std::vector<std::string> calls;
// Return value of on_unknown: false lets the unknown word pass with no message, true makes the
// read report it as unrecognized.
bool unknown_result = false;

// Logs the argument field, which for an unknown option holds the whole word, so "-fnot-an-option"
// is logged as "unknown -fnot-an-option".
bool on_unknown(const parsed_option *decoded, const option_handler_set *)
{
    calls.push_back(std::string("unknown ") + decoded->argument);
    return unknown_result;
}

// Logs the text as written; the mask argument is ignored.
void on_wrong_language(const parsed_option *decoded, uint32_t, const option_handler_set *)
{
    calls.push_back(std::string("wrong ") + decoded->original_text);
}

// Return value of driver_handler; setting it false shows that the common handler is then skipped
// and the option is reported as unrecognized.
bool driver_result = true;

// Logs the option's text from option_table rather than the word as written, so
// "-fdiagnostics-color=never" is logged as "-fdiagnostics-color=".
bool driver_handler(option_values *, option_values *, const parsed_option *decoded, uint32_t, int,
                    location_t, const option_handler_set *, diagnostic_engine *, void (*)())
{
    calls.push_back(std::string("driver ") + option_text(&option_table[decoded->code]));
    return driver_result;
}

// Always returns true, so it never stops a read.
bool common_handler(option_values *, option_values *, const parsed_option *decoded, uint32_t, int,
                    location_t, const option_handler_set *, diagnostic_engine *, void (*)())
{
    calls.push_back(std::string("common ") + option_text(&option_table[decoded->code]));
    return true;
}

// The option obstack and the diagnostic engine, set up once for the program.
void set_up_once()
{
    // Both Apply's SetUpTestSuite and the free-standing QuotedOptions tests call this, so the flag
    // keeps the setup to one run per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    start_option_obstack();
    // Sizing the engine to option_count lets option_kinds be indexed by any option code, as
    // WarningControl does.
    diagnostic_engine_init(global_diagnostic_engine, int(option_count));
    // Becomes the prefix of reported messages, which the tests match as "orv++: error:".
    program_name = "orv++";
}

// Hooks for unknown and wrong-language options, then the class handlers, driver before common,
// ended by a null entry; HandlersInClassOrder expects the calls in that order.
const option_handler_set handlers = {
    on_unknown,
    on_wrong_language,
    nullptr,
    2,
    {{driver_handler, OPTCLASS_DRIVER}, {common_handler, OPTCLASS_COMMON}, {nullptr, 0}}};

class Apply : public testing::Test {
protected:
    static void SetUpTestSuite() { set_up_once(); }

    // init_options_struct refills both records with defaults, so no earlier test's reads carry
    // over.
    void SetUp() override
    {
        init_options_struct(&options_, &marks_);
        calls.clear();
        unknown_result = false;
        driver_result = true;
    }

    // Decodes WORDS as one option and reads it; returns what went to stderr.
    std::string read(std::vector<std::string> words, uint32_t mask)
    {
        // Keeping the words in the fixture rather than locally lets them outlive the call and stay
        // valid until the next read replaces them.
        storage_ = std::move(words);
        std::vector<char *> argv;
        for (std::string &w : storage_)
            argv.push_back(w.data());
        // decode_cmdline_option takes a null-terminated argv and consumes as many words as the
        // option needs; "-o" takes its file name from the second word.
        argv.push_back(nullptr);
        parsed_option decoded;
        decode_cmdline_option(argv.data(), mask, &decoded);
        // Capture starts only after decoding, yet bad-argument errors still show up in the result,
        // so they are reported while reading.
        testing::internal::CaptureStderr();
        read_cmdline_option(&options_, &marks_, &decoded, UNKNOWN_LOCATION, mask, &handlers,
                            global_diagnostic_engine);
        return testing::internal::GetCapturedStderr();
    }

    option_values options_;
    // Mirrors options_ and records what the command line touched; what it stores differs by kind,
    // as StorageByKind shows.
    option_values marks_;
    std::vector<std::string> storage_;
};

}  // namespace

TEST_F(Apply, InitialValues)
{
    EXPECT_EQ(options_.flag_signed_char, 1);
    EXPECT_EQ(options_.x_fshort_enums, 2);
    EXPECT_EQ(options_.target_flags, 0x2802);
    EXPECT_EQ(options_.x_funwind_tables, 0);
    EXPECT_EQ(options_.flag_pcc_struct_return, 2);
    EXPECT_EQ(options_.x_fasynchronous_unwind_tables, 2);
    EXPECT_EQ(options_.flag_pic, -1);
    EXPECT_EQ(options_.x_Wframe_larger_than_, -1);
    // Marks start at zero; only reads from the command line set them.
    EXPECT_EQ(marks_.flag_pic, 0);
    // Settings that the finishing checks and "-ffast-math" turn off start on.
    EXPECT_EQ(options_.x_fmath_errno, 1);
    EXPECT_EQ(options_.x_ftrapping_math, 1);
    EXPECT_EQ(options_.x_fsigned_zeros, 1);
    EXPECT_EQ(options_.x_fdelete_null_pointer_checks, 1);
    EXPECT_EQ(options_.x_faggressive_loop_optimizations, 1);
    EXPECT_EQ(options_.x_fstack_reuse_, 2);
}

// Spellings that choose one value of a setting share its variable, so the
// last one given wins; "-mno-X" undoes "-mX" in the target-flags word.
TEST_F(Apply, ChoicesShareOneVariable)
{
    // Both spellings store the number in their name in one variable, 8 then 16, so the later 16
    // stays.
    read({"-freal-4-real-8"}, FORTRAN);
    read({"-freal-4-real-16"}, FORTRAN);
    EXPECT_EQ(options_.x_freal_4_real_dash, 16);
    read({"-fdefault-real-10"}, FORTRAN);
    EXPECT_EQ(options_.x_fdefault_real_dash, 10);
    read({"-fdump-analyzer-exploded-nodes-3"}, CXX);
    // Without a number the option stores 1, replacing the 3 read just before.
    read({"-fdump-analyzer-exploded-nodes"}, CXX);
    EXPECT_EQ(options_.x_fdump_analyzer_exploded_nodes_dash, 1);
    read({"-mlong-double-64"}, CXX);
    read({"-mlong-double-80"}, CXX);
    EXPECT_EQ(options_.x_mlong_double_dash, 80);

    // store_option_value writes one option code directly; OPT_nocpp with value 1 clears x_cpp, so
    // the trace is cpp 1, nocpp 0, cpp 1.
    store_option_value(&options_, &marks_, OPT_cpp, 1, nullptr, 0, UNKNOWN_LOCATION, nullptr);
    store_option_value(&options_, &marks_, OPT_nocpp, 1, nullptr, 0, UNKNOWN_LOCATION, nullptr);
    EXPECT_EQ(options_.x_cpp, 0);
    store_option_value(&options_, &marks_, OPT_cpp, 1, nullptr, 0, UNKNOWN_LOCATION, nullptr);
    EXPECT_EQ(options_.x_cpp, 1);

    // The table value is this option's bit mask; checking only that bit keeps the other default
    // bits of target_flags out of the comparison.
    const int64_t red_zone = option_table[OPT_mred_zone].value;
    read({"-mred-zone"}, CXX);
    EXPECT_EQ(options_.target_flags & red_zone, red_zone);
    read({"-mno-red-zone"}, CXX);
    EXPECT_EQ(options_.target_flags & red_zone, 0);
}

TEST_F(Apply, StorageByKind)
{
    // The mark keeps 1 after "-Wno-unused" clears the value, since it records that the option was
    // given, not how it was set.
    EXPECT_EQ(read({"-Wunused"}, CXX), "");
    EXPECT_EQ(options_.x_Wunused, 1);
    EXPECT_EQ(marks_.x_Wunused, 1);
    read({"-Wno-unused"}, CXX);
    EXPECT_EQ(options_.x_Wunused, 0);
    EXPECT_EQ(marks_.x_Wunused, 1);

    // "-fPIC" and "-fno-pic" write 2 and 0 to the same flag_pic, while "-fno-inline" writes 1 to
    // its own flag_no_inline.
    read({"-fPIC"}, CXX);
    EXPECT_EQ(options_.flag_pic, 2);
    read({"-fno-pic"}, CXX);
    EXPECT_EQ(options_.flag_pic, 0);
    read({"-fno-inline"}, CXX);
    EXPECT_EQ(options_.flag_no_inline, 1);

    // 4294967296 is 2^32, too big for the 32-bit variable, so INT32_MAX is stored rather than a
    // wrapped 0.
    read({"-fmax-errors=4294967296"}, CXX);
    EXPECT_EQ(options_.x_fmax_errors_, INT32_MAX);

    // "1KiB" is scaled to 1024, and here the mark holds that value too, not 1.
    read({"-Wframe-larger-than=1KiB"}, CXX);
    EXPECT_EQ(options_.x_Wframe_larger_than_, 1024);
    EXPECT_EQ(marks_.x_Wframe_larger_than_, 1024);

    // The second "-o" replaces the first; the mark is a non-null empty string.
    read({"-o", "first"}, DRIVER);
    read({"-o", "second"}, DRIVER);
    EXPECT_STREQ(options_.x_o, "second");
    ASSERT_NE(marks_.x_o, nullptr);
    EXPECT_STREQ(marks_.x_o, "");

    // The mark is 1 although the stored value is 2.
    read({"-fdiagnostics-color=auto"}, DRIVER);
    EXPECT_EQ(options_.x_fdiagnostics_color_, 2);
    EXPECT_EQ(marks_.x_fdiagnostics_color_, 1);

    // Both "-fdump-" requests go into one list of deferred entries in command-line order, and the
    // mark holds the same list pointer, so it is freed once only.
    read({"-fdump-tree-all"}, CXX);
    read({"-fdump-rtl-expand"}, CXX);
    auto *list = static_cast<vec<deferred_option> *>(options_.x_fdump_dash);
    ASSERT_EQ(vec_length(list), 2u);
    EXPECT_EQ((*list)[0].code, OPT_fdump_dash);
    EXPECT_STREQ((*list)[1].argument, "rtl-expand");
    EXPECT_EQ(marks_.x_fdump_dash, options_.x_fdump_dash);
    vec_free(list);

    // "-fopt-info" joins the "-fopt-info-" requests in command-line order.
    read({"-fopt-info"}, CXX);
    read({"-fno-opt-info"}, CXX);
    list = static_cast<vec<deferred_option> *>(options_.x_fopt_info);
    ASSERT_EQ(vec_length(list), 2u);
    EXPECT_EQ((*list)[0].argument, nullptr);
    EXPECT_EQ((*list)[0].value, 1);
    EXPECT_EQ((*list)[1].value, 0);
    vec_free(list);
}

TEST_F(Apply, BitKinds)
{
    // The bit from option_table is set in both the value and the mark, and "-mno-sse" clears it in
    // the value.
    const int64_t sse = option_table[OPT_msse].value;
    read({"-msse"}, CXX);
    EXPECT_EQ(options_.ix86_isa_flags & sse, sse);
    EXPECT_EQ(marks_.ix86_isa_flags & sse, sse);
    read({"-mno-sse"}, CXX);
    EXPECT_EQ(options_.ix86_isa_flags & sse, 0);

    // A clear-bits row clears its mask when on and sets it when off; the mark
    // records the mask either way.
    const int64_t bit = option_table[OPT_m32].value;
    // Storing 0 sets the masked bit, which option_on_off_state reads back as off; storing 1 clears
    // it and reads as on.
    store_option_value(&options_, &marks_, OPT_m32, 0, nullptr, 0, UNKNOWN_LOCATION, nullptr);
    EXPECT_EQ(options_.ix86_isa_flags & bit, bit);
    EXPECT_EQ(option_on_off_state(OPT_m32, CXX, &options_), 0);
    store_option_value(&options_, &marks_, OPT_m32, 1, nullptr, 0, UNKNOWN_LOCATION, nullptr);
    EXPECT_EQ(options_.ix86_isa_flags & bit, 0);
    EXPECT_EQ(marks_.ix86_isa_flags & bit, bit);
    EXPECT_EQ(option_on_off_state(OPT_m32, CXX, &options_), 1);
}

TEST_F(Apply, GeneratedOptionsLeaveNoMark)
{
    // The value is set, but marks_ stays 0, so the setting is not recorded as given on the command
    // line.
    apply_generated_option(&options_, &marks_, OPT_Wunused, nullptr, 1, CXX, 0, UNKNOWN_LOCATION,
                           &handlers, true, global_diagnostic_engine);
    EXPECT_EQ(options_.x_Wunused, 1);
    EXPECT_EQ(marks_.x_Wunused, 0);
}

TEST_F(Apply, HandlersInClassOrder)
{
    // Both class handlers run, driver first, each logging the option's table text without the
    // argument.
    read({"-fdiagnostics-color=never"}, DRIVER);
    EXPECT_EQ(calls, (std::vector<std::string>{"driver -fdiagnostics-color=",
                                               "common -fdiagnostics-color="}));
    calls.clear();
    // With the driver handler returning false the common handler is not called and the read
    // reports the word as unrecognized.
    driver_result = false;
    std::string err = read({"--help"}, DRIVER);
    EXPECT_EQ(calls, std::vector<std::string>{"driver --help"});
    EXPECT_NE(err.find("unrecognized command-line option"), std::string::npos) << err;
    EXPECT_NE(err.find("--help"), std::string::npos) << err;
}

TEST_F(Apply, UnknownWithdrawnIgnoredAndWrongLanguage)
{
    // With on_unknown returning false the hook is called but nothing reaches stderr.
    EXPECT_EQ(read({"-fnot-an-option"}, DRIVER), "");
    EXPECT_EQ(calls, std::vector<std::string>{"unknown -fnot-an-option"});
    unknown_result = true;
    std::string err = read({"-fnot-an-option"}, DRIVER);
    EXPECT_NE(err.find("orv++: error: unrecognized command-line option"), std::string::npos) << err;

    // The withdrawn "-fmudflap" draws a warning, while its negative form and "-fstrength-reduce"
    // produce no output.
    err = read({"-fmudflap"}, CXX);
    EXPECT_NE(err.find("warning: switch"), std::string::npos) << err;
    EXPECT_NE(err.find("-fmudflap"), std::string::npos) << err;
    EXPECT_NE(err.find("is no longer supported"), std::string::npos) << err;
    EXPECT_EQ(read({"-fno-mudflap"}, CXX), "");
    EXPECT_EQ(read({"-fstrength-reduce"}, CXX), "");

    calls.clear();
    // Under the driver mask "-Wall" goes to the wrong-language hook and prints nothing.
    EXPECT_EQ(read({"-Wall"}, DRIVER), "");
    EXPECT_EQ(calls, std::vector<std::string>{"wrong -Wall"});

    // Missing argument and wrong language: only the missing argument.
    calls.clear();
    // "-MF" without its argument reports only the missing argument; the wrong-language hook is not
    // called.
    err = read({"-MF"}, DRIVER);
    EXPECT_NE(err.find("missing argument to"), std::string::npos) << err;
    EXPECT_TRUE(calls.empty());
}

TEST_F(Apply, DecodeErrorMessages)
{
    // The near miss "alway" gets a suggestion after the list of valid arguments.
    std::string err = read({"-fdiagnostics-color=alway"}, DRIVER);
    EXPECT_NE(err.find("error: unrecognized argument in option"), std::string::npos) << err;
    EXPECT_NE(err.find("note: valid arguments to"), std::string::npos) << err;
    EXPECT_NE(err.find("are: always auto never; did you mean"), std::string::npos) << err;

    err = read({"-fdiagnostics-color=sometimes"}, DRIVER);
    // "sometimes" is close to no valid argument, so the list ends the line with no suggestion.
    EXPECT_NE(err.find("are: always auto never\n"), std::string::npos) << err;

    // This enumeration uses its own error text instead of the generic one.
    err = read({"-ftls-model=bogus"}, CXX);
    EXPECT_NE(err.find("unknown TLS model"), std::string::npos) << err;

    err = read({"-mbranch-cost=9"}, CXX);
    EXPECT_NE(err.find("is not between 0 and 5"), std::string::npos) << err;
    // "XB" is not a size unit, so "1XB" is rejected with the size-unit wording.
    err = read({"-Wframe-larger-than=1XB"}, CXX);
    EXPECT_NE(err.find("should be a non-negative integer optionally followed by a size unit"),
              std::string::npos)
        << err;
    err = read({"-fmax-errors=x"}, DRIVER);
    // "-fmax-errors=" takes no size unit, so its message ends after "integer".
    EXPECT_NE(err.find("should be a non-negative integer\n"), std::string::npos) << err;
    err = read({"-fkeep-inline-dllexport"}, CXX);
    EXPECT_NE(err.find("is not supported by this configuration"), std::string::npos) << err;
}

TEST_F(Apply, WarningControl)
{
    // Enabling as an error sets the value and mark to 1 and records kind_error for the option.
    control_warning_option(OPT_Wunused, kind_error, nullptr, true, UNKNOWN_LOCATION, CXX, &handlers,
                           &options_, &marks_, global_diagnostic_engine);
    EXPECT_EQ(options_.x_Wunused, 1);
    EXPECT_EQ(marks_.x_Wunused, 1);
    EXPECT_EQ(global_diagnostic_engine->option_kinds[OPT_Wunused], kind_error);

    // Through an alias with an argument: "-Wformat" means "-Wformat=1".
    control_warning_option(OPT_Wformat, kind_error, nullptr, true, UNKNOWN_LOCATION, CXX, &handlers,
                           &options_, &marks_, global_diagnostic_engine);
    EXPECT_EQ(options_.x_Wformat_, 1);

    // Disabling only reclassifies.
    control_warning_option(OPT_Wshadow, kind_warning, nullptr, false, UNKNOWN_LOCATION, CXX,
                           &handlers, &options_, &marks_, global_diagnostic_engine);
    EXPECT_EQ(options_.x_Wshadow, 0);
    EXPECT_EQ(global_diagnostic_engine->option_kinds[OPT_Wshadow], kind_warning);

    // An integer too large for the 32-bit variable saturates instead of
    // wrapping (4294967297 would otherwise be stored as 1).
    control_warning_option(OPT_Wimplicit_fallthrough_, kind_error, "4294967297", true,
                           UNKNOWN_LOCATION, CXX, &handlers, &options_, &marks_,
                           global_diagnostic_engine);
    EXPECT_EQ(options_.x_Wimplicit_fallthrough_, INT32_MAX);
}

TEST_F(Apply, OnOffStateAndCapture)
{
    EXPECT_EQ(option_on_off_state(OPT_Wunused, CXX, &options_), 0);
    read({"-Wunused"}, CXX);
    EXPECT_EQ(option_on_off_state(OPT_Wunused, CXX, &options_), 1);
    EXPECT_EQ(option_on_off_state(OPT_Wabi, FORTRAN, &options_), 0);
    // A string option such as "-o" has no on/off state and reports -1.
    EXPECT_EQ(option_on_off_state(OPT_o, DRIVER, &options_), -1);
    // This integer option reports 0 although its initial value is -1.
    EXPECT_EQ(option_on_off_state(OPT_Wframe_larger_than_, CXX, &options_), 0);

    option_state_capture state;
    // The size is the width of the option's variable: 4 for the int flag and 8 for
    // "-Wframe-larger-than=".
    ASSERT_TRUE(capture_option_state(&options_, OPT_Wunused, &state));
    EXPECT_EQ(state.size, 4u);
    ASSERT_TRUE(capture_option_state(&options_, OPT_Wframe_larger_than_, &state));
    EXPECT_EQ(state.size, 8u);
    ASSERT_TRUE(capture_option_state(&options_, OPT_o, &state));
    EXPECT_EQ(state.size, 1u);
    // A bit option captures one byte, 0 here since SetUp leaves SSE off.
    ASSERT_TRUE(capture_option_state(&options_, OPT_msse, &state));
    EXPECT_EQ(state.size, 1u);
    EXPECT_EQ(state.byte, 0);
    // Capture fails for the deferred "-fdump-" list and for "--all-warnings".
    EXPECT_FALSE(capture_option_state(&options_, OPT_fdump_dash, &state));
    EXPECT_FALSE(capture_option_state(&options_, OPT__all_warnings, &state));
}

TEST(QuotedOptions, SplitAndQuote)
{
    set_up_once();
    orv::obstack ob;
    // Default chunk size and alignment, allocating with malloc_or_exit and freeing with std::free.
    obstack_setup(&ob, 0, 0, malloc_or_exit, std::free);
    uint32_t count = 0;
    // Words are single-quoted, '\'' inside a word yields a quote and '' an empty word; the array
    // ends with a null pointer after the count.
    char **words = split_quoted_options("'-c' 'it'\\''s' '' x 'a b'", &ob, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(words[0], "-c");
    EXPECT_STREQ(words[1], "it's");
    EXPECT_STREQ(words[2], "");
    EXPECT_STREQ(words[3], "a b");
    EXPECT_EQ(words[4], nullptr);

    // Each word is preceded by a space and a quoted '-Xassembler'; the output is left
    // unterminated, hence the '\0' grown before finishing.
    quote_options_for_assembler("'-a' 'it'\\''s'", &ob);
    obstack_1grow(&ob, '\0');
    EXPECT_STREQ(static_cast<char *>(obstack_finish(&ob)),
                 " '-Xassembler' '-a' '-Xassembler' 'it'\\''s'");
    // Releasing to nullptr frees every block of the obstack.
    obstack_release_to(&ob, nullptr);
}

TEST(QuotedOptionsDeathTest, UnterminatedWord)
{
    set_up_once();
    orv::obstack ob;
    obstack_setup(&ob, 0, 0, malloc_or_exit, std::free);
    uint32_t count = 0;
    // An unterminated quote ends the process with code 1 and a message containing "malformed", so
    // it runs as a death test.
    EXPECT_EXIT(split_quoted_options("'-c' 'open", &ob, &count), testing::ExitedWithCode(1),
                "malformed");
    obstack_release_to(&ob, nullptr);
}
