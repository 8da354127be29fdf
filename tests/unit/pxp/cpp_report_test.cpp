/*
 * Tests the reporting functions against the fixture's recording hook. It checks which location
 * each entry point takes, which level and reason it passes, how errno text is formed, and that the
 * hook's verdict is returned.
 */
#include "pxp/cpp_report.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "reader_fixture.h"

using namespace orv;

namespace {

// The fixture's reader gets a line table here, set up from BUILTINS_LOCATION and freed with the
// fixture.
struct Report : reader_fixture {
    linemap_table table = {};
    Report()
    {
        linemap_table_init(&table, BUILTINS_LOCATION);
        reader->line_table = &table;
    }
    ~Report() override { linemap_free_table(&table); }
    const recorded_diagnostic &last() { return diagnostics.back(); }
};

}  // namespace

TEST_F(Report, CurrentPosition)
{
    EXPECT_TRUE(cpp_report(reader, CPP_DL_ERROR, "none lexed %d", 1));
    EXPECT_EQ(last().location, 0u) << "no token lexed in this run";
    EXPECT_EQ(last().text, "none lexed 1");
    // Placing location 77 on the first token and moving cur_token past it makes reports take the
    // location of the token just before cur_token.
    reader->base_run.base[0].location = 77;
    reader->cur_token = reader->base_run.base + 1;
    cpp_report_warning(reader, CPP_W_UNDEF, "after a token");
    EXPECT_EQ(last().location, 77u);
    EXPECT_EQ(last().reason, CPP_W_UNDEF);
    EXPECT_EQ(last().level, CPP_DL_WARNING);
    cpp_report_pedantic(reader, CPP_W_PEDANTIC, "p");
    EXPECT_EQ(last().level, CPP_DL_PEDWARN);
    cpp_report_warning_syshdr(reader, CPP_W_DEPRECATED, "s");
    EXPECT_EQ(last().level, CPP_DL_WARNING_SYSHDR);

    // Traditional mode: the directive's line inside a directive, else the
    // highest line read.
    reader->settings.traditional = 1;
    linemap_new_file_map(&table, LC_ENTER, 0, "t.c", 1);
    location_t line = linemap_begin_line(&table, 4, 80);
    // Inside a directive, the report takes directive_line instead, here 55.
    reader->directive_line = 55;
    reader->state.in_directive = 1;
    cpp_report(reader, CPP_DL_ERROR, "x");
    EXPECT_EQ(last().location, 55u);
    reader->state.in_directive = 0;
    cpp_report(reader, CPP_DL_ERROR, "x");
    EXPECT_EQ(last().location, line);
}

TEST_F(Report, GivenLocationsAndColumns)
{
    // A given location is kept as is, and a column of 0 leaves forced_column at 0.
    cpp_report_with_line(reader, CPP_DL_ERROR, 40, 0, "kept");
    EXPECT_EQ(last().location, 40u);
    EXPECT_EQ(last().forced_column, 0);
    cpp_report_warning_with_line(reader, CPP_W_TRIGRAPHS, 40, 5, "column five");
    EXPECT_EQ(last().forced_column, 5);
    EXPECT_EQ(last().reason, CPP_W_TRIGRAPHS);
    cpp_report_pedantic_with_line(reader, CPP_W_PEDANTIC, 41, 0, "p");
    EXPECT_EQ(last().level, CPP_DL_PEDWARN);
    cpp_report_warning_with_line_syshdr(reader, CPP_W_NONE, 42, 0, "s");
    EXPECT_EQ(last().level, CPP_DL_WARNING_SYSHDR);
    cpp_report_at(reader, CPP_DL_NOTE, 43, "note %s", "here");
    EXPECT_EQ(last().text, "note here");
    EXPECT_EQ(last().location, 43u);
    // A rich location's own location is the one reported.
    annotated_location rich(&table, 44, nullptr);
    cpp_report_at_rich(reader, CPP_DL_ERROR, &rich, "rich");
    EXPECT_EQ(last().location, 44u);
}

TEST_F(Report, ErrorNumbers)
{
    // The text is the message, a colon, strerror's text and the errno name in parentheses, for
    // example "opening: " then the text for ENOENT then " (ENOENT)".
    errno = ENOENT;
    cpp_report_errno(reader, CPP_DL_ERROR, "opening");
    EXPECT_EQ(last().text, "opening: " + std::string(strerror(ENOENT)) + " (ENOENT)");
    errno = EACCES;
    // An empty file name is reported as stdout, at the location passed.
    cpp_report_errno_filename(reader, CPP_DL_FATAL, "", 9);
    EXPECT_EQ(last().text, "stdout: " + std::string(strerror(EACCES)) + " (EACCES)");
    EXPECT_EQ(last().location, 9u);
    EXPECT_EQ(last().level, CPP_DL_FATAL);
}

TEST_F(Report, TheHooksVerdictIsReturned)
{
    // A hook returning false makes both the current-position and the given-line reports return
    // false.
    reader->hooks.diagnostic = [](cpp_session *, int, int, annotated_location *, const char *,
                                  va_list *) { return false; };
    EXPECT_FALSE(cpp_report(reader, CPP_DL_WARNING, "declined"));
    EXPECT_FALSE(cpp_report_with_line(reader, CPP_DL_WARNING, 3, 0, "declined"));
}

TEST_F(Report, AMissingHookIsAnInternalError)
{
    reader->hooks.diagnostic = nullptr;
    // With no hook, each entry point dies with an internal error naming the function that found
    // none.
    EXPECT_DEATH(cpp_report_with_line(reader, CPP_DL_ERROR, 1, 0, "x"),
                 "cpp_diagnostic_with_line, at libpxp/errors:159");
    EXPECT_DEATH(cpp_report(reader, CPP_DL_ERROR, "x"), "cpp_diagnostic_at, at libpxp/errors:41");
}
