#include "locations/line_map.h"
#include "stream_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orv {
namespace {

struct LineMap : testing::Test {
    linemap_table table;
    void SetUp() override { linemap_table_init(&table, BUILTINS_LOCATION); }
    void TearDown() override { linemap_free_table(&table); }

    location_parts expand(location_t location)
    {
        const file_line_map *map;
        location = linemap_resolve_location(&table, location, LRK_SPELLING_LOCATION, &map);
        return linemap_expand_location(&table, map, location);
    }
    struct token_pair {
        location_t spelling, definition;
    };
    // A macro map with token I recorded at PAIRS[I].
    expansion_line_map *map_of(const token_pair *pairs, unsigned count)
    {
        expansion_line_map *map = linemap_new_expansion_map(&table, nullptr, 1, count);
        for (unsigned i = 0; i < count; i++)
            linemap_set_macro_token(&table, map, i, pairs[i].spelling, pairs[i].definition);
        return map;
    }
    // Every token of MAP reads back its pair.
    void expect_pairs(const expansion_line_map *map, const token_pair *pairs, unsigned count)
    {
        for (unsigned i = 0; i < count; i++) {
            location_t spelling, definition;
            linemap_macro_token_locations(&table, map, i, &spelling, &definition);
            EXPECT_EQ(spelling, pairs[i].spelling) << i;
            EXPECT_EQ(definition, pairs[i].definition) << i;
        }
    }
    location_t at(int line, unsigned column, unsigned hint = 80)
    {
        linemap_begin_line(&table, line, hint);
        return linemap_column_location(&table, column);
    }
    const file_line_map *last_map() { return &table.file_maps[table.file_maps_used - 1]; }
};

#define EXPECT_PARTS(location, f, l, c)                                                            \
    do {                                                                                           \
        location_parts p_ = expand(location);                                                      \
        EXPECT_STREQ(p_.file, f);                                                                  \
        EXPECT_EQ(p_.line, l);                                                                     \
        EXPECT_EQ(p_.column, c);                                                                   \
    } while (0)

TEST_F(LineMap, DecodesLocationsAcrossIncludeBoundaries)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "main.c", 1);
    location_t a = at(1, 5);
    location_t b = at(3, 12);
    linemap_new_file_map(&table, LC_ENTER, 1, "sys.h", 1);
    location_t c = at(1, 2);
    location_t d = at(40, 7);
    EXPECT_EQ(table.include_depth, 2);
    linemap_new_file_map(&table, LC_LEAVE, 0, nullptr, 0);
    EXPECT_EQ(table.include_depth, 1);
    EXPECT_STREQ(last_map()->file, "main.c");
    // The map returned to starts at the line where the include was entered.
    EXPECT_EQ(last_map()->first_line, 3);
    location_t e = at(4, 1);

    EXPECT_PARTS(a, "main.c", 1, 5);
    EXPECT_PARTS(b, "main.c", 3, 12);
    EXPECT_PARTS(c, "sys.h", 1, 2);
    EXPECT_PARTS(d, "sys.h", 40, 7);
    EXPECT_PARTS(e, "main.c", 4, 1);
    EXPECT_EQ(linemap_location_sysp(&table, d), 1);
    EXPECT_EQ(linemap_location_sysp(&table, e), 0);
    EXPECT_GT(linemap_compare_locations(&table, b, c), 0);
    EXPECT_LT(linemap_compare_locations(&table, e, a), 0);

    // The header was included from line 3 of the main file.
    const file_line_map *header = linemap_find_file_map(&table, d);
    ASSERT_TRUE(linemap_has_includer(header));
    const file_line_map *includer = linemap_includer_map(&table, header);
    EXPECT_STREQ(includer->file, "main.c");
    EXPECT_EQ(expand(header->included_from).line, 3);

    location_t last;
    ASSERT_TRUE(linemap_file_last_location(&table, "SYS.H", &last));
    EXPECT_PARTS(last, "sys.h", 40, 7);
    EXPECT_FALSE(linemap_file_last_location(&table, "other.h", &last));
    // Leaving the main file gives no map.
    EXPECT_EQ(linemap_new_file_map(&table, LC_LEAVE, 0, nullptr, 0), nullptr);
}

TEST_F(LineMap, EmptyFileNames)
{
    EXPECT_STREQ(linemap_new_file_map(&table, LC_ENTER, 0, "", 1)->file, "<stdin>");
    const file_line_map *verbatim = linemap_new_file_map(&table, LC_RENAME_VERBATIM, 0, "", 1);
    EXPECT_STREQ(verbatim->file, "");
    EXPECT_EQ(verbatim->reason, LC_RENAME_VERBATIM);
}

