/*
 * Finds the source location of a range of characters inside a string literal, or inside the
 * literals joined into one string in REGISTRY. Each literal's span must be a single point in a
 * macro expansion or lie on one source line of one file with columns. Its bytes are then copied
 * from that line, with a walker placed at its first column. cpp_gather_string_ranges turns all
 * pieces, escapes included, into one span per character, and the caret, start and end indexes pick
 * spans from that list. Failures are never reported here: the caller gets a reason string and *OUT
 * is left untouched.
 */
#include "frontend/substring_location.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/location_expand.h"
#include "diagnostics/source_cache.h"
#include "pxp/pxp.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// Two null file names count as the same file; a null and a non-null name never do.
static bool same_file(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

// Copies the spelling of the literal at LOCATION into *PIECE and sets up
// *WALKER at its first column. Null on success, else the reason.
static const char *read_literal_spelling(linemap_table *table, location_t location,
                                         cpp_string *piece, string_location_walker *walker)
{
    location_span span = linemap_location_span(table, location);
    // A macro location is accepted only when it is a single point (start equals finish); a
    // non-macro location must lie below LINE_MAP_MAX_LOCATION_WITH_COLS, or it carries no column.
    if (linemap_is_macro_location(table, span.start)) {
        if (span.start != span.finish)
            return "macro expansion";
    } else {
        if (span.start >= LINE_MAP_MAX_LOCATION_WITH_COLS)
            return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
        if (span.finish >= LINE_MAP_MAX_LOCATION_WITH_COLS)
            return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
    }

    location_parts start = resolve_spelling_location(span.start, LOCATION_ASPECT_START);
    location_parts finish = resolve_spelling_location(span.finish, LOCATION_ASPECT_FINISH);
    if (!same_file(start.file, finish.file))
        return "range endpoints are in different files";
    if (start.line != finish.line)
        return "range endpoints are on different lines";
    if (start.column > finish.column)
        return "range endpoints are reversed";

    text_slice line = source_line_text(start.file, start.line);
    if (line.data == nullptr)
        return "unable to read source line";
    // Columns are 1-based, so 0 means no column is known; the finish column must fall within the
    // bytes of the line read back.
    if (start.column < 1)
        return "zero start column";
    if (finish.column > line.length)
        return "line is not wide enough";

    const file_line_map *start_map = nullptr;
    const file_line_map *finish_map = nullptr;
    linemap_resolve_location(table, span.start, LRK_SPELLING_LOCATION, &start_map);
    linemap_resolve_location(table, span.finish, LRK_SPELLING_LOCATION, &finish_map);
    // Both endpoints must resolve to ordinary maps, and those maps must name the file the spelling
    // came from.
    if (start_map == nullptr || finish_map == nullptr)
        return "failed to get ordinary maps";
    if (start_map != finish_map && !same_file(start_map->file, finish_map->file))
        return "start and finish are spelled in different ordinary maps";
    if (!same_file(start_map->file, start.file))
        return "mismatching file after resolving linemap";

    // Columns are inclusive: start 5 and finish 12 give 8 bytes copied from line.data + 4. The
    // copy is owned by the caller's piece and is freed after the ranges are gathered.
    size_t length = size_t(finish.column - start.column + 1);
    piece->text = reinterpret_cast<const unsigned char *>(
        strndup_or_exit(line.data + start.column - 1, length));
    piece->length = length;
    *walker = string_walker_start(
        linemap_location_at_line_col(table, finish_map, start.line, unsigned(start.column)), table);
    return nullptr;
}

const char *substring_location(cpp_session *reader, string_join_registry *registry,
                               location_t string_location, token_kind kind, int caret_index,
                               int start_index, int end_index, location_t *out)
{
    ORV_ASSERT_IN(out != nullptr && reader != nullptr, "substring_location");
    linemap_table *table = global_linemap_table;
    if (string_location == UNKNOWN_LOCATION)
        return "unknown location";
    if (cpp_session_settings(reader)->track_macro_expansion != 2)
        return "track_macro_expansion != 2";
    if (table->saw_line_directive)
        return "seen line directive";

    // With no registry the string is its own single piece; get_string_concatenation may replace
    // COUNT and PARTS with the literals joined into it.
    int count = 1;
    location_t *parts = &string_location;
    if (registry != nullptr)
        get_string_concatenation(registry, string_location, &count, &parts);

    std::vector<cpp_string> pieces;
    std::vector<string_location_walker> walkers;
    const char *error = nullptr;
    // Reading stops at the first piece that fails, but pieces read before it are still freed
    // below.
    for (int i = 0; i < count && error == nullptr; i++) {
        cpp_string piece;
        string_location_walker walker;
        error = read_literal_spelling(table, parts[i], &piece, &walker);
        if (error == nullptr) {
            pieces.push_back(piece);
            walkers.push_back(walker);
        }
    }

    substring_span_list ranges;
    span_list_init(&ranges);
    // Escapes are interpreted only when every piece was read; a failure of the gathering itself
    // also ends up in ERROR.
    if (error == nullptr)
        error = cpp_gather_string_ranges(reader, pieces.data(), walkers.data(), pieces.size(),
                                         &ranges, kind);
    // Each copy is freed on every path, before the indexes are checked.
    for (const cpp_string &piece : pieces)
        free(const_cast<unsigned char *>(piece.text));

    if (error == nullptr) {
        int available = int(ranges.count);
        // Each index must lie in [0, count): with 3 character spans, an end_index of 3 fails. The
        // caret and start take the start of their span; the end takes the finish of its span.
        if (caret_index < 0 || caret_index >= available)
            error = "caret_idx out of range";
        else if (start_index < 0 || start_index >= available)
            error = "start_idx out of range";
        else if (end_index < 0 || end_index >= available)
            error = "end_idx out of range";
        else
            *out =
                compose_location(ranges.spans[caret_index].start, ranges.spans[start_index].start,
                                 ranges.spans[end_index].finish);
    }
    // The span list was initialised before any path could leave, so it is released on every path.
    span_list_release(&ranges);
    return error;
}

}  // namespace orv
