/*
 * Tests the helpers used when the program stops: shortening source paths for backtraces, printing
 * one backtrace frame, reporting backtrace errors, plus debug_print_path and
 * diagnostic_action_after_output. The frame and error printers write to the standard error stream,
 * so those tests capture it with gtest's CaptureStderr, while the engine tests read the fixture's
 * memory stream. print_backtrace_frame keeps its state in a counter passed on every call, so the
 * order of the calls in its test matters.
 */
#include "diagnostics/fatal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "engine_fixture.h"

namespace orv {
namespace {

using test::EngineTest;

// The directory of the engine's own source, with a trailing '/'.
std::string engine_directory()
{
    std::string path = diagnostic_source_path;
    // Keeping the slash lets a file name be appended directly; with no slash, rfind gives npos,
    // npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.rfind('/') + 1);
}

TEST(ShortenSourcePath, Cases)
{
    EXPECT_STREQ(shorten_source_path("../../src/support/vec.cpp"), "src/support/vec.cpp");
    // Leading parent-directory steps are stripped with either separator, while a './' prefix and a
    // bare name stay as they are.
    EXPECT_STREQ(shorten_source_path("..\\..\\lib/x.c"), "lib/x.c");
    EXPECT_STREQ(shorten_source_path("vec.cpp"), "vec.cpp");
    EXPECT_STREQ(shorten_source_path("./vec.cpp"), "./vec.cpp");

    std::string own_dir = engine_directory();
    std::string sibling = own_dir + "format.cpp";
    EXPECT_STREQ(shorten_source_path(sibling.c_str()), "format.cpp");
    // own_dir ends in '/', so searching from size() - 2 skips that slash and finds the one before
    // the last directory: '/r/src/diagnostics/' gives '/r/src/'.
    std::string src = own_dir.substr(0, own_dir.rfind('/', own_dir.size() - 2) + 1);
    std::string other = src + "support/vec.cpp";
    EXPECT_STREQ(shorten_source_path(other.c_str()), "support/vec.cpp");
    // Files under the engine's directory or its parent lose that prefix; an absolute path
    // elsewhere only loses its leading slash.
    EXPECT_STREQ(shorten_source_path("/elsewhere/x.c"), "elsewhere/x.c");
}

std::string frame_output(int *counter, uintptr_t pc, const char *file, int line,
                         const char *function, int *result)
{
    testing::internal::CaptureStderr();
    *result = print_backtrace_frame(counter, pc, file, line, function);
    return testing::internal::GetCapturedStderr();
}

TEST(PrintBacktraceFrame, SkipsCountsPrintsAndStops)
{
    int counter = 0;
    int result;
    std::string own = diagnostic_source_path;

    // A frame with neither file nor function prints nothing and is not counted, and neither is a
    // frame in the engine's own source while the counter is still 0.
    EXPECT_EQ(frame_output(&counter, 0x10, nullptr, 0, nullptr, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame_output(&counter, 0x10, own.c_str(), 5, "emit", &result), "");
    EXPECT_EQ(counter, 0);

    EXPECT_EQ(frame_output(&counter, 0x1234, "a.cpp", 7, "mainly", &result),
              "0x1234 mainly\n\ta.cpp:7\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(counter, 1);
    // Once a frame was counted, the engine's own file is printed too.
    EXPECT_EQ(frame_output(&counter, 0x20, own.c_str(), 9, "emit", &result),
              "0x20 emit\n\t" + own + ":9\n");
    EXPECT_EQ(frame_output(&counter, 0x30, nullptr, 0, "f", &result), "0x30 f\n\t???:0\n");
    EXPECT_EQ(frame_output(&counter, 0x40, "b.cpp", 3, nullptr, &result), "0x40 ???\n\tb.cpp:3\n");
    EXPECT_EQ(counter, 4);

    // Reaching any of these function names ends the walk: nothing is printed and 1 is returned.
    const char *stops[] = {"main", "main(int, char**)", "toplev::main",
                           "execute_one_pass(opt_pass*)", "compile_file"};
    for (const char *name : stops) {
        int stop_counter = 1;
        EXPECT_EQ(frame_output(&stop_counter, 0x50, "c.cpp", 1, name, &result), "") << name;
        EXPECT_EQ(result, 1);
    }

    // Function names are demangled before they are printed or compared.
    EXPECT_EQ(frame_output(&counter, 0x70, "e.cpp", 2, "_ZN3foo3barEi", &result),
              "0x70 foo::bar(int)\n\te.cpp:2\n");
    // This name demangles to main(int, char**), one of the stop names, so it ends the walk too.
    EXPECT_EQ(frame_output(&counter, 0x80, "e.cpp", 3, "_Z4mainiPPc", &result), "");
    EXPECT_EQ(result, 1);

    // With the counter at 20 the frame is not printed, 1 is returned and the counter stays
    // unchanged.
    counter = 20;
    EXPECT_EQ(frame_output(&counter, 0x60, "d.cpp", 1, "f", &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(counter, 20);
}

std::string error_output(const char *message, int number)
{
    testing::internal::CaptureStderr();
    report_backtrace_error(nullptr, message, number);
    return testing::internal::GetCapturedStderr();
}

TEST(ReportBacktraceError, Forms)
{
    // A negative number prints nothing, 0 prints the message alone, and an errno value appends its
    // text and symbolic name after a colon.
    EXPECT_EQ(error_output("quiet", -1), "");
    EXPECT_EQ(error_output("libwalkback could not find executable to open", 0),
              "libwalkback could not find executable to open\n");
    EXPECT_EQ(error_output("prog.exe", ENOENT), "prog.exe: No such file or directory (ENOENT)\n");
}

const event_path *printed_path = nullptr;
void record_path(text_output_state *, const event_path *path)
{
    printed_path = path;
}

TEST_F(EngineTest, DebugPrintPathReportsANoteAndHandsThePathOn)
{
    text_out()->on_print_path = record_path;
    // Any address serves as the path here, since record_path only stores the pointer and never
    // reads through it.
    event_path *path = reinterpret_cast<event_path *>(&printed_path);
    debug_print_path(path);
    EXPECT_EQ(printed_path, path);
    EXPECT_EQ(output(), "orv++: note: debug path\n");
}

TEST_F(EngineTest, ActionAfterOutputDoesNothingForWarningsAndNotes)
{
    // Not even when an error would abort the run or end it.
    engine->abort_on_error = true;
    engine->fatal_errors = true;
    testing::internal::CaptureStderr();
    // None of these kinds abort or end the run even with both flags set, and neither does an error
    // once both flags are cleared.
    for (int kind : {kind_warning, kind_anachronism, kind_note, kind_debug})
        diagnostic_action_after_output(engine, kind);
    engine->abort_on_error = false;
    engine->fatal_errors = false;
    diagnostic_action_after_output(engine, kind_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(diagnostic_engine_started(engine));  // the engine is not shut down
}

}  // namespace
}  // namespace orv
