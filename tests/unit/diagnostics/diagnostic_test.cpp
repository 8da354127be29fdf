/*
 * Tests the diagnostic engine through the EngineTest fixture, comparing output() with the exact
 * text expected, or the standard error of death tests after print_to_stderr. They cover each
 * kind's text with and without colour, option names and hyperlinks, counts per kind, promoted
 * warnings and their summary at shutdown, the error limits and fatal paths with their exit
 * statuses, reports made while a report is formatting, classification history by location, groups,
 * and the caret width.
 */
#include "diagnostics/diagnostic.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <setjmp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/color.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/fatal.h"
#include "diagnostics/format.h"
#include "diagnostics/parseable_fixits.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "engine_fixture.h"
#include "returning_output.h"
#include "support/assertion.h"
#include "test_support.h"

namespace orv {
namespace {

using test::color_table_guard;
using test::descriptor_on_pty;
using test::EngineTest;
using test::scoped_env;
using testing::StrEq;

// The default starts of error, warning and note, and the bold start used for the locus and for
// quoted names; they match the defaults checked in color_test.
const char red[] = "\33[01;31m\33[K";
const char magenta[] = "\33[01;35m\33[K";
const char cyan[] = "\33[01;36m\33[K";
const char bold[] = "\33[01m\33[K";
// The end sequence that follows each coloured part while colouring is on.
const char end[] = "\33[m\33[K";

// Turns a literal into std::string so that + can chain the char arrays below.
std::string s(const char *text)
{
    return text;
}

// The fixture's engine has 10 options, no caret width limit, '^' as its third caret character, no
// wrapping, no colour and URL format 0, and nothing has been reported yet.
TEST_F(EngineTest, InitialState)
{
    EXPECT_EQ(engine->option_count, 10);
    EXPECT_EQ(text_out()->options.caret_width_limit, INT_MAX);
    EXPECT_EQ(text_out()->options.caret_chars[2], '^');
    EXPECT_EQ(text_out()->printer->wrap_limit, 0);
    EXPECT_FALSE(text_out()->printer->show_color);
    EXPECT_EQ(text_out()->printer->url_format, 0);
    EXPECT_NE(engine->output, nullptr);
    EXPECT_EQ(text_out()->on_start_span, text_start_span);
    EXPECT_FALSE(any_error_reported());
}

// An output that only wraps the engine's own (as a harness's does) hands the
// class lookups on to it, so the text settings still reach the text output.
TEST_F(EngineTest, ClassLookupsSeeThroughAWrappingOutput)
{
    // Forwards emit and finish and names its inner output through wrapped(); it deletes the inner
    // output along with itself.
    class wrapper final : public diagnostic_output {
    public:
        explicit wrapper(diagnostic_output *inner) : inner(inner) {}
        ~wrapper() override { delete inner; }
        void emit(diagnostic_engine *engine, const diagnostic &shown) override
        {
            inner->emit(engine, shown);
        }
        void finish(diagnostic_engine *engine, bool complete) override
        {
            inner->finish(engine, complete);
        }
        diagnostic_output *wrapped() const override { return inner; }

    private:
        diagnostic_output *inner;
    };
    text_output *text = text_out();
    ASSERT_NE(text, nullptr);
    // With the wrapper as the engine's output, both lookups must still find the same text output
    // through wrapped().
    engine->output = new wrapper(engine->output);
    EXPECT_EQ(text_output_of(engine), text);
    EXPECT_EQ(text_options_of(engine), &text->options);
}

TEST_F(EngineTest, GoldenTextOfEachKindWithoutColour)
{
    // UNKNOWN_LOCATION prints the program name and BUILTINS_LOCATION prints "<built-in>:". Without
    // colour, %qs and %<...%> quote with plain single quotes. The counts below are 3 errors (bad,
    // built in, at input), 2 warnings, 1 note and 2 sorry.
    error_at(UNKNOWN_LOCATION, "bad %qs", "x");
    warning_at(UNKNOWN_LOCATION, 0, "odd %d", 3);
    inform(UNKNOWN_LOCATION, "see %<-v%>");
    sorry_at_location(UNKNOWN_LOCATION, "not %s", "yet");
    error_at(BUILTINS_LOCATION, "built in");
    error_at_input("at input");
    EXPECT_TRUE(warning_at_input(0, "warned"));
    sorry_at_input("sorry");
    EXPECT_EQ(output(), "orv++: error: bad 'x'\n"
                        "orv++: warning: odd 3\n"
                        "orv++: note: see '-v'\n"
                        "orv++: sorry, unimplemented: not yet\n"
                        "<built-in>: error: built in\n"
                        "orv++: error: at input\n"
                        "orv++: warning: warned\n"
                        "orv++: sorry, unimplemented: sorry\n");
    EXPECT_EQ(engine->counts[kind_error], 3);
    EXPECT_EQ(engine->counts[kind_warning], 2);
    EXPECT_EQ(engine->counts[kind_note], 1);
    EXPECT_EQ(engine->counts[kind_sorry], 2);
    EXPECT_TRUE(any_error_reported());
}

// The text output writes a diagnostic's children after it, each with its
// own prefix.
TEST_F(EngineTest, TheTextOutputWritesChildrenAfterTheirDiagnostic)
{
    // A parent error with one note as its child, emitted straight to the output rather than
    // through a report call.
    annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
    const char *parent_parts[] = {"outer ", "text", nullptr};
    test::error_with_note shown(&where, parent_parts, "outer text");
    engine->output->emit(engine, shown.parent);
    EXPECT_EQ(output(), "orv++: error: outer text\norv++: note: inner\n");
}

// Notes handed in with a diagnostic are its children: written after it,
// not counted, left out when notes are inhibited.
TEST_F(EngineTest, NotesEmittedWithADiagnosticAreItsChildren)
{
    // Notes are shown in the first pass and inhibited in the second. The error is counted both
    // times and the note never is.
    for (bool inhibit : {false, true}) {
        engine->inhibit_notes = inhibit;
        annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
        formatted_text *message = diagnostic_format_message(engine, "in %qs", "x");
        diagnostic_note note{&where, message};
        diagnostic_record record;
        diagnostic_set_info(&record, "e", nullptr, &where, kind_error);
        EXPECT_TRUE(diagnostic_engine_emit(engine, &record, &note, 1));
        // The test keeps the formatted message and frees it after the emit.
        std::free(message);
    }
    EXPECT_EQ(output(), "orv++: error: e\norv++: note: in 'x'\norv++: error: e\n");
    EXPECT_EQ(engine->counts[kind_error], 2);
    EXPECT_EQ(engine->counts[kind_note], 0);
}

TEST_F(EngineTest, GoldenTextOfEachKindWithColour)
{
    // The table is guarded and ORV_COLORS unset so that the default colours apply.
    color_table_guard guard;
    scoped_env colors("ORV_COLORS", nullptr);
    diagnostic_engine_color_mode(engine, COLOR_MODE_ALWAYS);
    ASSERT_TRUE(text_out()->printer->show_color);
    error_at(UNKNOWN_LOCATION, "bad %qs", "x");
    warning_at(UNKNOWN_LOCATION, 0, "odd");
    inform(UNKNOWN_LOCATION, "see %<-v%>");
    // The program name is bold, the kind label is in its colour including the colon and space, and
    // a quoted name is bold between plain quotes.
    EXPECT_EQ(output(), s(bold) + "orv++:" + end + " " + red + "error: " + end + "bad '" + bold +
                            "x" + end + "'\n" + bold + "orv++:" + end + " " + magenta +
                            "warning: " + end + "odd\n" + bold + "orv++:" + end + " " + cyan +
                            "note: " + end + "see '" + bold + "-v" + end + "'\n");
}

// A note formatted ahead of its diagnostic keeps the colours of its quoted
// names in the text form, whatever the order of its arguments.
TEST_F(EngineTest, NotesFormattedAheadKeepTheirColours)
{
    color_table_guard guard;
    scoped_env colors("ORV_COLORS", nullptr);
    diagnostic_engine_color_mode(engine, COLOR_MODE_ALWAYS);
    annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
    // The positional arguments are swapped, and parts[0] already holds the plain text; the colours
    // of the quoted names come back only when the note is emitted.
    formatted_text *message = diagnostic_format_message(engine, "%2$qs before %1$qs", "a", "b");
    EXPECT_STREQ(message->parts[0], "'b' before 'a'");
    diagnostic_note note{&where, message};
    diagnostic_record record;
    diagnostic_set_info(&record, "e", nullptr, &where, kind_error);
    EXPECT_TRUE(diagnostic_engine_emit(engine, &record, &note, 1));
    std::free(message);
    EXPECT_EQ(output(), s(bold) + "orv++:" + end + " " + red + "error: " + end + "e\n" + bold +
                            "orv++:" + end + " " + cyan + "note: " + end + "'" + bold + "b" + end +
                            "' before '" + bold + "a" + end + "'\n");
}

TEST_F(EngineTest, ColourOverridesAndModes)
{
    color_table_guard guard;
    // The empty locus entry makes the prefix start with the end sequence, and error takes its
    // start from the 04 entry.
    scoped_env colors("ORV_COLORS", "error=04:locus=");
    diagnostic_engine_color_mode(engine, COLOR_MODE_ALWAYS);
    error_at(UNKNOWN_LOCATION, "e");
    EXPECT_EQ(output(), "\33[m\33[Korv++:\33[m\33[K \33[04m\33[Kerror: \33[m\33[Ke\n");
    diagnostic_engine_color_mode(engine, COLOR_MODE_NEVER);
    EXPECT_FALSE(text_out()->printer->show_color);
    {
        scoped_env term("TERM", "xterm");
        descriptor_on_pty pty(2, 80);
        // Mode -1, with TERM=xterm and standard error on a terminal, turns colour on.
        diagnostic_engine_color_mode(engine, -1);
        EXPECT_TRUE(text_out()->printer->show_color);
    }
    {
        scoped_env off("ORV_COLORS", "");
        diagnostic_engine_color_mode(engine, COLOR_MODE_ALWAYS);
        EXPECT_FALSE(text_out()->printer->show_color);
    }
}

// Option 0 has no name, option 2 is -Wfoo and any other option is -Wbar; each name is a fresh heap
// copy.
char *name_of_option(diagnostic_engine *, int option, int, int)
{
    return option == 0 ? nullptr : strdup(option == 2 ? "-Wfoo" : "-Wbar");
}

// Only option 2 has a link target.
char *url_of_option(diagnostic_engine *, int option)
{
    return option == 2 ? strdup("https://example.org/foo") : nullptr;
}

TEST_F(EngineTest, OptionNamesWithAndWithoutHyperlinks)
{
    text_out()->options.show_option = true;
    engine->name_of_option = name_of_option;
    engine->url_of_option = url_of_option;
    warning_at(UNKNOWN_LOCATION, 2, "w");
    warning_at(UNKNOWN_LOCATION, 0, "no option");
    {
        scoped_env urls("ORV_URLS", "st");
        diagnostic_engine_url_mode(engine, COLOR_MODE_ALWAYS);
    }
    EXPECT_EQ(text_out()->printer->url_format, URL_FORMAT_ST);
    warning_at(UNKNOWN_LOCATION, 2, "w");
    // Option 3 has a name but no link target, so it prints without a link even in ST format.
    warning_at(UNKNOWN_LOCATION, 3, "w3");
    text_out()->printer->url_format = URL_FORMAT_BEL;
    text_out()->printer->show_color = true;
    // In BEL format with colour, the option name takes the warning colour and each link ends with
    // BEL instead of ESC backslash.
    warning_at(UNKNOWN_LOCATION, 2, "w");
    EXPECT_EQ(output(),
              s("orv++: warning: w [-Wfoo]\n"
                "orv++: warning: no option\n"
                "orv++: warning: w [\33]8;;https://example.org/foo\33\\-Wfoo\33]8;;\33\\]\n"
                "orv++: warning: w3 [-Wbar]\n") +
                  bold + "orv++:" + end + " " + magenta + "warning: " + end + "w [" + magenta +
                  "\33]8;;https://example.org/foo\a-Wfoo\33]8;;\a" + end + "]\n");
}

TEST_F(EngineTest, WeaknessNumbersWithAndWithoutHyperlinks)
{
    // With show_cwe set, a nonzero metadata number is printed in brackets, and once url_format is
    // set it is wrapped in a BEL link; a metadata number of 0 adds nothing.
    text_out()->options.show_cwe = true;
    report_metadata metadata = {119};
    annotated_location where(nullptr, UNKNOWN_LOCATION, nullptr);
    warning_meta(&where, &metadata, 0, "overflow");
    text_out()->printer->url_format = URL_FORMAT_BEL;
    warning_meta(&where, &metadata, 0, "overflow");
    report_metadata none = {0};
    warning_meta(&where, &none, 0, "plain");
    EXPECT_EQ(output(), "orv++: warning: overflow [CWE-119]\n"
                        "orv++: warning: overflow [\33]8;;https://cwe.mitre.org/data/definitions/"
                        "119.html\aCWE-119\33]8;;\a]\n"
                        "orv++: warning: plain\n");
}

TEST_F(EngineTest, WarningsAsErrorsCountAsPromotedAndSummarise)
{
    // The warning prints as an error but counts as kind_warning_as_error and not kind_error, so
    // any_error_reported stays false; shutdown adds the "all warnings" summary.
    engine->warnings_are_errors = true;
    EXPECT_TRUE(warning_at(UNKNOWN_LOCATION, 0, "w"));
    EXPECT_EQ(engine->counts[kind_warning_as_error], 1);
    EXPECT_EQ(engine->counts[kind_error], 0);
    EXPECT_FALSE(any_error_reported());
    diagnostic_engine_shutdown(engine);
    EXPECT_EQ(output(), "orv++: error: w\norv++: all warnings being treated as errors\n");
}

TEST_F(EngineTest, OptionKindsPromoteSomeWarnings)
{
    // Reclassify returns the kind it had set for the option before, which is 0 when none was set;
    // only option 4 becomes an error, so the summary says "some warnings".
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 4, kind_error, UNKNOWN_LOCATION), 0);
    warning_at(UNKNOWN_LOCATION, 4, "promoted");
    warning_at(UNKNOWN_LOCATION, 5, "stays");
    EXPECT_EQ(engine->counts[kind_warning_as_error], 1);
    EXPECT_EQ(engine->counts[kind_warning], 1);
    diagnostic_engine_shutdown(engine);
    EXPECT_EQ(output(), "orv++: error: promoted\norv++: warning: stays\n"
                        "orv++: some warnings being treated as errors\n");
}

