/*
 * Writes two debugging reports on the line table global_linemap_table. dump_line_table_usage
 * gathers the table's statistics into an array and prints one labelled row per figure on the
 * standard error stream, each amount scaled by scaled_amount and marked by amount_unit.
 * dump_location_info walks the location space in ascending order: the reserved locations, each
 * file map with its source lines under digit rulers from dump_column_ruler_row, the unallocated
 * gap, the macro maps from the highest index down, and then the top intervals. Macro maps are laid
 * out downward from 0x80000000, so their ends and the unallocated gap are computed from
 * neighbouring maps.
 */
#include "diagnostics/line_table_dump.h"

#include <cstring>

#include "diagnostics/report.h"
#include "diagnostics/source_cache.h"
#include "diagnostics/text_printer.h"
#include "support/assertion.h"

namespace orv {

// Amounts of the usage dump: bytes below 10 KiB as they are, below 10 MiB in
// KiB, larger ones in MiB.
static unsigned long long scaled_amount(long amount)
{
    // For example, 5000 is shown as 5000, 20000 as 19 (KiB, truncated) and 52428800 as 50 (MiB).
    unsigned long long value = static_cast<unsigned long long>(amount);
    if (value < 10240)
        return value;
    if (value < 10 * 1048576ull)
        return value / 1024;
    return value / 1048576;
}

static char amount_unit(long amount)
{
    unsigned long long value = static_cast<unsigned long long>(amount);
    // The thresholds must match scaled_amount's so that each figure and its unit agree: ' ' for
    // bytes, 'k' for KiB and 'M' for MiB.
    return value < 10240 ? ' ' : value < 10 * 1048576ull ? 'k' : 'M';
}

void dump_line_table_usage()
{
    long s[LINEMAP_STATS_WORDS];
    linemap_gather_stats(global_linemap_table, s);
    std::fprintf(stderr, "Number of expanded macros:                     %5ld\n", s[4]);
    // The average divides by the number of expansions, so it is printed only when there was at
    // least one; integer division truncates it.
    if (s[4] != 0)
        std::fprintf(stderr, "Average number of tokens per macro expansion:  %5ld\n", s[5] / s[4]);
    std::fprintf(stderr, "\nLine Table allocations during the compilation process\n");
    // Rows whose amounts are sums combine the gathered figures as their labels describe; for
    // example, the macro maps size adds the used size s[8] and the locations size s[9].
    const struct {
        const char *label;
        long amount;
    } rows[] = {
        {"Number of ordinary maps used:        ", s[1]},
        {"Ordinary map used size:              ", s[3]},
        {"Number of ordinary maps allocated:   ", s[0]},
        {"Ordinary maps allocated size:        ", s[2]},
        {"Number of macro maps used:           ", s[6]},
        {"Macro maps used size:                ", s[8]},
        {"Macro maps locations size:           ", s[9]},
        {"Macro maps size:                     ", s[8] + s[9]},
        {"Duplicated maps locations size:      ", s[10]},
        {"Total allocated maps size:           ", s[2] + s[7] + s[9]},
        {"Total used maps size:                ", s[3] + s[8] + s[9]},
        {"Ad-hoc table size:                   ", s[11]},
        {"Ad-hoc table entries used:           ", s[12]},
        {"optimized_ranges:                    ", long(global_linemap_table->optimized_ranges)},
        {"unoptimized_ranges:                  ", long(global_linemap_table->unoptimized_ranges)},
    };
    // Every row goes through the same scaling, including counts, so a count of 20000 maps is also
    // shown as 19k.
    for (const auto &row : rows)
        std::fprintf(stderr, "%s%5llu%c\n", row.label, scaled_amount(row.amount),
                     amount_unit(row.amount));
}

static void dump_interval(std::FILE *stream, location_t from, location_t to)
{
    // The interval is half-open: FROM is included and TO is not.
    std::fprintf(stream, "  location_t interval: %u <= loc < %u\n", from, to);
}

void dump_column_ruler_row(std::FILE *stream, int indent, const file_line_map *map,
                           location_t location, int columns, int divisor)
{
    // The width indent + 1 right-aligns the '|' so that it falls under the '|' that precedes the
    // source text on the line above.
    std::fprintf(stream, "%*c", indent + 1, '|');
    for (int i = 1; i <= columns; i++) {
        location_t column_location = location + (location_t(i) << map->range_bits);
        std::fputc('0' + static_cast<int>(column_location / unsigned(divisor) % 10), stream);
    }
    std::fputc('\n', stream);
}

static const char *dump_reason_name(unsigned reason)
{
    static const char *const names[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM",
                                        "LC_RENAME_MACRO"};
    // Reasons 0 to 4 have names; any other value prints "Unknown".
    return reason < 5 ? names[reason] : "Unknown";
}

static void dump_file_map(std::FILE *stream, linemap_table *table, unsigned index)
{
    const file_line_map *map = &table->file_maps[index];
    // A file map ends where the next one starts, and the last one ends at the table's
    // top_location.
    location_t end =
        index + 1 < table->file_maps_used ? map[1].start_location : table->top_location;
    std::fprintf(stream, "ORDINARY MAP: %i\n", static_cast<int>(index));
    dump_interval(stream, map->start_location, end);
    std::fprintf(stream, "  file: %s\n", map->file);
    std::fprintf(stream, "  starting at line: %i\n", map->first_line);
    std::fprintf(stream, "  column and range bits: %i\n", map->column_and_range_bits);
    std::fprintf(stream, "  column bits: %i\n", map->column_and_range_bits - map->range_bits);
    std::fprintf(stream, "  range bits: %i\n", map->range_bits);
    std::fprintf(stream, "  reason: %d (%s)\n", map->reason, dump_reason_name(map->reason));
    std::fprintf(stream, "  included from location: %d", static_cast<int>(map->included_from));
    const file_line_map *includer = linemap_includer_map(table, map);
    // The includer's index is its distance from the start of file_maps.
    if (includer != nullptr)
        std::fprintf(stream, " (in ordinary map %d)",
                     static_cast<int>(includer - table->file_maps));
    std::fputc('\n', stream);

    // The loop steps one column unit at a time but prints only locations at column 0, one per
    // source line. It stops at the first line whose text cannot be obtained.
    for (location_t location = map->start_location; location < end;
         location += location_t{1} << map->range_bits) {
        ORV_ASSERT_IN(linemap_has_no_packed_range(table, location), "dump_location_info");
        location_parts parts = linemap_expand_location(table, map, location);
        if (parts.column != 0)
            continue;
        text_slice line = source_line_text(parts.file, parts.line);
        if (line.data == nullptr)
            break;
        std::fprintf(stream, "%s:%3i|loc:%5i|%.*s\n", parts.file, parts.line,
                     static_cast<int>(location), line.length, line.data);
        int line_digits = num_digits(parts.line);
        int location_digits = num_digits(static_cast<int>(location));
        // The indent is the width of "FILE:LLL|loc:NNNNN". The line and location fields take at
        // least 3 and 5 digits from %3i and %5i, and the 6 counts ':' and "|loc:".
        int indent = static_cast<int>(std::strlen(parts.file)) +
                     (line_digits > 3 ? line_digits : 3) +
                     (location_digits > 5 ? location_digits : 5) + 6;
        // The ruler covers at most the columns the map can encode, and only up to one past the end
        // of the text.
        int columns = (1 << (map->column_and_range_bits)) - 1;
        if (line.length + 1 < columns)
            columns = line.length + 1;
        // The thousands and hundreds rows are printed only when the map's exclusive end shows its
        // locations can reach those digits.
        if (end > 999)
            dump_column_ruler_row(stream, indent, map, location, columns, 1000);
        if (end > 99)
            dump_column_ruler_row(stream, indent, map, location, columns, 100);
        dump_column_ruler_row(stream, indent, map, location, columns, 10);
        dump_column_ruler_row(stream, indent, map, location, columns, 1);
    }
    std::fputc('\n', stream);
}

static void dump_macro_map(std::FILE *stream, linemap_table *table, unsigned index)
{
    const expansion_line_map *map = &table->macro_maps[index];
    // Macro map 0 ends at 0x80000000, the start of the ad-hoc interval. Because the maps grow
    // downward, each later map ends where the one before it starts.
    location_t end = index == 0 ? 0x80000000u : map[-1].start_location;
    std::fprintf(stream, "MACRO %i: %s (%u tokens)\n", static_cast<int>(index),
                 linemap_expansion_macro_name(table, map),
                 linemap_macro_map_token_count(table, map));
    dump_interval(stream, map->start_location, end);
    // The expansion point is reported through inform, as a note on that location, rather than
    // written to STREAM.
    inform(map->expansion_point, "expansion point is location %i",
           static_cast<int>(map->expansion_point));
    std::fprintf(stream, "  map->start_location: %u\n", map->start_location);
    std::fprintf(stream, "  macro_locations:\n");
    for (unsigned i = 0; i < linemap_macro_map_token_count(table, map); i++) {
        location_t x, y;
        linemap_macro_token_locations(table, map, i, &x, &y);
        std::fprintf(stream, "    %u: %u, %u\n", i, x, y);
        // When both locations agree and lie inside this map, they encode a token number: with
        // start_location 5000 and x = y = 5003, the token is #3. Agreeing locations below the map
        // are reported as notes, as are differing x and y.
        if (x == y) {
            if (x < map->start_location)
                inform(x, "token %u has %<x-location == y-location == %u%>", i, x);
            else
                std::fprintf(stream, "x-location == y-location == %u encodes token # %u\n", x,
                             x - map->start_location);
        } else {
            inform(x, "token %u has %<x-location == %u%>", i, x);
            inform(x, "token %u has %<y-location == %u%>", i, y);
        }
    }
    std::fputc('\n', stream);
}

void dump_location_info(std::FILE *stream)
{
    linemap_table *table = global_linemap_table;
    std::fprintf(stream, "RESERVED LOCATIONS\n");
    dump_interval(stream, 0, RESERVED_LOCATION_COUNT);
    std::fputc('\n', stream);
    for (unsigned i = 0; i < table->file_maps_used; i++)
        dump_file_map(stream, table, i);
    std::fprintf(stream, "UNALLOCATED LOCATIONS\n");
    // Since macro maps grow downward, the last used one has the lowest start; with none, the free
    // gap reaches 0x80000000.
    location_t lowest = table->macro_maps_used == 0
                            ? 0x80000000u
                            : table->macro_maps[table->macro_maps_used - 1].start_location;
    dump_interval(stream, table->top_location, lowest);
    // Counting i down from macro_maps_used - 1 to 0 prints the macro maps in ascending location
    // order, and the i-- > 0 test ends the loop without unsigned wrap-around.
    for (unsigned i = table->macro_maps_used; i-- > 0;)
        dump_macro_map(stream, table, i);
    std::fprintf(stream, "MAX_LOCATION_T\n");
    dump_interval(stream, MAX_LOCATION_T, 0x80000000u);
    std::fputc('\n', stream);
    std::fprintf(stream, "AD-HOC LOCATIONS\n");
    dump_interval(stream, 0x80000000u, 0xFFFFFFFFu);
    std::fputc('\n', stream);
}

}  // namespace orv