TEST_F(LineMap, DirectiveFileNamesComeFromNearbyMapsOrTheTable)
{
    const char *main_name = "main.c";
    const char *header_name = "h.h";
    EXPECT_STREQ(linemap_file_name(&table, "first.c", 7), "first.c");
    linemap_new_file_map(&table, LC_ENTER, 0, main_name, 1);
    linemap_new_file_map(&table, LC_ENTER, 0, header_name, 1);
    // The current map's name and its includer's.
    EXPECT_EQ(linemap_file_name(&table, "h.h", 3), header_name);
    EXPECT_EQ(linemap_file_name(&table, "main.c", 6), main_name);
    // Anything else is a copy, made from text that need not end there.
    const char *copy = linemap_file_name(&table, "x.cpp", 3);
    EXPECT_STREQ(copy, "x.c");
    linemap_new_file_map(&table, LC_RENAME, 0, copy, 1);
    EXPECT_EQ(linemap_file_name(&table, "x.c", 3), copy);
    // The name of the map before the current one.
    EXPECT_EQ(linemap_file_name(&table, "h.h", 3), header_name);
    for (const char *other : {"h", "h.hh", "x.", "x.cc"})
        EXPECT_STREQ(linemap_file_name(&table, other, std::strlen(other)), other);

    // Copies stay where they are as the store grows.
    std::vector<std::string> names;
    std::vector<const char *> kept;
    for (int i = 0; i < 20000; i++) {
        names.push_back("gen/src_" + std::to_string(i) + ".c");
        kept.push_back(linemap_file_name(&table, names.back().data(), names.back().size()));
        linemap_new_file_map(&table, LC_RENAME, 0, kept.back(), 1);
    }
    for (int i = 0; i < 20000; i++)
        ASSERT_STREQ(kept[i], names[i].c_str()) << i;
}

TEST_F(LineMap, ColumnBitsFollowTheHint)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    linemap_begin_line(&table, 1, 100);
    EXPECT_EQ(last_map()->column_and_range_bits, 7);
    linemap_begin_line(&table, 2, 128);
    EXPECT_EQ(last_map()->column_and_range_bits, 8);
    linemap_begin_line(&table, 3, 5000);  // too wide: no columns
    EXPECT_EQ(last_map()->column_and_range_bits, 0);
    EXPECT_PARTS(linemap_column_location(&table, 4500), "a.c", 3, 0);
}

TEST_F(LineMap, WhenLinesStartANewMap)
{
    table.range_bits_default = 5;
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    linemap_begin_line(&table, 20, 100);
    ASSERT_EQ(last_map()->column_and_range_bits, 12);
    unsigned maps = table.file_maps_used;
    linemap_begin_line(&table, 31, 100);  // 11 x 12 is not above 1000
    EXPECT_EQ(table.file_maps_used, maps);
    linemap_begin_line(&table, 131, 100);  // 100 x 12 is
    EXPECT_EQ(table.file_maps_used, maps + 1);
    EXPECT_EQ(last_map()->first_line, 131);
    linemap_begin_line(&table, 132, 100);
    linemap_begin_line(&table, 130, 100);  // going back
    EXPECT_EQ(table.file_maps_used, maps + 2);
    EXPECT_EQ(last_map()->first_line, 130);
    EXPECT_PARTS(linemap_column_location(&table, 9), "a.c", 130, 9);
}

TEST_F(LineMap, HighLocationsLoseRangesThenColumns)
{
    table.range_bits_default = 5;
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    linemap_begin_line(&table, 1, 100);
    EXPECT_EQ(last_map()->range_bits, 5);

    // As if most of the location space had been used.
    table.top_location = LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES + 0x10;
    linemap_new_file_map(&table, LC_ENTER, 0, "b.h", 1);
    linemap_begin_line(&table, 1, 100);
    EXPECT_EQ(last_map()->range_bits, 0);
    EXPECT_EQ(last_map()->column_and_range_bits, 7);
    EXPECT_PARTS(linemap_column_location(&table, 9), "b.h", 1, 9);

    table.top_location = LINE_MAP_MAX_LOCATION_WITH_COLS + 0x10;
    linemap_new_file_map(&table, LC_ENTER, 0, "c.h", 1);
    location_t line = linemap_begin_line(&table, 1, 100);
    EXPECT_EQ(last_map()->column_and_range_bits, 0);
    EXPECT_EQ(linemap_column_location(&table, 9), line);
    EXPECT_PARTS(linemap_begin_line(&table, 2, 100), "c.h", 2, 0);
}

TEST_F(LineMap, ExhaustedFileLocationsGiveTheUnknownLocation)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    linemap_begin_line(&table, 1, 80);
    table.top_location = LINE_MAP_MAX_LOCATION + 1;
    for (int line = 2; line < 5; line++) {
        EXPECT_EQ(linemap_begin_line(&table, line, 80), 0u);
        EXPECT_EQ(table.top_location, LINE_MAP_MAX_LOCATION);
        EXPECT_EQ(table.top_line_location, LINE_MAP_MAX_LOCATION);
    }
    // A file entered now cannot start below the maps before it.
    const file_line_map *late = linemap_new_file_map(&table, LC_ENTER, 0, "b.h", 1);
    EXPECT_GE(late->start_location, table.file_maps[0].start_location);
    EXPECT_EQ(linemap_begin_line(&table, 2, 80), 0u);
}

TEST_F(LineMap, PacksShortRangesAndStoresLongOnesAside)
{
    table.range_bits_default = 5;
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    location_t start = at(1, 10, 100);
    location_t finish = linemap_column_location(&table, 13);
    location_t far = linemap_column_location(&table, 50);

    location_t packed = linemap_attach_range(&table, start, start, finish, nullptr);
    EXPECT_FALSE(is_adhoc_location(packed));
    EXPECT_EQ(table.optimized_ranges, 1u);
    location_span span = linemap_location_span(&table, packed);
    EXPECT_EQ(span.start, start);
    EXPECT_EQ(span.finish, finish);
    EXPECT_EQ(linemap_strip_range(&table, packed), start);
    EXPECT_FALSE(linemap_has_no_packed_range(&table, packed));
    EXPECT_PARTS(packed, "a.c", 1, 10);

    location_t wide = linemap_attach_range(&table, start, start, far, nullptr);
    EXPECT_TRUE(is_adhoc_location(wide));
    EXPECT_EQ(table.unoptimized_ranges, 1u);
    EXPECT_EQ(linemap_location_span(&table, wide).finish, far);
    EXPECT_EQ(linemap_attach_range(&table, start, start, far, nullptr), wide);
    EXPECT_EQ(linemap_attach_range(&table, start, start, start, nullptr), start);
}

