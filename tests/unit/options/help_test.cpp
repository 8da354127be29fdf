/*
 * Tests the --help machinery on stdout. The tests cover class-selection listings, parsing of
 * --help= argument words, the "already shown" bookkeeping in help_printed, listings of option
 * values and enumerations, and word wrapping by terminal width. The fixture initialises the option
 * machinery and the diagnostic engine once per program, resets diagnostic counts and option values
 * before each test, and frees the help_printed arrays after it. output_of sets COLUMNS, captures
 * both streams around a piece of work and keeps standard error for checking. Tests that print
 * several listings call TearDown and SetUp between them to clear what has been shown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "options/help.h"
#include "options/option_apply.h"
#include "options/option_lookup.h"
#include "options/target_hooks.h"

using namespace orv;

namespace {

// A compiler proper for C++.
constexpr uint32_t CXX = (1u << 5) | OPTCLASS_COMMON | OPTCLASS_TARGET;

class Help : public testing::Test {
protected:
    // Once for the program, though two suites share the fixture.
    static void SetUpTestSuite()
    {
        // The guard lets the second suite sharing this fixture skip a second start of the obstack
        // and the engine.
        if (option_obstack_started())
            return;
        start_option_obstack();
        // The engine is sized by option_count, and the program name becomes the "orv++:" prefix of
        // every expected message.
        diagnostic_engine_init(global_diagnostic_engine, int(option_count));
        program_name = "orv++";
    }

    // Each test counts its own diagnostics: an error an earlier test reported
    // would turn an internal error into "confused by earlier errors".
    void SetUp() override
    {
        for (int &count : global_diagnostic_engine->counts)
            count = 0;
        // Fresh option values also drop the help_printed bookkeeping that TearDown freed.
        init_options_struct(&options_, nullptr);
    }

    void TearDown() override
    {
        std::free(options_.state.help_printed);
        std::free(options_.state.help_enum_printed);
    }

    // Runs WORK with COLUMNS set; returns standard output, and standard error
    // in ERRORS.
    std::string output_of(const char *columns, const std::function<void()> &work)
    {
        // COLUMNS fixes the terminal width the wrapping code reads.
        setenv("COLUMNS", columns, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        work();
        // Flushing pushes buffered printf output into the capture before it is read back.
        std::fflush(stdout);
        errors_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    std::string help_for(const char *columns, const char *argument, uint32_t mask = CXX)
    {
        return output_of(columns, [&] { print_help_for_classes(&options_, mask, argument); });
    }

    option_values options_;
    std::string errors_;
};

}  // namespace

// The name column as printed: two blanks, the name padded to 27, a blank.
static std::string row(const std::string &name, const std::string &text)
{
    // The two leading blanks, the 27-column pad and the trailing blank put the text at column 30.
    // A longer name gets no padding, only the single blank.
    return "  " + name + std::string(name.size() < 27 ? 27 - name.size() : 0, ' ') + " " + text +
           "\n";
}

// The language-independent options that take separate arguments, in the order the listing prints
// them.
static const char *const common_separate[] = {
    "--dump",   "--dumpbase",     "--dumpdir", "--output", "-aux-info",
    "-auxbase", "-auxbase-strip", "-dumpbase", "-dumpdir", "-o"};

TEST_F(Help, ClassListingAt80Columns)
{
    options_.x_quiet = 1;  // help texts rather than states
    std::string expected = "The following options are language-independent:\n";
    for (const char *name : common_separate)
        expected += row(name, "This option lacks documentation.");
    expected += "\n";
    // Each row carries the stock "lacks documentation" text, and a blank line closes the section.
    EXPECT_EQ(help_for("80", "common,separate"), expected);
    EXPECT_EQ(errors_, "");
}

TEST_F(Help, ClassListingAt40Columns)
{
    // 10 columns of room: the text breaks after every word.
    options_.x_quiet = 1;
    std::string expected = "The following options are language-independent:\n";
    for (const char *name : common_separate)
        expected +=
            row(name, "This") + row("", "option") + row("", "lacks") + row("", "documentation.");
    expected += "\n";
    EXPECT_EQ(help_for("40", "common,separate"), expected);
}

TEST_F(Help, UndocumentedListingWithStates)
{
    // Without "-quiet" the help gives way to the option's state.
    std::string expected = "The following options are not documented:\n" +
                           row("--completion=", "\t\t") + row("--preprocess", "\t\t-E") +
                           row("-E", "\t\t[disabled]") + row("-gant", "\t\t") +
                           row("-gno-", "\t\t") + "\n";
    EXPECT_EQ(help_for("80", "undocumented"), expected);

    // For another language the state names the languages of the option.
    TearDown();
    SetUp();
    expected = "The following options are not documented:\n" + row("--completion=", "\t\t") +
               row("--preprocess", "\t\t-E") + row("-E", "\t\t[available") + row("", "in Ada,") +
               row("", "AdaSCIL,") + row("", "AdaWhy,") + row("", "BRIG, C,") + row("", "C++, D,") +
               row("", "Fortran,") + row("", "LTO,") + row("", "ObjC,") + row("", "ObjC++]") +
               row("-gant", "\t\t") + row("-gno-", "\t\t") + "\n";
    // Under this other mask, -E's state lists its languages, wrapped at 40 columns.
    EXPECT_EQ(help_for("40", "undocumented", (1u << 9) | OPTCLASS_COMMON | OPTCLASS_TARGET),
              expected);
}

TEST_F(Help, ArgumentWords)
{
    struct {
        const char *argument;
        const char *first_line;  // of the listing
        const char *errors;
    } cases[] = {
        {"c", "The following options are supported by the language C:", ""},
        {"co", "The following options are language-independent:", ""},
        {"C++", "The following options are supported by the language C++:", ""},
        {"t", "The following options are target specific:", ""},
        {"W", "The following options control compiler warning messages:", ""},
        {",,warnings", "The following options control compiler warning messages:", ""},
        {"params", "The following options control parameters:", ""},
        {"optimizers", "The following options control optimizations:", ""},
        {"joined,^params", "The following options take joined arguments:", ""},
        {"c++,^fortran", "The following options are specific to just the language C++:", ""},
        {"o", "", "orv++: warning: '--help' argument 'o' is ambiguous, please be more specific\n"},
        {"xyz", "", "orv++: warning: unrecognized argument to '--help=' option: 'xyz'\n"},
        // The parse ends at the error; what was read is listed.
        {"warnings,^", "The following options control compiler warning messages:",
         "orv++: error: missing argument to '--help=^'\n"},
        {"^c", "", ""},  // nothing included: nothing printed
    };
    for (const auto &c : cases) {
        TearDown();
        // Each case starts from a clean shown-set, so only the listing's first line and the errors
        // are compared.
        SetUp();
        std::string out = help_for("80", c.argument);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << c.argument;
        EXPECT_EQ(errors_, c.errors) << c.argument;
    }
}

TEST_F(Help, OptimizersListing)
{
    options_.x_quiet = 1;
    std::string listing = help_for("80", "optimizers");
    // rfind at position 0 checks that the listing starts with the heading.
    EXPECT_EQ(listing.rfind("The following options control optimizations:\n", 0), 0u) << listing;
    EXPECT_NE(listing.find(row("-ftree-ccp", "This option lacks documentation.")),
              std::string::npos);
    EXPECT_EQ(listing.find("-Wall"), std::string::npos);
}

TEST_F(Help, NothingUnderTheDriverMask)
{
    // Under the driver mask, neither a class nor a bare "^" prints anything or reports an error.
    EXPECT_EQ(help_for("80", "common", OPTCLASS_DRIVER), "");
    EXPECT_EQ(help_for("80", "^", OPTCLASS_DRIVER), "");
    EXPECT_EQ(errors_, "");
}

TEST_F(Help, NothingFoundOrAlreadyShown)
{
    // An empty selection prints a "none found" line. Including and excluding the same language
    // prints a hint to use the language's own --help.
    EXPECT_EQ(help_for("80", "target,separate"),
              "The following options are target specific:\n"
              " No options with the desired characteristics were found\n\n");
    EXPECT_EQ(help_for("80", "LTOPeek,^LTOPeek"),
              "The following options are specific to just the language LTOPeek:\n"
              " None found.  Use --help=LTOPeek to show *all* the options supported by the "
              "LTOPeek front-end.\n\n");
    // The warnings shown once are not shown again in the same run.
    std::string first = help_for("80", "warnings");
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(help_for("80", "warnings"),
              "The following options control compiler warning messages:\n"
              " All options with the desired characteristics have already been displayed\n\n");
    // An exclusion of undocumented options marks them shown without showing them.
    options_.x_quiet = 1;
    EXPECT_EQ(help_for("80", "common,separate,^undocumented"),
              "The following options are language-independent:\n"
              " All options with the desired characteristics have already been displayed\n\n");
}

TEST_F(Help, ValuesEnumerationsAndTargetLists)
{
    // Everything but these rows counts as listed already.
    const uint32_t shown[] = {OPT__param_eq_analyzer_max_enodes_per_program_point_,
                              OPT_Wframe_larger_than_,
                              OPT_Wimport,
                              OPT_fbackslash,
                              OPT_malign_data_,
                              OPT_march_,
                              OPT_mbranch_cost_,
                              OPT_mstringop_strategy_,
                              OPT_o};
    // help_printed is malloc'd so that TearDown's free fits it; every byte set to 1 leaves only
    // the listed options unshown.
    options_.state.help_printed = static_cast<unsigned char *>(std::malloc(option_count));
    std::memset(options_.state.help_printed, 1, option_count);
    for (uint32_t code : shown)
        options_.state.help_printed[code] = 0;
    const int32_t branch_cost = 3;
    // The option variables are written through their addresses: an int32_t branch cost and a
    // pointer for the output name.
    std::memcpy(option_variable_address(OPT_mbranch_cost_, &options_), &branch_cost,
                sizeof branch_cost);
    const char *output_name = "a.exe";
    std::memcpy(option_variable_address(OPT_o, &options_), &output_name, sizeof output_name);

    std::string out = output_of("80", [&] { print_option_listing(0, 0, ~0u, 40, &options_, CXX); });
    std::string expected =
        // A name of 29 columns or more is followed by one TAB.
        "  --param=analyzer-max-enodes-per-program-point= \t0\n" +
        row("-Wframe-larger-than=", "\t\t18446744073709551615") + row("", "bytes") +
        row("-Wimport", "\t\t[ignored]") + row("-fbackslash", "\t\t[available") + row("", "in") +
        row("", "Fortran]") + row("-malign-data=", "\t\tcompat") + row("-march=", "\t\t") +
        row("-mbranch-cost=<0,5>", "\t\t3") + row("-mstringop-strategy=", "\t\t[default]") +
        row("-o", "\t\ta.exe") + "\n" +
        "  Known data alignment choices (for use with the -malign-data= option):\n"
        "    abi cacheline compat\n\n"
        "  Valid arguments to -mstringop-strategy=:\n"
        "    byte_loop libcall loop rep_4byte\n"
        "    rep_8byte rep_byte unrolled_loop\n"
        "    vector_loop\n\n";
    ASSERT_EQ(out.substr(0, expected.size()), expected);
    std::string rest = out.substr(expected.size());
    // The -march= values come from a target hook. When the hook is present, only their ends are
    // fixed and they must not wrap.
    if (target_hooks.valid_option_values != nullptr) {
        const std::string head = "  Known valid arguments for -march= option:\n    i386 i486 i586 ";
        const std::string tail = " btver2 generic native\n\n";
        ASSERT_GT(rest.size(), head.size() + tail.size());
        EXPECT_EQ(rest.substr(0, head.size()), head);
        EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
        EXPECT_EQ(rest.find('\n'), head.find('\n'));  // the values stay on one line
    } else {
        EXPECT_EQ(rest, "");
    }
    // The enumerations are listed once per run.
    out = output_of("80", [&] {
        // Unmarking the alignment option again prints its row but not its enumeration, which was
        // listed on the first call.
        options_.state.help_printed[OPT_malign_data_] = 0;
        print_option_listing(0, 0, ~0u, 40, &options_, CXX);
    });
    EXPECT_EQ(out, row("-malign-data=", "\t\tcompat") + "\n");
}

TEST(HelpWrap, BreaksAfterBlanksHyphensAndSlashes)
{
    auto wrapped = [](const char *help, const char *name, int columns) {
        testing::internal::CaptureStdout();
        wrap_help_text(help, name, int(std::strlen(name)), columns);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    };
    // 40 columns leave 10 for the text.
    EXPECT_EQ(wrapped("Use the command-line form", "-x", 40),
              row("-x", "Use the") + row("", "command-") + row("", "line form"));
    EXPECT_EQ(wrapped("either a/b or c", "-y", 40), row("-y", "either a/") + row("", "b or c"));
    // A hyphen after a blank or before one is no break; a long word stays whole.
    EXPECT_EQ(wrapped("x -y z- abcdefghijklmnop q", "-z", 40),
              row("-z", "x -y z-") + row("", "abcdefghijklmnop") + row("", "q"));
    // A wide name column narrows the room; no room leaves one word per line.
    EXPECT_EQ(wrapped("one two", "-a-very-long-option-name-here", 30),
              row("-a-very-long-option-name-here", "one") + row("", "two"));
    EXPECT_EQ(wrapped("fits on one line", "-n", 80), row("-n", "fits on one line"));
}

using HelpDeathTest = Help;

TEST_F(HelpDeathTest, SelectionWithoutHeading)
{
    // A selection without a heading ends the process with exit status 4, and the message names the
    // flag word passed in.
    setenv("COLUMNS", "80", 1);
    EXPECT_EXIT(print_specific_help(OPTCLASS_DRIVER, 0, 0, &options_, CXX),
                testing::ExitedWithCode(4),
                "unrecognized 'include_flags 0x80000' passed to "
                "'print_specific_help'");
}