TEST_F(EngineTest, ErrorsIgnoreTheirOptionWarningsDoNot)
{
    // With option 4 ignored, its warning is dropped and warning_at returns false, while an error
    // naming the same option is still shown.
    diagnostic_engine_reclassify(engine, 4, kind_ignored, UNKNOWN_LOCATION);
    EXPECT_FALSE(warning_at(UNKNOWN_LOCATION, 4, "dropped"));
    EXPECT_TRUE(emit_diagnostic_of_kind(kind_error, UNKNOWN_LOCATION, 4, "kept"));
    EXPECT_EQ(output(), "orv++: error: kept\n");
}

TEST_F(EngineTest, PedwarnsAndPermerrors)
{
    // A pedwarn is a warning until pedantic_errors is set; a permerror is an error until
    // permissive is set. This gives 2 errors and 2 warnings, none of them promoted.
    EXPECT_TRUE(pedwarn(UNKNOWN_LOCATION, 0, "p1"));
    engine->pedantic_errors = true;
    EXPECT_TRUE(pedwarn(UNKNOWN_LOCATION, 0, "p2"));
    EXPECT_TRUE(permerror(UNKNOWN_LOCATION, "perm1"));
    engine->permissive = true;
    EXPECT_TRUE(permerror(UNKNOWN_LOCATION, "perm2"));
    EXPECT_EQ(output(), "orv++: warning: p1\norv++: error: p2\norv++: error: perm1\n"
                        "orv++: warning: perm2\n");
    EXPECT_EQ(engine->counts[kind_error], 2);
    EXPECT_EQ(engine->counts[kind_warning], 2);
    EXPECT_EQ(engine->counts[kind_warning_as_error], 0);
}