TEST_F(LineMap, AdhocLocationsSurviveTheGrowthOfTheirTable)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    location_t base = at(1, 1);
    static int data[300];
    location_t made[300];
    for (int i = 0; i < 300; i++)
        made[i] = linemap_attach_range(&table, base, base, base + i, &data[i]);
    EXPECT_GE(table.adhoc_allocated, 300u);
    for (int i = 0; i < 300; i++) {
        ASSERT_TRUE(is_adhoc_location(made[i]));
        EXPECT_EQ(linemap_adhoc_locus(&table, made[i]), base);
        EXPECT_EQ(linemap_adhoc_data(&table, made[i]), &data[i]);
        EXPECT_EQ(linemap_location_span(&table, made[i]).finish, base + i);
        EXPECT_EQ(linemap_attach_range(&table, base, base, base + i, &data[i]), made[i]);
        const file_line_map *map = linemap_find_file_map(&table, made[i]);
        EXPECT_EQ(linemap_expand_location(&table, map, made[i]).data, &data[i]);
    }
    EXPECT_EQ(table.adhoc_used, 300u);
    linemap_rehash_adhoc_table(&table);
    EXPECT_EQ(linemap_attach_range(&table, base, base, base + 7, &data[7]), made[7]);
}

// Each (locus, start, finish, data) has one entry, whether it comes again
// in rising order, after a lower one or after the table was rebuilt.
TEST_F(LineMap, AdhocEntriesAreSharedInAnyOrder)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    std::vector<location_t> loci;
    for (unsigned column = 1; column < 40; column += 3)
        loci.push_back(at(1, column));
    location_t highest = at(1, 60);
    location_t end = at(2, 1), other_end = at(2, 5);
    std::vector<location_t> made;
    for (location_t locus : loci)
        made.push_back(linemap_attach_range(&table, locus, locus, end, nullptr));
    auto entries_used = [&] {
        return table.adhoc_used + table.token_ranges_used + table.late_token_ranges_used;
    };
    unsigned entries = entries_used();
    auto all_again = [&] {
        for (size_t i = 0; i < loci.size(); i++)
            EXPECT_EQ(linemap_attach_range(&table, loci[i], loci[i], end, nullptr), made[i]);
        EXPECT_EQ(entries_used(), entries);
    };
    all_again();
    // A new entry below the highest locus, then a new highest one.
    location_t lower = linemap_attach_range(&table, loci[3], loci[3], other_end, nullptr);
    EXPECT_NE(lower, made[3]);
    EXPECT_EQ(linemap_location_span(&table, lower).finish, other_end);
    loci.push_back(highest);
    made.push_back(linemap_attach_range(&table, highest, highest, end, nullptr));
    entries += 2;
    all_again();
    EXPECT_EQ(linemap_attach_range(&table, loci[3], loci[3], other_end, nullptr), lower);
    linemap_rehash_adhoc_table(&table);
    all_again();
    EXPECT_EQ(linemap_attach_range(&table, loci[3], loci[3], other_end, nullptr), lower);
}

// A token's range (from its locus, without data) takes no full entry unless
// it is longer than a token range holds, or lies below an earlier locus and
// not above every late range's; either way it reads back and is found
// again.
TEST_F(LineMap, TokenRangesReadBackAsEntries)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    location_t first = at(1, 2), second = at(2, 4), third = at(3, 1);
    static int data;
    struct {
        location_t locus, finish;
        void *data;
        bool full;
    } cases[] = {
        {first, first + 5, nullptr, false},
        {second, second + 0x10000, nullptr, true},  // too long
        {third, third + 3, &data, true},            // with data
        {third + 1, third + 9, nullptr, false},
        {first, first + 7, nullptr, false},  // below the highest locus: late
        {first + 1, first + 2, nullptr, false},
        {first, first + 3, nullptr, true},  // not above the last late one
    };
    std::vector<location_t> made;
    for (const auto &c : cases) {
        unsigned full_before = table.adhoc_used;
        location_t location = linemap_attach_range(&table, c.locus, c.locus, c.finish, c.data);
        ASSERT_TRUE(is_adhoc_location(location));
        EXPECT_EQ(table.adhoc_used - full_before, c.full ? 1u : 0u);
        made.push_back(location);
    }
    for (size_t i = 0; i < made.size(); i++) {
        EXPECT_EQ(linemap_adhoc_locus(&table, made[i]), cases[i].locus);
        EXPECT_EQ(linemap_adhoc_data(&table, made[i]), cases[i].data);
        location_span span = linemap_location_span(&table, made[i]);
        EXPECT_EQ(span.start, cases[i].locus);
        EXPECT_EQ(span.finish, cases[i].finish);
        EXPECT_EQ(linemap_strip_range(&table, made[i]), cases[i].locus);
        EXPECT_EQ(linemap_attach_range(&table, cases[i].locus, cases[i].locus, cases[i].finish,
                                       cases[i].data),
                  made[i]);
    }
    EXPECT_EQ(table.adhoc_used + table.token_ranges_used + table.late_token_ranges_used, 7u);
    EXPECT_EQ(table.late_token_ranges_used, 2u);
    linemap_rehash_adhoc_table(&table);
    for (size_t i = 0; i < made.size(); i++)
        EXPECT_EQ(linemap_attach_range(&table, cases[i].locus, cases[i].locus, cases[i].finish,
                                       cases[i].data),
                  made[i]);
}

