/*
 * Tests annotated_location's single primary range, its cached expansion of range zero and its
 * column override, and inline_first_vector's growth from inline storage to the heap. It also
 * checks that line-map queries on reserved locations work with no table at all. The client hook
 * below counts its calls and echoes the location as the line and the aspect as the column, so each
 * test can see what was asked.
 */
#include "pxp/rich_location.h"

#include <gtest/gtest.h>

namespace orv {

// The library's client supplies the expansion; this one records its calls.
static int expansions = 0;
// Only BUILTINS_LOCATION gets a file name; every other location has none.
location_parts client_resolve_spelling_location(location_t location, int aspect)
{
    expansions++;
    location_parts parts = {};
    parts.file = location == BUILTINS_LOCATION ? "<built-in>" : nullptr;
    parts.line = static_cast<int>(location);
    parts.column = aspect;
    return parts;
}

namespace {

TEST(AnnotatedLocation, HoldsOnePrimaryRange)
{
    annotated_location where(nullptr, BUILTINS_LOCATION, nullptr);
    EXPECT_EQ(where.range_count(), 1u);
    EXPECT_EQ(where.range_location(0), BUILTINS_LOCATION);
    EXPECT_EQ(where.range_at(0)->display_mode, 0);
    EXPECT_EQ(where.range_at(0)->labeler, nullptr);
    EXPECT_EQ(where.fixit_count(), 0u);
    EXPECT_EQ(where.path, nullptr);
}

TEST(AnnotatedLocation, CachesTheExpansionOfRangeZero)
{
    expansions = 0;
    annotated_location where(nullptr, BUILTINS_LOCATION, nullptr);
    location_parts first = where.expanded_parts(0);
    // The second call is served from the cache, so the hook runs only once.
    location_parts second = where.expanded_parts(0);
    EXPECT_EQ(expansions, 1);
    EXPECT_STREQ(first.file, "<built-in>");
    EXPECT_EQ(second.line, 1);
}

TEST(AnnotatedLocation, ColumnOverrideReplacesTheExpandedColumn)
{
    annotated_location where(nullptr, UNKNOWN_LOCATION, nullptr);
    where.forced_column = 7;
    // forced_column replaces the column that the hook would give.
    EXPECT_EQ(where.expanded_parts(0).column, 7);
}

TEST(InlineFirstVector, MovesToTheHeapAfterTheInlineItemsAndDoubles)
{
    inline_first_vector<int, 3> v = {};
    // Three items fit inline. The rest go to the heap, whose capacity doubles until 20 items sit
    // in room for 32.
    for (int i = 0; i < 3 + 17; i++)
        v.append(i);
    EXPECT_EQ(v.count, 20u);
    EXPECT_EQ(v.allocated, 32u);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(v[static_cast<unsigned>(i)], i);
    // release frees the heap storage.
    v.release();
}

TEST(LineMap, ReservedLocationsHaveNoMap)
{
    // The out-parameter starts non-null, so the test can see the call clear it.
    const file_line_map *map = reinterpret_cast<const file_line_map *>(&map);
    EXPECT_EQ(linemap_resolve_location(nullptr, UNKNOWN_LOCATION, LRK_SPELLING_LOCATION, &map),
              UNKNOWN_LOCATION);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(linemap_location_sysp(nullptr, BUILTINS_LOCATION), 0);
    EXPECT_EQ(linemap_compare_locations(nullptr, BUILTINS_LOCATION, BUILTINS_LOCATION), 0);
    // UNKNOWN_LOCATION compares as later than BUILTINS_LOCATION.
    EXPECT_GT(linemap_compare_locations(nullptr, UNKNOWN_LOCATION, BUILTINS_LOCATION), 0);
    location_parts parts = linemap_expand_location(nullptr, nullptr, BUILTINS_LOCATION);
    EXPECT_EQ(parts.file, nullptr);
    EXPECT_EQ(parts.line, 0);
}

TEST(LineMapDeathTest, UnknownResolutionModeIsAFatalAssertion)
{
    // Resolution mode 3 is not a known mode; the assertion exits with code 4 and names the
    // function.
    EXPECT_EXIT(linemap_resolve_location(nullptr, 5, 3, nullptr), testing::ExitedWithCode(4),
                "in linemap_resolve_location");
}

}  // namespace
}  // namespace orv