TEST_F(EngineTest, InhibitedWarningsAndNotes)
{
    // Inhibited warnings and pedwarns return false and print nothing; notes, including one
    // appended to the current diagnostic, are neither printed nor counted.
    engine->inhibit_warnings = true;
    engine->inhibit_notes = true;
    EXPECT_FALSE(warning_at(UNKNOWN_LOCATION, 0, "w"));
    EXPECT_FALSE(pedwarn(UNKNOWN_LOCATION, 0, "p"));
    inform(UNKNOWN_LOCATION, "n");
    append_note_to_current(engine, UNKNOWN_LOCATION, "n2");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(engine->counts[kind_note], 0);
}

TEST_F(EngineTest, PluralFormsPickTheirTextByTheReducedCount)
{
    warning_n(UNKNOWN_LOCATION, 0, 1, "%d file", "%d files", 1);
    warning_n(UNKNOWN_LOCATION, 0, 2, "%d file", "%d files", 2);
    // 2^32 + 1 is given to the catalogue as 1000001, not as 1.
    inform_plural(UNKNOWN_LOCATION, 0x100000001ull, "one", "many");
    error_plural(UNKNOWN_LOCATION, 1, "one error", "errors");
    annotated_location where(nullptr, UNKNOWN_LOCATION, nullptr);
    // The annotated_location overload chooses by the same count: 3 takes the plural text.
    warning_n(&where, 0, 3, "one", "three");
    EXPECT_EQ(output(), "orv++: warning: 1 file\norv++: warning: 2 files\norv++: note: many\n"
                        "orv++: error: one error\norv++: warning: three\n");
}