// A token range by its locus and finish.
struct token_range {
    location_t locus, finish;
};

// Attaches each of RANGES; returns the locations made.
std::vector<location_t> attach_ranges(linemap_table *table, const std::vector<token_range> &ranges)
{
    std::vector<location_t> made;
    for (const token_range &r : ranges)
        made.push_back(linemap_attach_range(table, r.locus, r.locus, r.finish, nullptr));
    return made;
}

// Each of MADE reads back as its range of RANGES and is found again by it.
void expect_ranges_read_back(linemap_table *table, const std::vector<token_range> &ranges,
                             const std::vector<location_t> &made)
{
    for (size_t i = 0; i < ranges.size(); i++) {
        location_span span = linemap_location_span(table, made[i]);
        EXPECT_EQ(span.start, ranges[i].locus) << i;
        EXPECT_EQ(span.finish, ranges[i].finish) << i;
        EXPECT_EQ(linemap_attach_range(table, ranges[i].locus, ranges[i].locus, ranges[i].finish,
                                       nullptr),
                  made[i])
            << i;
    }
}

// Token ranges and late ranges past their first, small arrays (which then
// grow at once to the size the allocator maps) all read back and are found
// again.
TEST_F(LineMap, TokenRangesReadBackPastTheFirstArrays)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    std::vector<token_range> ranges;
    for (int line = 1; line <= 5000; line++) {
        location_t locus = at(line, 2, 200);
        ranges.push_back({locus, locus + 1 + line % 5});
    }
    // Below the highest locus, with other ends: late ranges.
    for (size_t i = 0; i < 1500; i++)
        ranges.push_back({ranges[i].locus, ranges[i].locus + 7});
    std::vector<location_t> made = attach_ranges(&table, ranges);
    EXPECT_EQ(table.token_ranges_used, 5000u);
    EXPECT_EQ(table.late_token_ranges_used, 1500u);
    EXPECT_EQ(table.adhoc_used, 0u);
    expect_ranges_read_back(&table, ranges, made);
}

// Token ranges in blocks: ranges close to their block's first, ranges far
// from it or too long for the compact form, across several blocks, all
// read back, are found again by their locus, and take no full entry.
TEST_F(LineMap, TokenRangesNearAndFarReadBack)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    std::vector<token_range> ranges;
    for (int i = 1, line = 1; i <= 120; i++) {
        location_t locus = at(line, 2, 200);
        // Every seventh range is too long for a byte; after every eleventh
        // the lines jump far ahead.
        location_t length = i % 7 == 0 ? 300 : 1 + i % 5;
        ranges.push_back({locus, locus + length});
        line += i % 11 == 0 ? 1000 : 1;
    }
    std::vector<location_t> made = attach_ranges(&table, ranges);
    EXPECT_EQ(table.adhoc_used, 0u);
    EXPECT_EQ(table.token_ranges_used, ranges.size());
    EXPECT_GT(table.token_ranges_far_used, 0u);
    EXPECT_LT(table.token_ranges_far_used, ranges.size() / 2);
    for (size_t i = 0; i < ranges.size(); i++)
        EXPECT_EQ(linemap_adhoc_locus(&table, made[i]), ranges[i].locus) << i;
    expect_ranges_read_back(&table, ranges, made);
    EXPECT_EQ(table.adhoc_used, 0u);
    // Below the highest locus, a locus between two ranges or another finish
    // is another range: a late one, then a full entry below it.
    EXPECT_EQ(table.token_ranges_used, ranges.size());
    location_t late = linemap_attach_range(&table, ranges[41].locus, ranges[41].locus,
                                           ranges[41].finish + 1, nullptr);
    location_t full = linemap_attach_range(&table, ranges[40].locus + 1, ranges[40].locus + 1,
                                           ranges[40].finish, nullptr);
    EXPECT_EQ(table.late_token_ranges_used, 1u);
    EXPECT_EQ(table.adhoc_used, 1u);
    EXPECT_EQ(linemap_location_span(&table, late).finish, ranges[41].finish + 1);
    EXPECT_EQ(linemap_location_span(&table, full).start, ranges[40].locus + 1);
    linemap_rehash_adhoc_table(&table);
    EXPECT_EQ(table.adhoc_top_locus, ranges.back().locus);
}

