/*
 * Unit tests for annotated_location: its primary and extra ranges, the cached expansion of range
 * zero, column overrides and the fix-it edit list with its merging and refusal rules. They also
 * cover inline_first_vector growth and how the line map treats reserved locations. Expansion goes
 * through client_resolve_spelling_location. It counts each call and uses the Fixits fixture's line
 * table while one is installed in test_table; otherwise it returns synthetic parts. The fixture
 * installs its table in SetUp and must clear test_table before freeing the table. Tests that set
 * the global fixit_line_reader reset it before they end.
 */
#include "locations/rich_location.h"

#include <gtest/gtest.h>

#include <new>

namespace orv {

// The library's client supplies the expansion; this one records its calls
// and expands through the test's line table when there is one.
static int expansions = 0;
// Non-null only between Fixits::SetUp and TearDown; the other tests get the synthetic expansion.
static linemap_table *test_table = nullptr;
location_parts client_resolve_spelling_location(location_t location, int aspect)
{
    // Static and shared by all tests, so a test that checks it must reset it first.
    expansions++;
    if (test_table != nullptr) {
        location_span span = linemap_location_span(test_table, location);
        // Aspect 1 expands the range's start and aspect 2 its finish; any other value expands the
        // location itself.
        if (aspect == 1)
            location = span.start;
        else if (aspect == 2)
            location = span.finish;
        const file_line_map *map;
        // Resolution also stores the ordinary map holding the spelling location, which expansion
        // then needs.
        location = linemap_resolve_location(test_table, location, LRK_SPELLING_LOCATION, &map);
        return linemap_expand_location(test_table, map, location);
    }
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
    // The second call must come from the cache, leaving the counter at one.
    location_parts first = where.expanded_parts(0);
    location_parts second = where.expanded_parts(0);
    EXPECT_EQ(expansions, 1);
    EXPECT_STREQ(first.file, "<built-in>");
    EXPECT_EQ(second.line, 1);
}

TEST(AnnotatedLocation, ColumnOverrideReplacesTheExpandedColumn)
{
    annotated_location where(nullptr, UNKNOWN_LOCATION, nullptr);
    where.forced_column = 7;
    // UNKNOWN_LOCATION has no table behind it; the override still replaces the synthetic column.
    EXPECT_EQ(where.expanded_parts(0).column, 7);
}

TEST(InlineFirstVector, MovesToTheHeapAfterTheInlineItemsAndDoubles)
{
    // Twenty appends outgrow the three inline slots; with doubling, the heap capacity ends at 32,
    // the first step that holds 20.
    inline_first_vector<int, 3> v = {};
    for (int i = 0; i < 3 + 17; i++)
        v.append(i);
    EXPECT_EQ(v.count, 20u);
    EXPECT_EQ(v.allocated, 32u);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(v[static_cast<unsigned>(i)], i);
    v.release();
}

// Two lines of one file with columns; range bits 5 so that short ranges
// pack into their locations.
struct Fixits : testing::Test {
    linemap_table table;
    location_t line1[40], line2[40];
    void SetUp() override
    {
        // Index 0 of line1 and line2 is never filled; column c is stored at index c.
        linemap_table_init(&table, BUILTINS_LOCATION);
        // With five range bits, short start-to-finish ranges are packed into the location value
        // instead of going to the ad hoc table.
        table.range_bits_default = 5;
        linemap_new_file_map(&table, LC_ENTER, 0, "f.c", 1);
        linemap_begin_line(&table, 1, 40);
        for (unsigned c = 1; c < 40; c++)
            line1[c] = linemap_column_location(&table, c);
        linemap_begin_line(&table, 2, 40);
        for (unsigned c = 1; c < 40; c++)
            line2[c] = linemap_column_location(&table, c);
        // Lets the client hook resolve this fixture's locations to real file, line and column.
        test_table = &table;
    }
    void TearDown() override
    {
        // Cleared before the table is freed so no later test expands through freed storage.
        test_table = nullptr;
        linemap_free_table(&table);
    }
    location_t range(location_t start, location_t finish)
    {
        // The start serves as both caret and start.
        return linemap_attach_range(&table, start, start, finish, nullptr);
    }
};

TEST_F(Fixits, InsertionsReplacementsAndRemovals)
{
    annotated_location where(&table, range(line1[5], line1[8]), nullptr);
    where.fixit_insert_before("(");
    where.fixit_insert_after(")");
    where.fixit_replace(line1[20], "x");
    where.fixit_remove_span(line1[30], line1[32]);
    // Range 5..8: the insert before goes at column 5 (start equals next); the insert after goes
    // just past the finish, at column 9. The replacement of column 20 ends at 21. Removing 30..32
    // leaves empty text ending at 33.
    ASSERT_EQ(where.fixit_count(), 4u);
    EXPECT_EQ(where.fixit_at(0)->start, line1[5]);
    EXPECT_EQ(where.fixit_at(0)->next, line1[5]);
    EXPECT_EQ(where.fixit_at(1)->start, line1[9]);
    EXPECT_EQ(where.fixit_at(2)->next, line1[21]);
    EXPECT_STREQ(where.fixit_at(3)->text, "");
    EXPECT_EQ(where.fixit_at(3)->next, line1[33]);
    EXPECT_FALSE(where.fixits_refused);
}

// A fatal error may leave a location's frame without destroying it: what
// the location put on the heap (its fix-its, with their merged texts, and
// its ranges past the inline ones) is its line table's, and the table's
// release frees it. The sanitizer build's leak check judges.
TEST_F(Fixits, TableReleaseFreesAnAbandonedLocationsStorage)
{
    alignas(annotated_location) unsigned char frame[sizeof(annotated_location)];
    // Placement new with no destructor call simulates the abandoned frame; TearDown's
    // linemap_free_table must release the heap parts.
    annotated_location *abandoned = new (frame) annotated_location(&table, line1[5], nullptr);
    abandoned->fixit_insert_before("a");
    abandoned->fixit_insert_before("b");
    abandoned->fixit_replace(line1[20], "c");
    for (unsigned c = 1; c < 30; c++)
        abandoned->append_range(line2[c], 0, nullptr);
    // The two insertions at column 5 merge into one edit, and the replacement at column 20 adds a
    // second.
    EXPECT_EQ(abandoned->fixit_count(), 2u);
    // The primary range plus 29 appended ranges, more than fit inline.
    EXPECT_EQ(abandoned->range_count(), 30u);
}

TEST_F(Fixits, AdjacentEditsMerge)
{
    annotated_location where(&table, line1[5], nullptr);
    where.fixit_insert_before("a");
    where.fixit_insert_before("b");
    where.fixit_replace(line1[5], "c");
    // "a" and "b" insert at column 5 and the replacement of column 5 follows them directly, so all
    // three merge. The length is that of the merged text, and next moves to column 6.
    ASSERT_EQ(where.fixit_count(), 1u);
    EXPECT_STREQ(where.fixit_at(0)->text, "abc");
    EXPECT_EQ(where.fixit_at(0)->length, 3u);
    EXPECT_EQ(where.fixit_at(0)->next, line1[6]);
}

TEST_F(Fixits, NewlinesOnlyEndWholeLineInsertions)
{
    annotated_location accepted(&table, line2[1], nullptr);
    accepted.fixit_insert_before("#include <x>\n");
    EXPECT_EQ(accepted.fixit_count(), 1u);
    EXPECT_TRUE(accepted.fixit_at(0)->ends_in_newline());

    struct {
        location_t start, finish;
        const char *text;
        bool insertion;
    } refused[] = {
        {line2[2], line2[2], "x;\n", true},  // not at column 1
        {line2[1], line2[1], "a\nb", true},  // newline inside
        {line2[1], line2[3], "a\n", false},  // a replacement
        {line1[3], line2[3], "x", false},    // spans lines
    };
    for (const auto &r : refused) {
        // A fresh location per case, because a refusal stays on the location.
        annotated_location where(&table, line2[1], nullptr);
        if (r.insertion)
            where.fixit_insert_before(r.start, r.text);
        else
            where.fixit_replace_span(r.start, r.finish, r.text);
        EXPECT_EQ(where.fixit_count(), 0u) << r.text;
        EXPECT_TRUE(where.fixits_refused) << r.text;
    }
}

TEST_F(Fixits, OneImpossibleEditDropsAllAndRefusesTheRest)
{
    annotated_location where(&table, line1[5], nullptr);
    where.fixit_insert_before("ok");
    where.fixit_insert_before(LINE_MAP_MAX_LOCATION_WITH_COLS + 1, "x");
    EXPECT_EQ(where.fixit_count(), 0u);
    // The earlier "ok" edit is discarded too, not just the bad one.
    EXPECT_EQ(where.last_fixit(), nullptr);
    where.fixit_insert_before(line1[7], "late");
    EXPECT_EQ(where.fixit_count(), 0u);
}

// Edits whose texts would have no well-defined place are refused: every
// fix-it of the location is dropped.
TEST_F(Fixits, OverlappingEditsAreRefused)
{
    struct edit {
        int start, next;  // columns of line 1
        const char *text;
    };
    struct {
        const char *name;
        edit first, second;
        bool accepted;
        edit third = {0, 0, nullptr};  // none without a text
    } cases[] = {
        {"insertion inside a replacement", {3, 7, "X"}, {4, 4, "Y"}, false},
        {"replacement around an insertion", {4, 4, "Y"}, {3, 7, "X"}, false},
        {"overlapping replacements", {3, 7, "X"}, {5, 9, "Z"}, false},
        {"insertion where a replacement starts", {3, 7, "X"}, {3, 3, "Y"}, false},
        {"insertion before a later replacement", {3, 3, "Y"}, {3, 7, "X"}, true},
        {"insertion where a replacement ends", {3, 7, "X"}, {7, 7, "Y"}, true},
        {"replacement ending where another starts", {5, 9, "Z"}, {3, 5, "X"}, true},
        {"two insertions at one place", {4, 4, "Y"}, {4, 4, "W"}, true},
        // The third edit merges with the second, which then covers column 3.
        {"merged replacements around an insertion", {3, 3, "Y"}, {1, 3, "X"}, false, {3, 4, "Z"}},
        {"merged insertion after a replacement", {3, 3, "Y"}, {1, 3, "X"}, true, {3, 3, "Z"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        annotated_location where(&table, line1[1], nullptr);
        where.try_add_fixit(line1[c.first.start], line1[c.first.next], c.first.text);
        where.try_add_fixit(line1[c.second.start], line1[c.second.next], c.second.text);
        // In the merged cases the second edit replaces columns 1..3 (next 3). A third edit
        // starting at 3 joins it. Replacing up to 4 puts the insertion at 3 strictly inside the
        // merged 1..4 span. An insertion at 3 only extends the text, so next stays 3.
        if (c.third.text != nullptr)
            where.try_add_fixit(line1[c.third.start], line1[c.third.next], c.third.text);
        EXPECT_EQ(where.fixits_refused, !c.accepted);
        // Acceptance means some edit survives; refusal means the list was emptied.
        EXPECT_EQ(where.fixit_count() != 0, c.accepted);
    }
}

// Line 1 holds two-byte and three-byte characters.
static const char *multibyte_line(const char *, int line, int *length)
{
    // Byte columns: 1 is a single byte, 2–3 form one character, 4 a single byte, 5–7 one
    // character, 8 a single byte, so column 9 is just past the line.
    static const char text[] = "a\xc3\xa9"
                               "b\xe4\xb8\x80"
                               "c";
    *length = sizeof text - 1;
    return line == 1 ? text : nullptr;
}

TEST_F(Fixits, EditsInsideACharacterOrPastTheLineAreRefused)
{
    // A global hook, reset after the loop so later tests do not read this text.
    fixit_line_reader = multibyte_line;
    struct {
        int start, next;
        bool accepted;
    } cases[] = {
        {2, 2, true},  {3, 3, false}, {2, 4, true}, {2, 3, false},  {5, 5, true},    {6, 6, false},
        {7, 7, false}, {5, 8, true},  {9, 9, true}, {8, 10, false}, {10, 10, false},
    };
    // Edits are accepted when both ends fall on character boundaries within columns 1..9. Columns
    // 3, 6 and 7 split a character; 10 lies past the line.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.next);
        annotated_location where(&table, line1[1], nullptr);
        where.try_add_fixit(line1[c.start], line1[c.next], "x");
        EXPECT_EQ(where.fixit_count() == 1, c.accepted);
    }
    fixit_line_reader = nullptr;
}

TEST_F(Fixits, TouchesLine)
{
    annotated_location where(&table, line1[5], nullptr);
    where.fixit_replace(line2[4], "y");
    const fixit_edit *edit = where.fixit_at(0);
    const char *file = table.file_maps[0].file;
    EXPECT_TRUE(edit->touches_line(file, 2));
    EXPECT_FALSE(edit->touches_line(file, 1));
    EXPECT_FALSE(edit->touches_line("other.c", 2));
}

TEST(AnnotatedLocation, ReplacingRangeZeroForgetsTheCachedExpansion)
{
    // No table, so the synthetic expansion reports the raw location 5 as the line.
    annotated_location where(nullptr, 5, nullptr);
    EXPECT_EQ(where.expanded_parts(0).line, 5);
    where.replace_range(0, 9, 1);
    EXPECT_EQ(where.expanded_parts(0).line, 9);
    EXPECT_EQ(where.range_at(0)->display_mode, 1);
    where.replace_range(1, 11, 2);  // at the count: appended
    EXPECT_EQ(where.range_count(), 2u);
    where.set_column_override(3);
    EXPECT_EQ(where.expanded_parts(0).column, 3);
}

TEST(LineMap, ReservedLocationsHaveNoMap)
{
    // Primed with a non-null dummy so the check below proves resolution writes nullptr for a
    // reserved location.
    const file_line_map *map = reinterpret_cast<const file_line_map *>(&map);
    EXPECT_EQ(linemap_resolve_location(nullptr, UNKNOWN_LOCATION, LRK_SPELLING_LOCATION, &map),
              UNKNOWN_LOCATION);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(linemap_location_sysp(nullptr, BUILTINS_LOCATION), 0);
    EXPECT_EQ(linemap_compare_locations(nullptr, BUILTINS_LOCATION, BUILTINS_LOCATION), 0);
    // UNKNOWN_LOCATION compares greater than BUILTINS_LOCATION.
    EXPECT_GT(linemap_compare_locations(nullptr, UNKNOWN_LOCATION, BUILTINS_LOCATION), 0);
    location_parts parts = linemap_expand_location(nullptr, nullptr, BUILTINS_LOCATION);
    EXPECT_EQ(parts.file, nullptr);
    EXPECT_EQ(parts.line, 0);
}

TEST(LineMapDeathTest, UnknownResolutionModeIsAFatalAssertion)
{
    // Mode 3 is outside the accepted resolution kinds; the assertion ends the process with code 4
    // and a message naming the function.
    EXPECT_EXIT(linemap_resolve_location(nullptr, 5, 3, nullptr), testing::ExitedWithCode(4),
                "in linemap_resolve_location");
}

}  // namespace
}  // namespace orv
