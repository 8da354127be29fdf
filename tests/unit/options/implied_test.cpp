/*
 * Tests how optimisation levels and option implications fill in option values. The Implied fixture
 * decodes a word list into parsed options, with element 0 left empty for the program. It then does
 * one of two things: it hands the whole array to apply_optimization_level_defaults while capturing
 * standard error, or it reads each option through read_cmdline_option followed by a language
 * handler. Each test checks fields of the fixture's options and marks, and calls SetUp again
 * before starting a fresh scenario within one test. Later tests run maybe_default_option on single
 * rows, count the common level table and check that implication tables are sorted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler_options_fixture.h"
#include "diagnostics/diagnostic.h"
#include "options/common_handler.h"
#include "options/implied.h"
#include "options/target_hooks.h"

using namespace orv;
using namespace orv_test;

namespace {

// Helpers are static, so the options, marks, handlers and diagnostic engine they pass must be
// reachable without an instance: they come from CompilerOptionsTest.
class Implied : public CompilerOptionsTest {
protected:
    // Takes WORDS by value, so the null pushed below never reaches the caller's list.
    static std::vector<parsed_option> decode(std::vector<const char *> words, uint32_t mask)
    {
        std::vector<parsed_option> decoded(1);  // element 0 stands for the program
        // The null entry stops the loop and gives the decoder a terminated argument vector to look
        // into when an option wants its argument from the next word.
        words.push_back(nullptr);
        // The decoder's return value is the number of words it consumed, so i moves past any
        // argument word an option took.
        for (size_t i = 0; words[i] != nullptr;) {
            parsed_option option;
            i += decode_cmdline_option(const_cast<char **>(&words[i]), mask, &option);
            decoded.push_back(option);
        }
        return decoded;
    }

    // The level defaults for WORDS; returns the standard error.
    static std::string levels(std::vector<const char *> words, uint32_t mask = CXX)
    {
        // The count passed on includes the empty element 0, matching the array layout the decoder
        // builds.
        std::vector<parsed_option> decoded = decode(words, mask);
        // Standard error is captured around the call so a test can compare the exact diagnostic
        // text; an empty string means nothing was reported.
        testing::internal::CaptureStderr();
        apply_optimization_level_defaults(&options, &marks, decoded.data(),
                                          uint32_t(decoded.size()), UNKNOWN_LOCATION, mask,
                                          &common_handlers, global_diagnostic_engine);
        return testing::internal::GetCapturedStderr();
    }

    // Reads WORDS as the compilers proper would, then lets LANGUAGE_HANDLER
    // apply each option's language implications.
    static void read(std::vector<const char *> words, uint32_t mask,
                     bool (*language_handler)(option_values *, option_values *,
                                              const parsed_option *, uint32_t, int, location_t,
                                              const option_handler_set *, diagnostic_engine *))
    {
        std::vector<parsed_option> decoded = decode(words, mask);
        // Starts at 1 to skip the program slot.
        for (size_t i = 1; i < decoded.size(); i++) {
            read_cmdline_option(&options, &marks, &decoded[i], UNKNOWN_LOCATION, mask,
                                &common_handlers, global_diagnostic_engine);
            // Runs right after read_cmdline_option for the same option, so the two handlers see
            // options in command-line order, one at a time.
            language_handler(&options, &marks, &decoded[i], mask, 0, UNKNOWN_LOCATION,
                             &common_handlers, global_diagnostic_engine);
        }
    }
};

TEST_F(Implied, LevelTwoAppliesItsRowsAndInvertsTheOthers)
{
    // Each row kind is checked against the state -O2 produces: rows that apply set their value,
    // level rows that do not apply are set to the opposite value.
    EXPECT_EQ(levels({"-O2"}), "");
    EXPECT_EQ(options.state.optimize, 2);
    EXPECT_EQ(options.x_fgcse, 1);              // level 2
    EXPECT_EQ(options.x_ftree_ccp, 1);          // level 1
    EXPECT_EQ(options.x_fschedule_insns, 0);    // the target's "always 0" row
    EXPECT_EQ(options.x_free, 1);               // the target's level-2 row
    EXPECT_EQ(options.x_falign_functions, 1);   // level 2, not for size
    EXPECT_EQ(options.x_fpeel_loops, 0);        // level 3 only: inverted
    EXPECT_EQ(options.x_fvect_cost_model_, 1);  // cheap
    EXPECT_EQ(options.x_fallow_store_data_races, 0);
    // Parameters are never inverted: the level-3 value stays away.
    EXPECT_EQ(options.x__param_eq_max_inline_insns_auto_,
              default_option_values.x__param_eq_max_inline_insns_auto_);
    // This value comes from a level row; a later test reads an explicit 7 before the defaults and
    // shows that the explicit value survives.
    EXPECT_EQ(options.x__param_eq_max_fields_for_field_sensitive_, 100);
    // Level defaults leave no mark.
    EXPECT_EQ(marks.x_fgcse, 0);
    EXPECT_EQ(marks.x_fpeel_loops, 0);
}

TEST_F(Implied, SizeWinsAsTheLastLevelOption)
{
    // The last level option decides: -Os gives level 2 with the size flag and drops the level 3
    // from -O3.
    EXPECT_EQ(levels({"-O3", "-Os"}), "");
    EXPECT_EQ(options.state.optimize, 2);
    EXPECT_TRUE(options.state.optimize_size);
    EXPECT_FALSE(options.state.optimize_fast);
    // With size set, rows meant for speed only stay off even at level 2.
    EXPECT_EQ(options.x_falign_functions, 0);  // kind 7 does not apply to size
    EXPECT_EQ(options.x_fpeel_loops, 0);       // kind 8 does not apply at level 2
    EXPECT_EQ(options.x_fgcse, 1);
    EXPECT_EQ(options.x__param_eq_min_crossjump_insns_, 1);
}

TEST_F(Implied, LevelThreeAndFast)
{
    EXPECT_EQ(levels({"-Ofast"}), "");
    EXPECT_EQ(options.state.optimize, 3);
    EXPECT_TRUE(options.state.optimize_fast);
    EXPECT_EQ(options.x_fpeel_loops, 1);
    EXPECT_EQ(options.x_fvect_cost_model_, 2);  // dynamic, after the level-2 cheap row
    EXPECT_EQ(options.x__param_eq_max_inline_insns_auto_, 30);
    EXPECT_EQ(options.x__param_eq_max_inline_insns_single_, 200);
    EXPECT_EQ(options.x_ffast_math, 1);
    // "-ffast-math" went through its handler.
    EXPECT_EQ(options.x_funsafe_math_optimizations, 1);
    EXPECT_EQ(options.x_fmath_errno, 0);
    EXPECT_EQ(options.x_fallow_store_data_races, 1);
}

TEST_F(Implied, DebugLevelKeepsDebuggableCode)
{
    // Set beforehand to show that a row that does not apply under -Og actively resets the field to
    // 0 rather than leaving it.
    options.x_fdse = 1;
    EXPECT_EQ(levels({"-O2", "-Og"}), "");
    EXPECT_EQ(options.state.optimize, 1);
    EXPECT_TRUE(options.state.optimize_debug);
    EXPECT_EQ(options.x_ftree_ccp, 1);  // kind 3 applies
    EXPECT_EQ(options.x_fdse, 0);       // kind 5 does not: inverted
    EXPECT_EQ(options.x_fgcse, 0);
    // The parameter comes from a level row that applies under -Og.
    EXPECT_EQ(options.x__param_eq_max_combine_insns_, 2);
}

TEST_F(Implied, LevelArguments)
{
    // An unparsable level is reported and ignored, so the level from the earlier -O2 stays.
    EXPECT_EQ(levels({"-O2", "-Ofoo"}),
              "orv++: error: argument to '-O' should be a non-negative integer, 'g', 's' or "
              "'fast'\n");
    EXPECT_EQ(options.state.optimize, 2);
    // Resets the fixture so the next scenario starts from the defaults.
    SetUp();
    // An oversized level is capped at 255, and as the last level option it also clears the size
    // flag from -Os.
    EXPECT_EQ(levels({"-Os", "-O300"}), "");
    EXPECT_EQ(options.state.optimize, 255);
    EXPECT_FALSE(options.state.optimize_size);
    // A level beyond 64 bits is capped the same way.
    SetUp();
    EXPECT_EQ(levels({"-O18446744073709551616"}), "");
    EXPECT_EQ(options.state.optimize, 255);
    SetUp();
    // A bare -O means level 1, even after -O3.
    EXPECT_EQ(levels({"-O3", "-O"}), "");
    EXPECT_EQ(options.state.optimize, 1);
    SetUp();
    EXPECT_EQ(levels({"-O0"}), "");
    // At -O0 the level-1 row for tree-ccp is inverted to 0.
    EXPECT_EQ(options.x_ftree_ccp, 0);
    EXPECT_EQ(options.x_fipa_pta, 0);
    SetUp();
    EXPECT_EQ(levels({"-fopenacc", "-fno-openacc"}), "");
    EXPECT_EQ(options.x_fipa_pta, 1);
}

TEST_F(Implied, ExplicitOptionsReadAfterTheDefaultsWin)
{
    EXPECT_EQ(levels({"-O2"}), "");
    // Options read after the defaults overwrite them in both directions: one turns a level-2 flag
    // off, the other turns a level-3 flag on.
    read({"-fno-gcse", "-fpeel-loops"}, CXX, cxx_handle_option_auto);
    EXPECT_EQ(options.x_fgcse, 0);
    EXPECT_EQ(options.x_fpeel_loops, 1);
    // The explicit parameters that the level adjusts are left alone.
    SetUp();
    // Here the explicit options come first: they set marks, and the later defaults leave marked
    // fields alone.
    read({"-fopenacc", "-fno-ipa-pta", "--param=max-fields-for-field-sensitive=7"}, CXX,
         cxx_handle_option_auto);
    std::vector<parsed_option> decoded = decode({"-fopenacc", "-O2"}, CXX);
    apply_optimization_level_defaults(&options, &marks, decoded.data(), uint32_t(decoded.size()),
                                      UNKNOWN_LOCATION, CXX, &common_handlers,
                                      global_diagnostic_engine);
    EXPECT_EQ(options.x_fipa_pta, 0);
    // The -O2 row would give 100 here, but the marked explicit 7 stays.
    EXPECT_EQ(options.x__param_eq_max_fields_for_field_sensitive_, 7);
}

TEST_F(Implied, LevelKindsOfASingleRow)
{
    // One row of a given kind, the level and the size/fast/debug flags it is tested under, and the
    // value the -ftracer field must hold afterwards.
    struct {
        int kind, level;
        bool size, fast, debug;
        int expected;
    } cases[] = {
        {LEVEL_ALWAYS, 0, false, false, false, 1},
        {LEVEL_ZERO_ONLY, 0, false, false, false, 1},
        {LEVEL_ZERO_ONLY, 1, false, false, false, 0},
        {LEVEL_ONE_PLUS_SPEED_ONLY, 2, true, false, false, 0},
        {LEVEL_ONE_PLUS_SPEED_ONLY, 1, false, false, true, 0},
        {LEVEL_ONE_PLUS_SPEED_ONLY, 1, false, false, false, 1},
        {LEVEL_THREE_PLUS_AND_SIZE, 2, true, false, false, 1},
        {LEVEL_THREE_PLUS_AND_SIZE, 2, false, false, false, 0},
        {LEVEL_SIZE, 2, true, false, false, 1},
        {LEVEL_FAST, 3, false, true, false, 1},
        {LEVEL_FAST, 3, false, false, false, 0},
    };
    // The options are not reset between cases: each case relies on its row either setting the
    // field to 1 or inverting it to 0. For example, LEVEL_ZERO_ONLY at level 1 expects 0.
    for (const auto &c : cases) {
        // Fields in order: kind, option code, no argument, value 1.
        level_default_entry row = {c.kind, OPT_ftracer, nullptr, 1};
        maybe_default_option(&options, &marks, &row, c.level, c.size, c.fast, c.debug, CXX,
                             &common_handlers, UNKNOWN_LOCATION, global_diagnostic_engine);
        EXPECT_EQ(options.x_ftracer, c.expected) << c.kind << " at " << c.level;
    }
}

TEST_F(Implied, InconsistentStatesAreInternalErrors)
{
    level_default_entry row = {LEVEL_ONE_PLUS, OPT_ftracer, nullptr, 1};
    level_default_entry never = {LEVEL_NEVER, OPT_ftracer, nullptr, 1};
    // Level 3 together with the size flag is treated as an internal error: the process exits with
    // code 4 and names the function and its source file.
    EXPECT_EXIT(maybe_default_option(&options, &marks, &row, 3, true, false, false, CXX,
                                     &common_handlers, UNKNOWN_LOCATION, global_diagnostic_engine),
                testing::ExitedWithCode(4),
                "in maybe_default_option, at options/implied_levels.cpp:");
    // A LEVEL_NEVER row is rejected the same way, at any level.
    EXPECT_EXIT(maybe_default_option(&options, &marks, &never, 1, false, false, false, CXX,
                                     &common_handlers, UNKNOWN_LOCATION, global_diagnostic_engine),
                testing::ExitedWithCode(4),
                "in maybe_default_option, at options/implied_levels.cpp:");
}

TEST_F(Implied, TheCommonTableHoldsOneHundredAndOneRows)
{
    size_t rows = 0;
    // The table ends at a row whose kind and code are both 0.
    for (const level_default_entry *row = level_default_table; row->kind != 0 || row->code != 0;
         row++) {
        // Common rows carry no argument text; only their value is applied.
        EXPECT_EQ(row->argument, nullptr);
        rows++;
    }
    EXPECT_EQ(rows, 101u);
}

TEST_F(Implied, CommonImplications)
{
    // The explicit -Wno-maybe-uninitialized comes before -Wextra, yet -Wextra does not override
    // it.
    read({"-Wno-maybe-uninitialized", "-Wextra", "-Wshadow", "-ftree-vectorize"}, CXX,
         ada_handle_option_auto);
    EXPECT_EQ(options.x_Wuninitialized, 1);
    EXPECT_EQ(options.x_Wmaybe_uninitialized, 0);  // explicit, not overridden
    EXPECT_EQ(options.x_Wshadow_ivar, 1);
    // Implications chain: -Wshadow implies -Wshadow=local, which in turn sets this field.
    EXPECT_EQ(options.x_Wshadow_eq_compatible_local, 1);  // through "-Wshadow=local"
    EXPECT_EQ(options.x_ftree_loop_vectorize, 1);
    EXPECT_EQ(options.x_ftree_slp_vectorize, 1);
    // Negating the trigger clears the options it had implied.
    read({"-Wno-extra"}, CXX, ada_handle_option_auto);
    EXPECT_EQ(options.x_Wuninitialized, 0);
    EXPECT_EQ(options.x_Wempty_body, 0);
}

// "-Wunused-parameter" and "-Wunused-but-set-parameter" follow "-Wunused" and
// "-Wextra" together.
TEST_F(Implied, ImplicationsThatNeedTwoOptions)
{
    read({"-Wextra"}, CXX, ada_handle_option_auto);
    // -Wextra alone does not set them; the next read supplies the second trigger.
    EXPECT_EQ(options.x_Wunused_parameter, 0);
    EXPECT_EQ(options.x_Wunused_but_set_parameter, 0);
    read({"-Wunused"}, CXX, ada_handle_option_auto);
    EXPECT_EQ(options.x_Wunused_parameter, 1);
    EXPECT_EQ(options.x_Wunused_but_set_parameter, 1);
    // Removing one of the two triggers clears the implied value again.
    read({"-Wno-extra"}, CXX, ada_handle_option_auto);
    EXPECT_EQ(options.x_Wunused_parameter, 0);
}

TEST_F(Implied, LanguageImplications)
{
    // C's -Wall sets several warnings directly and -Wunused's own implications through it.
    read({"-Wall"}, C, c_handle_option_auto);
    EXPECT_EQ(options.x_Wformat_, 1);
    EXPECT_EQ(options.x_Wmain, 2);
    EXPECT_EQ(options.x_Wstrict_aliasing_, 3);
    EXPECT_EQ(options.x_Wmisleading_indentation, 1);
    EXPECT_EQ(options.x_Wunused, 1);
    EXPECT_EQ(options.x_Wunused_variable, 1);  // through "-Wunused"
    EXPECT_EQ(options.x_Wmissing_braces, 1);

    SetUp();
    // The same -Wall under Objective-C sets format but not the C-only rows.
    read({"-Wall"}, OBJC, objc_handle_option_auto);
    EXPECT_EQ(options.x_Wformat_, 1);
    EXPECT_EQ(options.x_Wmisleading_indentation, 0);
    EXPECT_EQ(options.x_Wopenmp_simd, 0);

    SetUp();
    // The level given to -Wformat= selects which related warnings are on: security needs a level
    // above 1.
    read({"-Wformat=1"}, C, c_handle_option_auto);
    EXPECT_EQ(options.x_Wformat_extra_args, 1);
    EXPECT_EQ(options.x_Wformat_security, 0);  // level above 1 only
    read({"-Wformat=2"}, C, c_handle_option_auto);
    EXPECT_EQ(options.x_Wformat_security, 1);
    // Level 0 clears the warnings that the earlier levels had implied.
    read({"-Wformat=0"}, C, c_handle_option_auto);
    EXPECT_EQ(options.x_Wformat_security, 0);
    EXPECT_EQ(options.x_Wnonnull, 0);

    SetUp();
    // The C++ handler adds C++ rows, and -Weffc++ adds its own; the C-only missing-braces row does
    // not apply.
    read({"-Wall", "-Weffc++"}, CXX, cxx_handle_option_auto);
    EXPECT_EQ(options.x_Wreorder, 1);
    EXPECT_EQ(options.x_Wcatch_value_, 1);
    EXPECT_EQ(options.x_Wnarrowing, 1);
    EXPECT_EQ(options.x_Wnon_virtual_dtor, 1);
    EXPECT_EQ(options.x_Wmissing_braces, 0);  // a C-only row
}

}  // namespace

// A handler finds a trigger's implications by binary search: every table
// is ordered by trigger.
TEST(ImpliedTables, EveryTableIsOrderedByTrigger)
{
    // Collects the common table and each language's table so that one loop checks them all.
    std::vector<const implication_table *> tables = {&common_implications};
    for (const implication_table &table : language_implications)
        tables.push_back(&table);
    for (const implication_table *table : tables)
        for (uint32_t i = 1; i < table->count; i++)
            EXPECT_LE(table->rules[i - 1].trigger, table->rules[i].trigger) << i;
}