TEST_F(EngineTest, NotesCountAfterTheErrorLimit)
{
    // After the limit of two errors a note is still printed and counted; the limit stops only
    // errors.
    engine->max_errors = 2;
    error_at(UNKNOWN_LOCATION, "e1");
    error_at(UNKNOWN_LOCATION, "e2");
    inform(UNKNOWN_LOCATION, "still here");
    EXPECT_EQ(engine->counts[kind_note], 1);
    EXPECT_EQ(output(), "orv++: error: e1\norv++: error: e2\norv++: note: still here\n");
}

TEST_F(EngineTest, ErrorLimitEndsBeforeTheNextErrorIsPrinted)
{
    print_to_stderr();
    engine->max_errors = 2;
    engine->warnings_are_errors = true;
    // Promoted warnings and sorry reports count toward the limit: e1 and w1 are printed, and the
    // process ends with status 1 before s1, the third, is printed.
    EXPECT_EXIT(
        {
            error_at(UNKNOWN_LOCATION, "e1");
            warning_at(UNKNOWN_LOCATION, 0, "w1");
            sorry_at_location(UNKNOWN_LOCATION, "s1");
        },
        testing::ExitedWithCode(1),
        StrEq("orv++: error: e1\norv++: error: w1\n"
              "compilation terminated due to -fmax-errors=2.\n"));
}

TEST_F(EngineTest, ErrorLimitCheckShutsDownWhenAsked)
{
    print_to_stderr();
    engine->max_errors = 1;
    // The count is set directly. With shutdown requested, the promotion summary follows the
    // termination line.
    engine->counts[kind_warning_as_error] = 1;
    EXPECT_EXIT(diagnostic_engine_error_limit_check(engine, true), testing::ExitedWithCode(1),
                StrEq("compilation terminated due to -fmax-errors=1.\n"
                      "orv++: some warnings being treated as errors\n"));
}

TEST_F(EngineTest, FatalErrorEndsWithStatusOne)
{
    print_to_stderr();
    EXPECT_EXIT(fatal_error(UNKNOWN_LOCATION, "no input files"), testing::ExitedWithCode(1),
                StrEq("orv++: fatal error: no input files\ncompilation terminated.\n"));
}

// The summary of promoted warnings comes between the fatal message and "compilation terminated.".
TEST_F(EngineTest, FatalErrorPrintsTheSummaryBeforeTerminating)
{
    print_to_stderr();
    engine->warnings_are_errors = true;
    EXPECT_EXIT(
        {
            warning_at(UNKNOWN_LOCATION, 0, "w");
            fatal_error(UNKNOWN_LOCATION, "%qs not found", "x.specs");
        },
        testing::ExitedWithCode(1),
        StrEq("orv++: error: w\norv++: fatal error: 'x.specs' not found\n"
              "orv++: all warnings being treated as errors\ncompilation terminated.\n"));
}

// Stands for a stream of the program's that shares the messages' file.
void write_shared_text()
{
    // Writes straight to standard error, where print_to_stderr also sends the engine's text.
    std::fputs("[text]\n", stderr);
}

// The hook runs before everything the engine writes: each diagnostic, the
// finish that writes the summary, and the notice after it.
TEST_F(EngineTest, TheStreamSharingTheFileWritesBeforeEachMessage)
{
    print_to_stderr();
    engine->warnings_are_errors = true;
    // The hook runs three times here: before the warning, before the fatal error, and before the
    // summary.
    engine->before_message = write_shared_text;
    EXPECT_EXIT(
        {
            warning_at(UNKNOWN_LOCATION, 0, "w");
            fatal_error(UNKNOWN_LOCATION, "f");
        },
        testing::ExitedWithCode(1),
        StrEq("[text]\norv++: error: w\n[text]\norv++: fatal error: f\n"
              "[text]\norv++: all warnings being treated as errors\ncompilation terminated.\n"));
}

// Global so that the returning_output and the test body share one jump target.
sigjmp_buf fatal_end;