TEST_F(LineMap, MacroMapsResolveInEveryMode)
{
    static const char *macro_name = "SQUARE";
    const ident_node *macro = reinterpret_cast<const ident_node *>(&macro_name);
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t definition = at(1, 20);
    location_t argument = at(5, 9);
    location_t use = linemap_column_location(&table, 2);

    expansion_line_map *map = linemap_new_expansion_map(&table, macro, use, 3);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->start_location, 0x80000000u - 3);
    location_t t0 = linemap_set_macro_token(&table, map, 0, definition, definition);
    location_t t1 = linemap_set_macro_token(&table, map, 1, argument, definition + 1);
    location_t t2 = linemap_set_macro_token(&table, map, 2, definition + 2, definition + 2);
    EXPECT_TRUE(linemap_is_macro_location(&table, t1));
    EXPECT_STREQ(linemap_expansion_macro_name(&table, map), "SQUARE");

    const file_line_map *file;
    EXPECT_EQ(linemap_resolve_location(&table, t1, LRK_MACRO_EXPANSION_POINT, &file), use);
    EXPECT_STREQ(file->file, "m.c");
    EXPECT_EQ(linemap_resolve_location(&table, t1, LRK_SPELLING_LOCATION, nullptr), argument);
    EXPECT_EQ(linemap_resolve_location(&table, t1, LRK_MACRO_DEFINITION_LOCATION, nullptr),
              definition + 1);
    EXPECT_EQ(linemap_expansion_line(&table, t2), 5);
    EXPECT_STREQ(linemap_expansion_file(&table, t2), "m.c");
    EXPECT_TRUE(linemap_token_from_definition(&table, t0));
    EXPECT_FALSE(linemap_token_from_definition(&table, t1));
    // Tokens of one expansion are ordered by their index.
    EXPECT_EQ(linemap_compare_locations(&table, t0, t2), 2);
    EXPECT_EQ(linemap_compare_locations(&table, t2, t1), -1);
    // Against a file location, the expansion point counts.
    EXPECT_GT(linemap_compare_locations(&table, definition, t0), 0);
    EXPECT_LT(linemap_compare_locations(&table, argument, t0), 0);

    // A nested expansion: its tokens compare through the outer map.
    expansion_line_map *inner = linemap_new_expansion_map(&table, macro, t1, 2);
    location_t i0 = linemap_set_macro_token(&table, inner, 0, t0, definition);
    EXPECT_EQ(linemap_find_map(&table, i0), inner);
    EXPECT_EQ(linemap_find_map(&table, t2), &table.macro_maps[0]);
    EXPECT_EQ(linemap_resolve_location(&table, i0, LRK_SPELLING_LOCATION, nullptr), definition);
    EXPECT_EQ(linemap_compare_locations(&table, t0, i0), 1);
}

TEST_F(LineMap, TrimmedMacroMapKeepsItsLocations)
{
    const ident_node *macro = nullptr;
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t spelling = at(2, 3);
    expansion_line_map *map = linemap_new_expansion_map(&table, macro, spelling, 5);
    location_t t0 = linemap_set_macro_token(&table, map, 0, spelling, spelling);
    location_t t1 = linemap_set_macro_token(&table, map, 1, spelling + 1, spelling);
    linemap_trim_expansion_map(&table, map, 2);
    EXPECT_EQ(linemap_macro_map_token_count(&table, map), 2u);
    EXPECT_EQ(map->start_location, 0x80000000u - 5);
    EXPECT_EQ(linemap_resolve_location(&table, t0, LRK_SPELLING_LOCATION, nullptr), spelling);
    EXPECT_EQ(linemap_resolve_location(&table, t1, LRK_SPELLING_LOCATION, nullptr), spelling + 1);
    // The next expansion still takes the locations below the first one.
    expansion_line_map *next = linemap_new_expansion_map(&table, macro, spelling, 1);
    EXPECT_EQ(next->start_location, 0x80000000u - 6);
    EXPECT_EQ(linemap_find_map(&table, t1), &table.macro_maps[0]);
}

// Trimming stores a map's tokens by runs when that is smaller; every
// token reads back the pair it was given, and the statistics stay those
// of one pair per token.
TEST_F(LineMap, TrimmedMacroMapStoresRunsExactly)
{
    const ident_node *macro = nullptr;
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t a = at(2, 3), b = at(4, 5);
    const token_pair pairs[] = {
        {a, a},          {b, b},          {0x7FFFFF00, a}, {0x7FFFFF01, a}, {0x7FFFFF02, a},
        {0x7FFFFF03, a}, {0x7FFFFF04, a}, {0, 0},          {0, 0},          {0, 0},
        {0, 0},          {b + 1, a},      {b + 1, a},      {b + 1, a},      {a + 1, a + 1},
        {a + 2, a + 2},  {b, b},          {b + 2, b},      {b + 3, b},      {b + 4, b},
    };
    unsigned count = sizeof pairs / sizeof pairs[0];
    expansion_line_map *map = map_of(pairs, count);
    long before[LINEMAP_STATS_WORDS];
    linemap_gather_stats(&table, before);
    linemap_trim_expansion_map(&table, map, count);
    EXPECT_EQ(linemap_macro_map_token_count(&table, map), count);
    EXPECT_EQ(linemap_macro_map_form(&table, map), 9u);
    expect_pairs(map, pairs, count);
    EXPECT_EQ(
        linemap_resolve_location(&table, map->start_location + 17, LRK_SPELLING_LOCATION, nullptr),
        b + 2);
    long after[LINEMAP_STATS_WORDS];
    linemap_gather_stats(&table, after);
    EXPECT_EQ(after[10], before[10]);
    EXPECT_EQ(after[9], long(8 * count));
    // The words the runs no longer need go to the next map.
    uint32_t kept_end = map->words + 3 * 9;
    EXPECT_EQ(linemap_new_expansion_map(&table, macro, a, 1)->words, kept_end);
}

