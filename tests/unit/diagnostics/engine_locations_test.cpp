// The engine with a real line table: include chains, system headers, the
// classification history by location, parseable fix-its and the source
// locus under a diagnostic.
#include <string>

#include "diagnostics/report.h"
#include "engine_fixture.h"
#include "source_fixture.h"

namespace orv {
namespace {

// Drives the global engine against a line table built by hand with the source_files helper, and
// checks the text output for include chains, system headers, reclassification by location,
// parseable fix-its and the source locus. Each test enters its files and lines in the order a
// preprocessor would meet them, takes locations from that table, reports, and compares everything
// the printer flushed through output().
class EngineLocations : public test::EngineTest {
protected:
    test::source_files src;
};

TEST_F(EngineLocations, IncludeChainIsPrintedOncePerFile)
{
    const char *main_file = src.write_file("main.c", "a\nb\n#include \"a.h\"\n");
    const char *header = src.write_file("a.h", "x\n#include \"b.h\"\n");
    const char *inner = src.write_file("b.h", "int y;\n");
    linemap_new_file_map(&src.table, LC_ENTER, 0, main_file, 1);
    for (int line = 1; line <= 3; line++)
        linemap_begin_line(&src.table, line, 80);
    linemap_new_file_map(&src.table, LC_ENTER, 0, header, 1);
    linemap_begin_line(&src.table, 1, 80);
    linemap_begin_line(&src.table, 2, 80);
    linemap_new_file_map(&src.table, LC_ENTER, 0, inner, 1);
    linemap_begin_line(&src.table, 1, 80);
    location_t y = linemap_column_location(&src.table, 5);

    text_out()->options.show_column = true;
    error_at(y, "first");
    error_at(y, "second");
    // The include chain is printed only before the first diagnostic in that file; the second error
    // gets just its own location line.
    EXPECT_EQ(output(), std::string("In file included from ") + header + ":2,\n" +
                            "                 from " + main_file + ":3:\n" + inner +
                            ":1:5: error: first\n" + inner + ":1:5: error: second\n");
}

TEST_F(EngineLocations, WarningsInSystemHeadersAreDropped)
{
    const char *header = src.write_file("sys.h", "int z;\n");
    linemap_new_file_map(&src.table, LC_ENTER, 1, header, 1);
    linemap_begin_line(&src.table, 1, 80);
    location_t z = linemap_column_location(&src.table, 5);
    // The third map argument marks sys.h as a system header, so the warning is dropped and
    // warning_at returns false until warn_in_system_headers is set.
    EXPECT_FALSE(warning_at(z, 0, "hidden"));
    engine->warn_in_system_headers = true;
    EXPECT_TRUE(warning_at(z, 0, "shown"));
    EXPECT_EQ(output(), std::string(header) + ":1: warning: shown\n");
}

TEST_F(EngineLocations, OptionHistoryAppliesFromItsLocationOn)
{
    src.map_lines("h.c", 9);
    diagnostic_engine_reclassify(engine, 7, kind_ignored, src.at(5, 1));
    diagnostic_engine_reclassify(engine, 7, kind_error, src.at(8, 1));
    EXPECT_TRUE(warning_at(src.at(3, 2), 7, "before"));
    EXPECT_FALSE(warning_at(src.at(6, 2), 7, "ignored"));
    EXPECT_TRUE(warning_at(src.at(9, 2), 7, "promoted"));
    EXPECT_EQ(output(), "h.c:3: warning: before\nh.c:9: error: promoted\n");
}

TEST_F(EngineLocations, ParseableFixitsGiveLinesAndColumns)
{
    const char *path = src.write_file("fix.c", "int x = foo(1);\n");
    src.map_lines(path, 1);
    text_out()->options.parseable_fixits = true;
    annotated_location where(&src.table, src.at(1, 9), nullptr);
    where.fixit_replace_span(src.at(1, 9), src.at(1, 11), "bar");
    error_at(&where, "wrong name");
    // 'foo' covers columns 9 to 11, but the span is printed half-open, ending one column past the
    // last replaced one at 12.
    EXPECT_EQ(output(), std::string(path) + ":1: error: wrong name\nfix-it:\"" + path +
                            "\":{1:9-1:12}:\"bar\"\n");
}

TEST_F(EngineLocations, TheSourceLocusFollowsTheMessage)
{
    const char *path = src.write_file("q.c", "x = 1;\nfoo();\n");
    src.map_lines(path, 2);
    text_out()->options.show_caret = true;
    text_out()->options.show_column = true;
    error_at(src.at(2, 1), "no %qs", "foo");
    // The source line and the caret line are each indented by one space, with the caret under
    // column 1.
    EXPECT_EQ(output(), std::string(path) + ":2:1: error: no 'foo'\n foo();\n ^\n");
}

}  // namespace
}  // namespace orv