// What the emit of a fatal error made for it is the engine's, and the
// shutdown that follows the return frees it. The sanitizer build's leak
// check judges.
TEST_F(EngineTest, TheShutdownFreesWhatAFatalErrorsEmitLeft)
{
    // The wrapper's finish jumps back to the sigsetjmp below with value 1, so fatal_error's exit
    // never runs and the if body is skipped on the return.
    engine->output = new returning_output(engine->output, fatal_end);
    if (sigsetjmp(fatal_end, 0) == 0) {
        fatal_error(UNKNOWN_LOCATION, "%qs not found", "x.specs");
        ADD_FAILURE() << "the fatal error returned";
    }
    EXPECT_THAT(output(), testing::HasSubstr("fatal error: 'x.specs' not found"));
    // The wrapper's ended_ flag makes this shutdown's finish return at once, so no second jump is
    // made.
    diagnostic_engine_shutdown(engine);
}

TEST_F(EngineTest, FatalErrorsOptionEndsAfterTheFirstError)
{
    print_to_stderr();
    // With fatal_errors set, the first error ends the run with status 1 and the -Wfatal-errors
    // line.
    engine->fatal_errors = true;
    EXPECT_EXIT(error_at(UNKNOWN_LOCATION, "first"), testing::ExitedWithCode(1),
                StrEq("orv++: error: first\ncompilation terminated due to -Wfatal-errors.\n"));
}

// The closing text of an internal error; the backtrace line is added only when asked for, and
// every test here passes false.
std::string bug_report_text(bool with_backtrace_line)
{
    return s("Please submit a full bug report,\nwith preprocessed source if appropriate.\n") +
           (with_backtrace_line ? "Please include the complete backtrace with any bug report.\n"
                                : "") +
           "See " + bug_report_address + " for instructions.\n";
}

TEST_F(EngineTest, InternalErrorWalksTheStackFindsNoExecutableAndEndsWithStatusFour)
{
    print_to_stderr();
    // Status 4; a line saying that the stack walk found no executable stands where a backtrace
    // would be.
    EXPECT_EXIT(internal_error("broken %s", "state"), testing::ExitedWithCode(4),
                StrEq("orv++: internal compiler error: broken state\n"
                      "libwalkback could not find executable to open\n" +
                      bug_report_text(false)));
}

TEST_F(EngineTest, InternalErrorWithoutBacktrace)
{
    print_to_stderr();
    // The no-backtrace form prints no stack-walk line.
    EXPECT_EXIT(internal_error_no_backtrace("signal %d", 5), testing::ExitedWithCode(4),
                StrEq("orv++: internal compiler error: signal 5\n" + bug_report_text(false)));
}

TEST_F(EngineTest, FailedAssertionReportsAnInternalError)
{
    print_to_stderr();
    // The assertion reports "in FUNCTION, at FILE:", where the function is the test body generated
    // by the test framework, and exits with status 4.
    EXPECT_EXIT(ORV_ASSERT(1 + 1 == 3), testing::ExitedWithCode(4),
                testing::StartsWith("orv++: internal compiler error: in TestBody, at "
                                    "tests/unit/diagnostics/diagnostic_test.cpp:"));
}

TEST_F(EngineTest, InternalErrorAfterErrorsBailsOutNamingTheProgram)
{
    print_to_stderr();
    // After an earlier error or sorry, either internal error form prints only the "bailing out"
    // line, still with status 4. Each EXPECT_EXIT runs in its own child process, so the second
    // does not see the first's error.
    EXPECT_EXIT(
        {
            error_at(UNKNOWN_LOCATION, "first");
            internal_error("second");
        },
        testing::ExitedWithCode(4),
        StrEq("orv++: error: first\norv++: confused by earlier errors, bailing out\n"));
    EXPECT_EXIT(
        {
            sorry_at_location(BUILTINS_LOCATION, "first");
            internal_error_no_backtrace("second");
        },
        testing::ExitedWithCode(4),
        StrEq("<built-in>: sorry, unimplemented: first\n"
              "orv++: confused by earlier errors, bailing out\n"));
}