// A map of a replacement list's own tokens (each its own definition) with
// arguments among them stores one word per token and two per segment of
// tokens that share a definition; every token reads back its pair.
TEST_F(LineMap, TrimmedMacroMapStoresSpellingsExactly)
{
    const ident_node *macro = nullptr;
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t a = at(2, 3), b = at(4, 5), x = at(6, 1), y = at(7, 1);
    token_pair pairs[] = {
        {a, a},     {a + 7, a + 7},   {a + 9, a + 9},   {b, x},
        {b + 4, x}, {b + 8, x},       {a + 12, a + 12}, {0, 0},
        {b + 2, y}, {a + 20, a + 20}, {a + 3, a + 3},   {a + 30, a + 30},
    };
    unsigned count = sizeof pairs / sizeof pairs[0];
    expansion_line_map *map = map_of(pairs, count);
    linemap_trim_expansion_map(&table, map, count);
    EXPECT_EQ(linemap_macro_map_form(&table, map), 5u | MACRO_BY_SPELLINGS);
    EXPECT_EQ(linemap_macro_map_words(&table, map), count + 2 * 5);
    expect_pairs(map, pairs, count);
    EXPECT_EQ(
        linemap_resolve_location(&table, map->start_location + 4, LRK_SPELLING_LOCATION, nullptr),
        b + 4);
    // The words no longer needed go to the next map.
    uint32_t kept_end = map->words + count + 2 * 5;
    EXPECT_EQ(linemap_new_expansion_map(&table, macro, a, 1)->words, kept_end);

    // A definition location of 0 where the spelling is not 0 cannot be
    // told from a token's own: such a map keeps its pairs.
    pairs[4].definition = 0;
    expansion_line_map *plain = map_of(pairs, count);
    linemap_trim_expansion_map(&table, plain, count);
    EXPECT_EQ(linemap_macro_map_form(&table, plain), 0u);
    expect_pairs(plain, pairs, count);
}

// A map of a replacement list's own tokens close together (plain and
// token-range locations alike) keeps its macro, two bases and a byte per
// token, and gives its record back; tokens too far apart, too few, or
// with an argument among them keep another form. Every token reads back
// its pair.
TEST_F(LineMap, TrimmedMacroMapOfOwnTokensStoresOffsets)
{
    static const char *macro_name = "M";
    const ident_node *macro = reinterpret_cast<const ident_node *>(&macro_name);
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t a = at(2, 3), r = ADHOC_LOCATION_BIT | ADHOC_TOKEN_RANGE_BIT | 40;
    auto own = [](std::initializer_list<location_t> locations) {
        std::vector<token_pair> pairs;
        for (location_t location : locations)
            pairs.push_back({location, location});
        return pairs;
    };
    struct {
        std::vector<token_pair> pairs;
        bool offsets;
    } cases[] = {
        {own({a, r, a + 9, a + 11, a + 12}), true},
        {own({a + 127, r + 1, a, r, a + 127, r + 127}), true},
        {own({a, a + 1, a + 128}), false},
        {own({r, r + 200, a}), false},
        {own({a, a + 1}), false},
        {{{a, a}, {a + 4, a + 1}, {a + 2, a + 2}}, false},
    };
    auto trimmed = [&](const std::vector<token_pair> &pairs) {
        unsigned count = unsigned(pairs.size());
        expansion_line_map *map = linemap_new_expansion_map(&table, macro, a, count);
        for (unsigned i = 0; i < count; i++)
            linemap_set_macro_token(&table, map, i, pairs[i].spelling, pairs[i].definition);
        linemap_trim_expansion_map(&table, map, count);
        return map;
    };
    for (const auto &c : cases) {
        unsigned count = unsigned(c.pairs.size());
        unsigned records = table.macro_map_records_used;
        expansion_line_map *map = trimmed(c.pairs);
        EXPECT_EQ((linemap_macro_map_form(&table, map) & MACRO_FORM_BITS) == MACRO_BY_OFFSETS,
                  c.offsets)
            << count;
        if (c.offsets) {
            EXPECT_EQ(linemap_macro_map_words(&table, map), 4 + (count + 3) / 4);
            EXPECT_EQ(table.macro_map_records_used, records);
        }
        EXPECT_EQ(linemap_macro_map_token_count(&table, map), count);
        EXPECT_STREQ(linemap_expansion_macro_name(&table, map), "M");
        expect_pairs(map, c.pairs.data(), count);
        // The words no longer needed go to the next map.
        EXPECT_EQ(linemap_new_expansion_map(&table, macro, a, 0)->words,
                  map->words + linemap_macro_map_words(&table, map));
    }
    // The second map of the first pattern follows a shape made from it.
    expansion_line_map *twin = trimmed(cases[0].pairs);
    EXPECT_EQ(linemap_macro_map_form(&table, twin) & MACRO_FORM_BITS, MACRO_BY_SHAPE);
    expect_pairs(twin, cases[0].pairs.data(), 5);
}

