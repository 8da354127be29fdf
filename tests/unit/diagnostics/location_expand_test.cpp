/*
 * Tests how locations resolve to file, line and column, covering the reserved locations and the
 * caret, start and finish aspects of packed and ad-hoc ranges. It also covers ranges that carry
 * data, composed locations, macro tokens, and display columns that count characters and escapes
 * rather than bytes. Each test maps its files through the SourceFiles fixture and builds locations
 * with the fixture's at and range helpers.
 */
#include "diagnostics/location_expand.h"

#include <string>

#include "diagnostics/source_cache.h"
#include "source_fixture.h"

namespace orv {
namespace {

using test::SourceFiles;

TEST_F(SourceFiles, ReservedLocations)
{
    location_parts builtin = resolve_location(BUILTINS_LOCATION);
    EXPECT_STREQ(builtin.file, "<built-in>");
    EXPECT_EQ(builtin.line, 0);
    EXPECT_EQ(resolve_location(UNKNOWN_LOCATION).file, nullptr);
}

TEST_F(SourceFiles, AspectsOfARangeAndItsData)
{
    // With 5 range bits the narrow range over columns 4 to 6 stays a packed location rather than
    // an ad-hoc one, so each of its aspects resolves from the location itself.
    table.range_bits_default = 5;
    map_lines("r.c", 2);
    location_t packed = range(2, 4, 4, 6);
    location_t wide = range(2, 8, 3, 40);
    EXPECT_FALSE(is_adhoc_location(packed));
    EXPECT_EQ(resolve_spelling_location(packed, LOCATION_ASPECT_CARET).column, 4);
    EXPECT_EQ(resolve_spelling_location(packed, LOCATION_ASPECT_FINISH).column, 6);
    EXPECT_EQ(resolve_spelling_location(packed, LOCATION_ASPECT_START).column, 4);
    // An ad-hoc range is reduced to its caret; its ends come from its span.
    EXPECT_EQ(resolve_spelling_location(wide, LOCATION_ASPECT_FINISH).column, 8);
    location_span span = linemap_location_span(&table, wide);
    EXPECT_EQ(resolve_spelling_location(span.start, LOCATION_ASPECT_START).column, 3);
    EXPECT_EQ(resolve_spelling_location(span.finish, LOCATION_ASPECT_FINISH).column, 40);

    static int data;
    // The data pointer travels with the location and comes back out of resolve_location, alongside
    // the caret's line.
    location_t with_data = linemap_attach_range(&table, at(1, 2), at(1, 2), at(1, 2), &data);
    location_parts parts = resolve_location(with_data);
    EXPECT_EQ(parts.data, &data);
    EXPECT_EQ(parts.line, 1);

    // The caret comes from the first argument, and the span joins the other two: the start, column
    // 4, comes from packed and the finish, column 40, from wide.
    location_t composed = compose_location(at(2, 5), packed, wide);
    EXPECT_EQ(resolve_location(composed).column, 5);
    span = linemap_location_span(&table, composed);
    EXPECT_EQ(span.start, at(2, 4));
    EXPECT_EQ(span.finish, at(2, 40));
}

TEST_F(SourceFiles, MacroTokensExpandToTheirUseOrTheirSpelling)
{
    map_lines("m.c", 3);
    location_t spelling = at(1, 9);
    location_t use = at(3, 2);
    expansion_line_map *map = linemap_new_expansion_map(&table, nullptr, use, 1);
    location_t token = linemap_set_macro_token(&table, map, 0, spelling, spelling);
    EXPECT_EQ(resolve_location(token).line, 3);
    EXPECT_EQ(resolve_spelling_location(token, LOCATION_ASPECT_CARET).line, 1);
    EXPECT_EQ(expansion_point_of(token), use);
    EXPECT_EQ(system_header_expansion_point(token), token);
    EXPECT_FALSE(location_is_builtin_token(token));
}

TEST_F(SourceFiles, DisplayColumnsCountCharactersOfTheLine)
{
    // Before x come a 2-byte character and a 3-byte character, so x is byte column 6 but display
    // column 4.
    const char *path = write_file("w.c", "\xC3\xA9\xE4\xB8\x80x\n");
    map_lines(path, 1);
    location_parts x = resolve_location(at(1, 6));
    EXPECT_EQ(display_column_of(x, false), 4);  // one narrow, one wide character before it
    location_parts wide = resolve_location(at(1, 3));
    EXPECT_EQ(display_column_of(wide, false), 2);
    // Byte column 5 lies inside the wide character (bytes 3 to 5); with true the result is its
    // last display column, 3, where false on its first byte gave 2.
    wide.column = 5;
    EXPECT_EQ(display_column_of(wide, true), 3);
    // With an empty file name no line is read, and the byte column, 6, is returned unchanged.
    x.file = "";
    EXPECT_EQ(display_column_of(x, false), 6);
}

// A control character is shown as \xHH: it takes four columns, its first
// and its last.
TEST_F(SourceFiles, DisplayColumnsCountEscapedControlCharacters)
{
    const char *path = write_file("c.c", "a\x1b"
                                         "b\n");
    map_lines(path, 1);
    location_parts escape = resolve_location(at(1, 2));
    EXPECT_EQ(display_column_of(escape, false), 2);
    // The escape at byte 2 spans display columns 2 to 5, so false gives its first column and true
    // its last.
    EXPECT_EQ(display_column_of(escape, true), 5);
    // The b after a (1 column) and the escape (4 columns) lands on display column 6.
    EXPECT_EQ(display_column_of(resolve_location(at(1, 3)), false), 6);
}

}  // namespace
}  // namespace orv