TEST_F(EngineTest, AbortOnErrorAborts)
{
    // With abort_on_error set, both an error and a fatal error end by SIGABRT.
    engine->abort_on_error = true;
    EXPECT_EXIT(error_at(UNKNOWN_LOCATION, "e"), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(fatal_error(UNKNOWN_LOCATION, "f"), testing::KilledBySignal(SIGABRT), "");
}

void on_internal_error(diagnostic_engine *, const char *format, va_list *)
{
    // Called with the raw format, before it is expanded, and ahead of all printing.
    std::fprintf(stderr, "[hook: %s]\n", format);
}

TEST_F(EngineTest, InternalErrorHookRunsBeforeThePrinting)
{
    print_to_stderr();
    engine->on_internal_error = on_internal_error;
    EXPECT_EXIT(internal_error_no_backtrace("x"), testing::ExitedWithCode(4),
                StrEq("[hook: x]\norv++: internal compiler error: x\n" + bug_report_text(false)));
}

// A decoder that reports while the formatter runs, to exercise re-entry. The
// flush at re-entry writes out what the outer report has formatted so far.
int nested_kind = kind_error;
// Takes its int argument off the va_list, writes "T" into the printer, and then reports again
// while the outer report is still formatting.
bool report_while_formatting(text_printer *printer, message_request *message, const char *, int,
                             bool, bool, bool, bool *, const char **)
{
    (void)va_arg(*message->args, int);
    printer_put_string(printer, "T");
    if (nested_kind == kind_error)
        error_at(UNKNOWN_LOCATION, "nested");
    else
        internal_error_no_backtrace("nested ice");
    return true;
}

TEST_F(EngineTest, ReportDuringAReportIsReentry)
{
    print_to_stderr();
    engine->format_buffer->format_decoder = report_while_formatting;
    nested_kind = kind_error;
    // The nested error is taken as re-entry: the "T" already formatted is flushed, then the
    // re-entry message is printed, with status 4.
    EXPECT_EXIT(error_at(UNKNOWN_LOCATION, "outer %T", 1), testing::ExitedWithCode(4),
                StrEq("T\nInternal compiler error: Error reporting routines re-entered.\n"
                      "libwalkback could not find executable to open\n" +
                      bug_report_text(false)));
}

// The nested report is formatted while the outer one's argument phase has
// switched the prefix off, so its text line carries no prefix.
TEST_F(EngineTest, InternalErrorDuringAReportIsPrintedAfterAFlush)
{
    print_to_stderr();
    engine->format_buffer->format_decoder = report_while_formatting;
    nested_kind = kind_internal_error_no_backtrace;
    // The nested internal error prints its bare message after "T\n" and the bug report text.
    EXPECT_EXIT(warning_at(UNKNOWN_LOCATION, 0, "outer %T", 1), testing::ExitedWithCode(4),
                StrEq("T\nnested ice\n" + bug_report_text(false)));
}

// Reported from outside the formatter, before the outer report has written
// anything, a nested internal error ends the empty line and keeps its
// prefix.
char *report_while_naming(diagnostic_engine *, int option, int, int)
{
    // The hook is asked for option 5 during warning_at; option 0 never reports.
    if (option != 0)
        internal_error_no_backtrace("nested ice");
    return nullptr;
}

TEST_F(EngineTest, InternalErrorOutsideTheFormatterKeepsItsPrefix)
{
    print_to_stderr();
    engine->name_of_option = report_while_naming;
    EXPECT_EXIT(warning_at(UNKNOWN_LOCATION, 5, "outer"), testing::ExitedWithCode(4),
                StrEq("\norv++: internal compiler error: nested ice\n" + bug_report_text(false)));
}

TEST_F(EngineTest, ReclassifyBoundsAndCommandLineKinds)
{
    // Option 10 (equal to the count), option -1 and kind 15 are all rejected with 0 and recorded
    // nowhere; changes without a location return the previous kind and also add no history entry.
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 10, kind_error, UNKNOWN_LOCATION), 0);
    EXPECT_EQ(diagnostic_engine_reclassify(engine, -1, kind_error, UNKNOWN_LOCATION), 0);
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 3, 15, UNKNOWN_LOCATION), 0);
    EXPECT_EQ(engine->kind_change_count, 0);
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 3, kind_error, UNKNOWN_LOCATION), 0);
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 3, kind_warning, UNKNOWN_LOCATION), kind_error);
    EXPECT_EQ(engine->kind_change_count, 0);
    // A located change first fixes the command-line kind of the option.
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 5, kind_ignored, BUILTINS_LOCATION),
              kind_warning);
    // After the located change, option_kinds[5] holds the command-line kind, kind_warning; the two
    // located changes give a count of 2.
    EXPECT_EQ(engine->option_kinds[5], kind_warning);
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 5, kind_error, BUILTINS_LOCATION), kind_ignored);
    EXPECT_EQ(engine->kind_change_count, 2);
}

int option_disabled(int option, unsigned, void *)
{
    // Every option except 6 reports as enabled; the other two parameters are not used.
    return option != 6;
}

TEST_F(EngineTest, ClassificationHistoryAppliesByLocation)
{
    engine->is_option_enabled = option_disabled;
    // Option 6 is disabled by the hook, so its warning is dropped, and reclassify reports its kind
    // as kind_ignored.
    EXPECT_FALSE(warning_at(UNKNOWN_LOCATION, 6, "disabled option"));
    EXPECT_EQ(diagnostic_engine_reclassify(engine, 6, kind_error, BUILTINS_LOCATION), kind_ignored);

    // A change made at BUILTINS_LOCATION applies from there on; UNKNOWN_LOCATION falls before it,
    // so that warning still shows.
    diagnostic_engine_reclassify(engine, 7, kind_ignored, BUILTINS_LOCATION);
    EXPECT_FALSE(warning_at(BUILTINS_LOCATION, 7, "ignored from location 1 on"));
    EXPECT_TRUE(warning_at(UNKNOWN_LOCATION, 7, "before location 1"));

    // Changes between a save and a restore stop applying after the restore.
    diagnostic_engine_save_state(engine);
    diagnostic_engine_reclassify(engine, 8, kind_ignored, BUILTINS_LOCATION);
    EXPECT_FALSE(warning_at(BUILTINS_LOCATION, 8, "ignored"));
    diagnostic_engine_restore_state(engine, BUILTINS_LOCATION);
    EXPECT_TRUE(warning_at(BUILTINS_LOCATION, 8, "shown again"));
    // The restore drops only the changes made after the save; option 7's earlier change still
    // applies.
    EXPECT_FALSE(warning_at(BUILTINS_LOCATION, 7, "ignored still"));
    // A restore without a save continues from the start of the history.
    diagnostic_engine_restore_state(engine, BUILTINS_LOCATION);
    EXPECT_TRUE(warning_at(BUILTINS_LOCATION, 7, "shown after the second restore"));
    EXPECT_EQ(output(), "orv++: warning: before location 1\n<built-in>: warning: shown again\n"
                        "<built-in>: warning: shown after the second restore\n");
}

// An output that counts the groups it sees and writes nothing.
class group_counter final : public diagnostic_output {
public:
    void begin_group(diagnostic_engine *) override { begins++; }
    void emit(diagnostic_engine *, const diagnostic &) override {}
    void end_group(diagnostic_engine *) override { ends++; }
    void finish(diagnostic_engine *, bool) override {}
    // Counted from the engine's calls to begin_group and end_group.
    int begins = 0, ends = 0;
};