// A map whose pattern (its own tokens' locations, its arguments'
// definitions) an earlier map had shares a shape with it and keeps only
// its arguments' spellings; every token of each map reads back its pair.
TEST_F(LineMap, TrimmedMacroMapsOfOnePatternShareAShape)
{
    const ident_node *macro = nullptr;
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t d = at(2, 3), p = at(2, 9), q = at(2, 12), u = at(5, 1), v = at(6, 1);
    auto pattern = [&](location_t first, location_t second) {
        return std::vector<token_pair>{{d, d},      {d + 1, d + 1}, {first, p},    {d + 2, d + 2},
                                       {second, q}, {first + 1, p}, {d + 3, d + 3}};
    };
    struct {
        std::vector<token_pair> pairs;
        uint32_t form;  // run_count's form bits after the trim
        size_t words;
    } cases[] = {
        {pattern(u, v), 0, 14},              // the first of its pattern keeps its pairs
        {pattern(v, u), MACRO_BY_SHAPE, 3},  // the second makes the shape
        {pattern(u + 4, v + 4), MACRO_BY_SHAPE, 3},
        // Another location of an own token is another pattern.
        {{{d, d}, {d + 5, d + 5}, {u, p}, {d + 2, d + 2}, {v, q}, {u + 1, p}, {d + 3, d + 3}},
         0,
         14},
        // A replacement list's own tokens alone, as twice over: no words.
        {{{d, d}, {d + 1, d + 1}}, 0, 4},
        {{{d, d}, {d + 1, d + 1}}, MACRO_BY_SHAPE, 0},
        // An argument handing on a long expansion keeps its runs.
        {{{0x7FFFFF00, p}, {0x7FFFFF01, p}, {0x7FFFFF02, p}, {0x7FFFFF03, p}, {0x7FFFFF04, p}},
         0,
         3},
        {{{0x7FFFFF10, p}, {0x7FFFFF11, p}, {0x7FFFFF12, p}, {0x7FFFFF13, p}, {0x7FFFFF14, p}},
         0,
         3},
    };
    std::vector<unsigned> maps;  // by index: the array may move
    for (const auto &c : cases) {
        unsigned count = unsigned(c.pairs.size());
        expansion_line_map *map = map_of(c.pairs.data(), count);
        linemap_trim_expansion_map(&table, map, count);
        EXPECT_EQ(linemap_macro_map_form(&table, map) & MACRO_FORM_BITS, c.form) << maps.size();
        EXPECT_EQ(linemap_macro_map_words(&table, map), c.words) << maps.size();
        // The words no longer needed go to the next map.
        EXPECT_EQ(linemap_new_expansion_map(&table, macro, d, 0)->words,
                  table.macro_maps[table.macro_maps_used - 2].words + c.words);
        maps.push_back(table.macro_maps_used - 2);
    }
    EXPECT_EQ(table.shapes_used, 2u);
    for (size_t i = 0; i < maps.size(); i++)
        expect_pairs(&table.macro_maps[maps[i]], cases[i].pairs.data(),
                     unsigned(cases[i].pairs.size()));
    location_t third = table.macro_maps[maps[2]].start_location;
    EXPECT_EQ(linemap_resolve_location(&table, third + 5, LRK_SPELLING_LOCATION, nullptr), u + 5);
    EXPECT_EQ(linemap_resolve_location(&table, third + 6, LRK_MACRO_DEFINITION_LOCATION, nullptr),
              d + 3);
}

// Maps keep four words each and find their tokens' words by handle in
// the arena's chunks: a map too large for a chunk starts one of its own,
// and the maps before it still read back their pairs; a map that follows
// a shape gives its record back.
TEST_F(LineMap, MacroMapWordsAcrossArenaChunks)
{
    static const char *macro_name = "M";
    const ident_node *macro = reinterpret_cast<const ident_node *>(&macro_name);
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t a = at(2, 3), b = at(3, 1);
    EXPECT_EQ(sizeof(expansion_line_map), 4 * sizeof(location_t));
    std::vector<std::vector<token_pair>> lists;
    for (unsigned count : {5u, 40000u, 7u, 70000u, 5u}) {
        std::vector<token_pair> pairs;
        for (unsigned i = 0; i < count; i++)
            pairs.push_back(i % 3 == 0 ? token_pair{b + i, a} : token_pair{a + i, a + i});
        lists.push_back(pairs);
    }
    for (const auto &pairs : lists) {
        expansion_line_map *map =
            linemap_new_expansion_map(&table, macro, a, unsigned(pairs.size()));
        for (unsigned i = 0; i < pairs.size(); i++)
            linemap_set_macro_token(&table, map, i, pairs[i].spelling, pairs[i].definition);
    }
    EXPECT_GE(table.location_chunks_used, 3u);
    for (unsigned m = 0; m < lists.size(); m++) {
        EXPECT_EQ(linemap_macro_map_token_count(&table, &table.macro_maps[m]), lists[m].size());
        EXPECT_STREQ(linemap_expansion_macro_name(&table, &table.macro_maps[m]), "M");
        expect_pairs(&table.macro_maps[m], lists[m].data(), unsigned(lists[m].size()));
    }
    // The last map is the second of its pattern: its record goes back.
    linemap_trim_expansion_map(&table, &table.macro_maps[4], 5);
    EXPECT_EQ(table.macro_map_records_used, 5u);
    expansion_line_map *twin = linemap_new_expansion_map(&table, macro, b, 5);
    for (unsigned i = 0; i < 5; i++)
        linemap_set_macro_token(&table, twin, i, lists[0][i].spelling + (i % 3 == 0 ? 1 : 0),
                                lists[0][i].definition);
    linemap_trim_expansion_map(&table, twin, 5);
    EXPECT_EQ(linemap_macro_map_form(&table, twin) & MACRO_FORM_BITS, MACRO_BY_SHAPE);
    EXPECT_EQ(table.macro_map_records_used, 5u);
    EXPECT_STREQ(linemap_expansion_macro_name(&table, twin), "M");
    location_t spelling, definition;
    linemap_macro_token_locations(&table, twin, 3, &spelling, &definition);
    EXPECT_EQ(spelling, b + 4);
    EXPECT_EQ(definition, a);
}