TEST_F(EngineTest, GroupsOpenAndCloseAroundEmittedDiagnostics)
{
    // The test keeps its own pointer to the counter to read the counts after handing it to the
    // engine.
    auto *counter = new group_counter;
    diagnostic_engine_set_output(engine, counter);
    error_at(UNKNOWN_LOCATION, "alone");
    diagnostic_group_enter();
    error_at(UNKNOWN_LOCATION, "one");
    inform(UNKNOWN_LOCATION, "two");
    diagnostic_group_leave();
    diagnostic_group_enter();
    engine->inhibit_warnings = true;
    warning_at(UNKNOWN_LOCATION, 0, "not shown");
    diagnostic_group_leave();
    // The lone error opens one group and the first explicit group a second; the group holding only
    // an inhibited warning opens none. Balanced enter and leave calls bring the depth back to 0.
    EXPECT_EQ(counter->begins, 2);
    EXPECT_EQ(counter->ends, 2);
    EXPECT_EQ(engine->group_depth, 0);
}

TEST_F(EngineTest, LocationTexts)
{
    // A null file gives the program name; "<built-in>" takes no line; the column is added only
    // with show_column and when it is nonzero. The caller frees each text.
    char *text = describe_location(text_out(), nullptr, 0, 0);
    EXPECT_STREQ(text, "orv++:");
    std::free(text);
    text = describe_location(text_out(), "<built-in>", 4, 2);
    EXPECT_STREQ(text, "<built-in>:");
    std::free(text);
    text = describe_location(text_out(), "a.cpp", 3, 7);
    EXPECT_STREQ(text, "a.cpp:3:");
    std::free(text);
    text_out()->options.show_column = true;
    text = describe_location(text_out(), "a.cpp", 3, 7);
    EXPECT_STREQ(text, "a.cpp:3:7:");
    std::free(text);
    text = describe_location(text_out(), "a.cpp", 3, 0);
    EXPECT_STREQ(text, "a.cpp:3:");
    std::free(text);
    text_out()->printer->show_color = true;
    // With colour on, the file and its colon are bold, followed by a plain space.
    text = colored_file_prefix(text_out(), "f.c");
    EXPECT_EQ(s(text), s(bold) + "f.c:" + end + " ");
    std::free(text);
    location_parts parts = {"a.cpp", 9, 0, nullptr, false};
    // The span's location line is written into the printer, so a flush is needed before output()
    // sees it.
    text_start_span(text_out(), parts);
    printer_flush(text_out()->printer);
    EXPECT_EQ(output(), s(bold) + "a.cpp:9:" + end + "\n");
}

TEST_F(EngineTest, NotesAppendedToTheCurrentDiagnosticAreNotCounted)
{
    // The appended note prints with its prefix but is not counted; print_verbatim expands %qs but
    // adds no prefix of its own.
    append_note_to_current(engine, UNKNOWN_LOCATION, "extra %d", 1);
    printer_flush(text_out()->printer);
    print_verbatim("%s: verbatim %qs", "orv++", "v");
    EXPECT_EQ(output(), "orv++: note: extra 1\norv++: verbatim 'v'\n");
    EXPECT_EQ(engine->counts[kind_note], 0);
}

TEST_F(EngineTest, ParseableFixitsAndEscapedStrings)
{
    // With parseable_fixits set, the edit attached to the location is written after the diagnostic
    // as one line holding the quoted file, the range ({0:0-0:0} for the built-in location) and the
    // escaped replacement.
    text_out()->options.parseable_fixits = true;
    annotated_location where(nullptr, BUILTINS_LOCATION, nullptr);
    where.fixits.append(new_fixit_edit(nullptr, BUILTINS_LOCATION, BUILTINS_LOCATION, "x\"y"));
    error_at(&where, "with a fix");
    EXPECT_EQ(output(), "<built-in>: error: with a fix\n"
                        "fix-it:\"<built-in>\":{0:0-0:0}:\"x\\\"y\"\n");
    // Backslash, tab and newline become backslash escapes; \001 and \377 are written as
    // three-digit octal escapes.
    print_escaped_string(text_out()->printer, "a\\b\tc\nd\001\377");
    EXPECT_STREQ(printer_text(text_out()->printer), "\"a\\\\b\\tc\\nd\\001\\377\"");
}

TEST_F(EngineTest, AnOpenLineIsEndedBeforeTheNextDiagnostic)
{
    // An open line is ended before the diagnostic's prefix, and the flag is cleared.
    text_out()->printer->need_newline = true;
    error_at(UNKNOWN_LOCATION, "e");
    EXPECT_EQ(output(), "\norv++: error: e\n");
    EXPECT_FALSE(text_out()->printer->need_newline);
}

TEST_F(EngineTest, NumDigits)
{
    print_to_stderr();
    // Zero has one digit and INT_MAX has ten; a negative value is a fatal assertion.
    EXPECT_EQ(num_digits(0), 1);
    EXPECT_EQ(num_digits(9), 1);
    EXPECT_EQ(num_digits(10), 2);
    EXPECT_EQ(num_digits(INT_MAX), 10);
    EXPECT_EXIT(num_digits(-1), testing::ExitedWithCode(4), "in num_digits");
}