TEST_F(LineMap, MacroLocationsRunOut)
{
    const ident_node *macro = nullptr;
    ASSERT_NE(linemap_new_expansion_map(&table, macro, 0, 1), nullptr);
    // As if the expansions so far had taken all but one macro location.
    table.macro_maps[0].start_location = LINE_MAP_MIN_MACRO_LOCATION + 1;
    EXPECT_EQ(linemap_new_expansion_map(&table, macro, 0, 2), nullptr);
    EXPECT_NE(linemap_new_expansion_map(&table, macro, 0, 1), nullptr);
}

// The last macro locations go to maps as before: the second of a pattern
// takes the lowest location and follows the shape, and no map is made
// past it.
TEST_F(LineMap, LastMacroLocationsFollowAShape)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "m.c", 1);
    location_t d = at(2, 3), u = at(4, 1);
    ASSERT_NE(linemap_new_expansion_map(&table, nullptr, 0, 1), nullptr);
    table.macro_maps[0].start_location = LINE_MAP_MIN_MACRO_LOCATION + 4;
    const token_pair first[] = {{d, d}, {u, d + 4}}, second[] = {{d, d}, {u + 2, d + 4}};
    for (const token_pair *pairs : {first, second}) {
        expansion_line_map *map = map_of(pairs, 2);
        ASSERT_NE(map, nullptr);
        linemap_trim_expansion_map(&table, map, 2);
    }
    const expansion_line_map *last = &table.macro_maps[2];
    EXPECT_EQ(last->start_location, LINE_MAP_MIN_MACRO_LOCATION);
    EXPECT_EQ(linemap_macro_map_form(&table, last) & MACRO_FORM_BITS, MACRO_BY_SHAPE);
    expect_pairs(&table.macro_maps[1], first, 2);
    expect_pairs(last, second, 2);
    EXPECT_EQ(linemap_resolve_location(&table, LINE_MAP_MIN_MACRO_LOCATION + 1,
                                       LRK_SPELLING_LOCATION, nullptr),
              u + 2);
    EXPECT_EQ(linemap_new_expansion_map(&table, nullptr, 0, 1), nullptr);
}

TEST_F(LineMap, ShiftsColumnsWithinALine)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    location_t start = at(1, 4);
    linemap_column_location(&table, 30);
    EXPECT_PARTS(linemap_shift_column(&table, start, 3), "a.c", 1, 7);
    EXPECT_EQ(linemap_shift_column(&table, start, 0), start);
    EXPECT_EQ(linemap_shift_column(&table, start, 200), start);  // beyond the columns
}

TEST_F(LineMap, ManyMapsAreFoundByBinarySearch)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "a.c", 1);
    location_t first[600];
    for (int i = 0; i < 600; i++) {
        // Going back a line forces a new map each time.
        first[i] = at(1000 - i, 3);
    }
    EXPECT_GE(table.file_maps_used, 600u);
    for (int i = 599; i >= 0; i -= 7)
        EXPECT_PARTS(first[i], "a.c", 1000 - i, 3);
}

TEST(LineMapDeathTest, ExpandingWithoutAMapIsAFatalAssertion)
{
    EXPECT_EXIT(linemap_expand_location(nullptr, nullptr, 5), testing::ExitedWithCode(4),
                "in linemap_expand_location");
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

std::string captured(void (*write)(linemap_table *, std::FILE *), linemap_table *table)
{
    return test::stream_text([&](std::FILE *stream) { write(table, stream); });
}

TEST_F(LineMap, DumpsAndPrintedLocations)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "main.c", 1);
    linemap_begin_line(&table, 1, 80);
    linemap_new_file_map(&table, LC_ENTER, 1, "in.h", 1);
    location_t inside = at(2, 3);

    std::string dump =
        captured([](linemap_table *t, std::FILE *f) { linemap_dump_table(f, t, 2, 0); }, &table);
    EXPECT_NE(dump.find("# of ordinary maps:  2\n# of macro maps:     0\n"
                        "Include stack depth: 2\n"),
              std::string::npos);
    EXPECT_NE(dump.find("REASON: LC_ENTER - SYSP: yes\nFile: in.h:1\nIncluded from: [0] main.c\n"),
              std::string::npos);
    EXPECT_NE(dump.find("File: main.c:1\nIncluded from: [-1] None\n"), std::string::npos);

    static location_t where;
    where = inside;
    std::string printed = captured(
        [](linemap_table *t, std::FILE *f) { linemap_print_location(t, where, f); }, &table);
    EXPECT_EQ(printed.substr(0, 32), "{P:in.h;F:main.c;L:2;C:3;S:1;M:0");
    EXPECT_NE(printed.find(";E:0,LOC:" + std::to_string(inside) + ",R:"), std::string::npos);

    long stats[LINEMAP_STATS_WORDS];
    linemap_gather_stats(&table, stats);
    EXPECT_EQ(stats[1], 2);
    EXPECT_EQ(stats[0], 256);
}

TEST_F(LineMap, UnclosedFilesAreReported)
{
    linemap_new_file_map(&table, LC_ENTER, 0, "main.c", 1);
    linemap_begin_line(&table, 1, 80);
    linemap_new_file_map(&table, LC_ENTER, 0, "open.h", 1);
    testing::internal::CaptureStderr();
    linemap_report_unclosed_files(&table);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "line-map: file \"open.h\" entered but not left\n");
}

}  // namespace
}  // namespace orv