TEST_F(EngineTest, NullLocationsAreFatalAssertions)
{
    print_to_stderr();
    // Null location pointers fail the assertion in the function that checks them, which is
    // diagnostic_set_info for emit_diagnostic_of_kind; diagnostic_action_after_output rejects
    // kind_pedwarn.
    EXPECT_EXIT(error_at(static_cast<annotated_location *>(nullptr), "x"),
                testing::ExitedWithCode(4), "in error_at");
    EXPECT_EXIT(inform(static_cast<annotated_location *>(nullptr), "x"), testing::ExitedWithCode(4),
                "in inform");
    EXPECT_EXIT(warning_n(static_cast<annotated_location *>(nullptr), 0, 1, "a", "b"),
                testing::ExitedWithCode(4), "in warning_n");
    EXPECT_EXIT(
        emit_diagnostic_of_kind(kind_error, static_cast<annotated_location *>(nullptr), 0, "x"),
        testing::ExitedWithCode(4), "in diagnostic_set_info");
    EXPECT_EXIT(diagnostic_action_after_output(engine, kind_pedwarn), testing::ExitedWithCode(4),
                "in diagnostic_action_after_output");
}

TEST_F(EngineTest, ShutdownReleasesThePrinter)
{
    // Shutdown releases the format buffer, the output and the option kinds, and marks the engine
    // as not started.
    diagnostic_engine_shutdown(engine);
    EXPECT_FALSE(diagnostic_engine_started(engine));
    EXPECT_EQ(engine->format_buffer, nullptr);
    EXPECT_EQ(engine->output, nullptr);
    EXPECT_EQ(engine->option_kinds, nullptr);
}

// Nothing of a run survives its shutdown: the next run starts with no
// counts, no classification history and plain quotes.
TEST_F(EngineTest, ANewRunAfterTheShutdownStartsClean)
{
    // The first run leaves a reclassification, a saved state, an error and a changed opening
    // quote; after init with 10 options, the second run must show none of them.
    diagnostic_engine_reclassify(engine, 7, kind_ignored, BUILTINS_LOCATION);
    diagnostic_engine_save_state(engine);
    error_at(UNKNOWN_LOCATION, "first run");
    formatter_locale.opening_quote = "`";
    // The old stream is put back into the new printer so that output() holds both runs' text.
    std::FILE *stream = text_out()->printer->buffer->stream;
    diagnostic_engine_shutdown(engine);

    diagnostic_engine_init(engine, 10);
    text_out()->printer->buffer->stream = stream;
    EXPECT_FALSE(any_error_reported());
    EXPECT_EQ(engine->kind_change_count, 0);
    EXPECT_EQ(engine->saved_state_count, 0);
    EXPECT_TRUE(warning_at(BUILTINS_LOCATION, 7, "%qs shown", "w"));
    EXPECT_EQ(output(), "orv++: error: first run\n<built-in>: warning: 'w' shown\n");
}

TEST_F(EngineTest, CaretWidthFromAValueColumnsOrTheTerminal)
{
    // An explicit width gives one less as the limit, 81 giving 80; a width of 1 gives no limit.
    diagnostic_engine_caret_width(engine, 81);
    EXPECT_EQ(text_out()->options.caret_width_limit, 80);
    diagnostic_engine_caret_width(engine, 1);
    EXPECT_EQ(text_out()->options.caret_width_limit, INT_MAX);

    // A pipe is no terminal: no limit.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe stream is no terminal, so a width of 0 finds no terminal and ignores COLUMNS.
    std::FILE *pipe_stream = fdopen(fds[1], "w");
    text_out()->printer->buffer->stream = pipe_stream;
    {
        scoped_env columns("COLUMNS", "50");
        diagnostic_engine_caret_width(engine, 0);
        EXPECT_EQ(text_out()->options.caret_width_limit, INT_MAX);
    }

    // On a terminal: COLUMNS first, then the width of the terminal on
    // standard input.
    descriptor_on_pty err(2, 120);
    // With standard error on a 120-column terminal and standard input on a 100-column one,
    // COLUMNS=50 gives 49; a COLUMNS value that is not a number falls back to standard input's
    // width, giving 99. The width of standard error is not used.
    descriptor_on_pty in(0, 100);
    ASSERT_TRUE(err.ok() && in.ok());
    text_out()->printer->buffer->stream = stderr;
    {
        scoped_env columns("COLUMNS", "50");
        diagnostic_engine_caret_width(engine, 0);
        EXPECT_EQ(text_out()->options.caret_width_limit, 49);
        EXPECT_EQ(query_terminal_columns(), 50);
    }
    {
        scoped_env columns("COLUMNS", "junk");
        diagnostic_engine_caret_width(engine, 0);
        EXPECT_EQ(text_out()->options.caret_width_limit, 99);
        EXPECT_EQ(query_terminal_columns(), 100);
    }
    std::fclose(pipe_stream);
    close(fds[0]);
}

TEST(QueryTerminalColumns, NoTerminalAndNoColumnsMeansNoLimit)
{
    // With no COLUMNS and standard input on /dev/null, the width is unlimited; standard input is
    // put back before the check.
    scoped_env columns("COLUMNS", nullptr);
    int saved = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    int width = query_terminal_columns();
    dup2(saved, 0);
    close(saved);
    close(null_fd);
    EXPECT_EQ(width, INT_MAX);
}

TEST(NoticeAppend, NoticesJoinInOrder)
{
    char *text = nullptr;
    // Each call appends printf-formatted text to a heap string that starts as null; an empty
    // format adds nothing, and the caller frees the result.
    notice_append(&text, "Target: %s\n", "moxit");
    notice_append(&text, "%d lines", 2);
    notice_append(&text, "");
    EXPECT_STREQ(text, "Target: moxit\n2 lines");
    std::free(text);
}

}  // namespace
}  // namespace orv
