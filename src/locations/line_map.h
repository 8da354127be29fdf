// Source locations and the line table. A location_t is one 32-bit number
// standing for a file, a line, a column and often a short range:
//   0 unknown, 1 built-in (reserved, in no map);
//   2 .. 0x6FFFFFFF file locations: start + ((line - first_line) <<
//     column_and_range_bits) + (column << range_bits) + packed range offset;
//   0x70000000 .. 0x7FFFFFFF macro locations, handed out downwards, one per
//     token of each macro expansion;
//   bit 31 set: an ad-hoc location; with bit 30 clear the low 30 bits index
//     adhoc_entries, with it set they index the token ranges (below).
// The linemap_table holds sorted file maps, macro maps (in creation order,
// so their starts descend) and the ad-hoc entries (stored by index, so that
// growth never leaves a stale pointer). global_linemap_table is the one
// table the diagnostics read; it may be null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/held_blocks.h"

namespace orv {

using location_t = uint32_t;

constexpr location_t UNKNOWN_LOCATION = 0;
constexpr location_t BUILTINS_LOCATION = 1;
// Locations below this value belong to no map.
constexpr location_t RESERVED_LOCATION_COUNT = 2;
// New file maps get no range bits above this location.
constexpr location_t LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x50000000;
// New lines get no columns above this location.
constexpr location_t LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
// The last file location.
constexpr location_t LINE_MAP_MAX_LOCATION = 0x6FFFFFFF;
// The highest line number: lines are ints.
constexpr int LINE_NUMBER_MAX = 2147483647;
// The lowest location a macro map may take.
constexpr location_t LINE_MAP_MIN_MACRO_LOCATION = 0x70000000;
constexpr location_t MAX_LOCATION_T = 0x7FFFFFFF;
// Bit 31 marks an ad-hoc location.
constexpr location_t ADHOC_LOCATION_BIT = 0x80000000u;
// Bit 30 of an ad-hoc location marks a token range.
constexpr location_t ADHOC_TOKEN_RANGE_BIT = 0x40000000u;

inline bool is_adhoc_location(location_t location)
{
    return (location & ADHOC_LOCATION_BIT) != 0;
}

// An expanded location (returned by value).
struct location_parts {
    const char *file;
    int line;
    int column;
    void *data;  // the ad-hoc data pointer
    bool sysp;   // in a system header
};

struct location_span {
    location_t start;
    location_t finish;
};

// Reasons of file maps.
enum {
    LC_ENTER = 0,
    LC_LEAVE = 1,
    LC_RENAME = 2,
    LC_RENAME_VERBATIM = 3,
    LC_ENTER_MACRO = 4,
};

struct file_line_map {
    location_t start_location;
    uint8_t reason;
    uint8_t sysp;  // 0 ordinary, 1 system header, 2 system header treated as C
    uint8_t column_and_range_bits;
    uint8_t range_bits;
    const char *file;  // borrowed
    int first_line;
    location_t included_from;  // 0 for the main file
};

struct obstack;

// The identifier node of a macro; its first word is the name text.
struct ident_node;

// An expansion map: from start_location on, one location per token of a
// macro expansion at expansion_point. The map itself takes four words, as
// an expansion-heavy unit makes millions; what else it needs lies in the
// table. FORM is MACRO_BY_SHAPE | K for a map that follows shape K (which
// gives its macro and token count), MACRO_BY_OFFSETS | N for a map of N
// own tokens that keeps them as offsets (below), else the index of its
// record among the table's macro_map_records. WORDS is the handle of its
// words in the table's arena (freed with the table, never one by one).
struct expansion_line_map {
    location_t start_location;
    location_t expansion_point;
    uint32_t form;
    uint32_t words;
};

// The macro and token count of a map that follows no shape, and the form
// of its words (the arena words at the map's handle):
//   run_count 0: for token i, [2i] its spelling and [2i+1] its definition
//     location;
//   run_count R: the tokens in R runs. [2r] and [2r+1] are the spelling and
//     definition locations of the first token of run r, and the R words
//     after the pairs are the runs' first token indexes, rising. A word
//     with MACRO_RUN_STEPS set stands for a run whose spelling locations
//     rise by one per token (an argument handing on the consecutive
//     locations of an expansion inside it); in any other run every token
//     has the first token's pair. Every token of a run shares its
//     definition location.
//   run_count S | MACRO_BY_SPELLINGS: [i] the spelling location of token i;
//     the 2S words after them are S segments, each the index of its first
//     token, rising from 0, and the definition location of its tokens, or
//     0 for tokens whose definition location is their spelling location (a
//     replacement list's own tokens; an argument's tokens have the
//     parameter's).
// A map that follows a shape, which many expansions of one definition
// share, keeps in its words only the spellings of its arguments' tokens,
// in token order: the shape gives for each token either one location that
// is both its spelling and its definition (a replacement list's own
// token), or the definition location of an argument's token (the
// parameter's) and the index of its spelling among the map's words.
// A map by offsets, whose tokens are all a replacement list's own and lie
// close together (the expansion of an object-like macro), has no record:
// [0] and [1] hold its macro, [2] the lowest of its locations without bit
// 31 and [3] the lowest with it, then one byte per token, packed four to a
// word: bit 7 picks the base, bits 0-6 are the offset from it.
// linemap_macro_token_locations reads every form.
struct expansion_map_record {
    const ident_node *macro;
    unsigned token_count;
    unsigned run_count;
};

constexpr uint32_t MACRO_RUN_STEPS = 0x80000000u;
// The form bits of run_count, and of a map's form word.
constexpr uint32_t MACRO_FORM_BITS = 0xC0000000u;
constexpr uint32_t MACRO_BY_OFFSETS = 0x40000000u;
constexpr uint32_t MACRO_BY_SPELLINGS = 0x80000000u;
constexpr uint32_t MACRO_BY_SHAPE = 0xC0000000u;

struct adhoc_location_entry {
    location_t locus;
    location_t start;
    location_t finish;
    void *data;
};

// A token range kept whole (see linemap_table).
struct token_range_far {
    unsigned index;
    location_t locus;
    location_t finish;
};
constexpr unsigned TOKEN_RANGE_BLOCK = 16;
constexpr uint16_t TOKEN_RANGE_FAR = 0xFFFF;
// Bit 29 of a token range's index marks a late token range.
constexpr location_t TOKEN_RANGE_LATE_BIT = 0x20000000u;

struct slot_table;
// A block of the arena of macro map locations: its words and the handle
// of its first word (the handles of a chunk's words follow the previous
// chunk's).
struct location_chunk {
    location_t *words;
    uint32_t base;
    uint32_t size;
};
// A pattern of tokens that maps share.
struct macro_shape;

using linemap_realloc_fn = void *(*)(void *block, size_t size);
using linemap_round_size_fn = size_t (*)(size_t size);

struct linemap_table {
    file_line_map *file_maps;
    unsigned file_maps_allocated;
    unsigned file_maps_used;
    unsigned file_maps_cache;

    expansion_line_map *macro_maps;
    unsigned macro_maps_allocated;
    unsigned macro_maps_used;
    unsigned macro_maps_cache;
    expansion_map_record *macro_map_records;
    unsigned macro_map_records_allocated;
    unsigned macro_map_records_used;
    // The arena the macro maps' words are carved from: its chunks in the
    // order made, the newest one's free words from location_cursor up to
    // location_limit. A map's words at the cursor may still shrink.
    location_chunk *location_chunks;
    unsigned location_chunks_used;
    unsigned location_chunks_allocated;
    location_t *location_cursor;
    location_t *location_limit;
    // The shapes maps share, each a block of its own. SHAPE_SLOTS finds a
    // shape, or the last map trimmed, by a hash of its tokens' pattern.
    macro_shape **shapes;
    unsigned shapes_used;
    unsigned shapes_allocated;
    uint32_t *shape_slots;

    int include_depth;
    bool echo_includes;  // print each entered file on the standard error stream

    location_t top_location;       // the highest location handed out
    location_t top_line_location;  // the start of the current line
    unsigned column_hint;          // columns the current map can hold

    linemap_realloc_fn realloc_hook;
    linemap_round_size_fn round_size_hook;

    slot_table *adhoc_index;  // of the entries not in adhoc_rising
    unsigned *adhoc_rising;   // the entries each made above every earlier locus
    unsigned adhoc_rising_used;
    unsigned adhoc_rising_allocated;
    location_t adhoc_top_locus;  // the highest locus of any entry
    unsigned adhoc_used;
    unsigned adhoc_allocated;
    adhoc_location_entry *adhoc_entries;
    // Token ranges: the ad-hoc entries that start at their locus, carry no
    // data, end at most 65535 after it and were each made above every
    // earlier locus (the reader's tokens, in rising order). They come in
    // blocks of TOKEN_RANGE_BLOCK: a block keeps its first range's locus,
    // and each range its locus's distance from that (16 bits) and its
    // finish's distance from its locus (8 bits), 3.25 bytes instead of 20.
    // A range too far from its block's first or too long has the distance
    // TOKEN_RANGE_FAR and lies whole in token_ranges_far, by rising index.
    location_t *token_range_bases;
    uint16_t *token_range_offsets;
    uint8_t *token_range_lengths;
    unsigned token_ranges_used;
    unsigned token_ranges_allocated;
    token_range_far *token_ranges_far;
    unsigned token_ranges_far_used;
    unsigned token_ranges_far_allocated;
    // Late token ranges: ranges of the same kind that lie below an earlier
    // locus (the tokens pasting makes, line after line), each above every
    // earlier late one, kept whole in rising order so that neither a full
    // entry nor the index holds them. None is made once token ranges have
    // run out.
    location_span *late_token_ranges;
    unsigned late_token_ranges_used;
    unsigned late_token_ranges_allocated;

    location_t builtin_loc;
    bool saw_line_directive;

    // The file names that directives gave new maps (linemap_file_name),
    // packed in chunks; made with the first one.
    obstack *name_text;

    int range_bits_default;

    unsigned optimized_ranges;
    unsigned unoptimized_ranges;

    // The heap storage of the annotated locations made with the table
    // (rich_location.h), which a fatal error may leave with their frames.
    held_blocks held;
};

extern linemap_table *global_linemap_table;

// The preprocessor's counters of expanded macros and of macro tokens, read
// by linemap_gather_stats.
extern long pxp_expanded_macro_count;
extern long pxp_macro_token_count;

// Set-up and growth.
void linemap_table_init(linemap_table *table, location_t builtin_location);
void linemap_free_adhoc_table(linemap_table *table);
// Frees everything the table owns: its maps, their location arrays and the
// ad-hoc entries and index. The table itself stays its client's.
void linemap_free_table(linemap_table *table);
// Frees the names that linemap_file_name copied (linemap_free_table does).
void linemap_free_file_names(linemap_table *table);
void linemap_rehash_adhoc_table(linemap_table *table);
// Appends a map slot (a file map for START <= LINE_MAP_MAX_LOCATION, else a
// macro map) with its start set; returns it.
void *linemap_reserve_map(linemap_table *table, location_t start);
// The file name TEXT (LENGTH bytes) as a new file map keeps it, for a name
// that only a directive gives (#line, a line marker): the current map's
// name, the one's before it or its includer's when TEXT equals it (real
// markers go back and forth between a few names), else a copy in the
// table's own store, which lives as long as the table.
const char *linemap_file_name(linemap_table *table, const char *text, size_t length);
// Null when leaving the main file.
const file_line_map *linemap_new_file_map(linemap_table *table, int reason, unsigned sysp,
                                          const char *file, int first_line);
// Null when the macro location range is exhausted.
expansion_line_map *linemap_new_expansion_map(linemap_table *table, const ident_node *macro,
                                              location_t expansion_point, unsigned token_count);
// Ends the filling of expansion MAP, made for at most as many tokens:
// shrinks it to the USED first ones (the locations already handed out stay
// as they are) and stores its tokens in the form that takes the fewest
// words: by runs, so that a map whose argument hands on a long expansion
// inside it stays small, by spellings, which halves a map of a
// replacement list's own tokens, or by a shape that an earlier expansion
// of the same pattern made, so that the map keeps only its arguments'
// spellings. No token is set after.
void linemap_trim_expansion_map(linemap_table *table, expansion_line_map *map, unsigned used);
// Records token INDEX of the expansion; returns the token's location.
location_t linemap_set_macro_token(linemap_table *table, expansion_line_map *map, unsigned index,
                                   location_t spelling, location_t definition);
// Records the COUNT tokens from INDEX on, spelt at SPELLINGS, as
// linemap_set_macro_token does each; returns the first one's location (the
// others' follow it).
location_t linemap_set_macro_tokens(linemap_table *table, expansion_line_map *map, unsigned index,
                                    const location_t *spellings, unsigned count,
                                    location_t definition);
// MAP's macro, its number of tokens, and the form of its words: the
// run_count of its record, MACRO_BY_SHAPE | its shape's index, or
// MACRO_BY_OFFSETS | its token count.
const ident_node *linemap_macro_map_macro(const linemap_table *table,
                                          const expansion_line_map *map);
unsigned linemap_macro_map_token_count(const linemap_table *table, const expansion_line_map *map);
uint32_t linemap_macro_map_form(const linemap_table *table, const expansion_line_map *map);
// The words that MAP's token locations take in the arena.
size_t linemap_macro_map_words(const linemap_table *table, const expansion_line_map *map);
// The spelling and definition locations recorded for token INDEX of MAP.
void linemap_macro_token_locations(const linemap_table *table, const expansion_line_map *map,
                                   unsigned index, location_t *spelling, location_t *definition);
location_t linemap_begin_line(linemap_table *table, int line, unsigned column_hint);
// Begins the line after the highest one; the count stays at LINE_NUMBER_MAX.
location_t linemap_begin_next_line(linemap_table *table, unsigned column_hint);
location_t linemap_column_location(linemap_table *table, unsigned column);
location_t linemap_location_at_line_col(linemap_table *table, const file_line_map *map, int line,
                                        unsigned column);
location_t linemap_shift_column(linemap_table *table, location_t location, int offset);
// LOCUS with a range (packed into the location when it fits, else ad-hoc).
location_t linemap_attach_range(linemap_table *table, location_t locus, location_t start,
                                location_t finish, void *data);

// Lookup.
const file_line_map *linemap_find_file_map(linemap_table *table, location_t location);
// A file_line_map or an expansion_line_map (linemap_is_expansion_map tells).
const void *linemap_find_map(linemap_table *table, location_t location);
const file_line_map *linemap_includer_map(linemap_table *table, const file_line_map *map);
bool linemap_has_includer(const file_line_map *map);
bool linemap_is_expansion_map(const void *map);
bool linemap_is_macro_location(const linemap_table *table, location_t location);
location_t linemap_adhoc_locus(const linemap_table *table, location_t location);
void *linemap_adhoc_data(const linemap_table *table, location_t location);
location_span linemap_location_span(linemap_table *table, location_t location);
location_t linemap_strip_range(linemap_table *table, location_t location);
bool linemap_has_no_packed_range(linemap_table *table, location_t location);
location_t linemap_macro_token_spelling(const linemap_table *table, const expansion_line_map *map,
                                        location_t location);
const char *linemap_expansion_macro_name(const linemap_table *table, const expansion_line_map *map);
int linemap_location_sysp(linemap_table *table, location_t location);
int linemap_expansion_line(linemap_table *table, location_t location);
const char *linemap_expansion_file(linemap_table *table, location_t location);
bool linemap_file_last_location(const linemap_table *table, const char *file, location_t *location);

// Resolution modes of linemap_resolve_location.
enum {
    LRK_MACRO_EXPANSION_POINT = 0,
    LRK_SPELLING_LOCATION = 1,
    LRK_MACRO_DEFINITION_LOCATION = 2,
};

// Resolution, comparison, expansion. A reserved location resolves to itself
// with a null map; MAP may be null when the caller does not want it.
location_t linemap_resolve_location(linemap_table *table, location_t location, int mode,
                                    const file_line_map **map);
// One step out of the macro map *MAP; *MAP becomes the map of the result
// (a file map or an expansion map).
location_t linemap_macro_parent_location(linemap_table *table, location_t location,
                                         const void **map);
location_t linemap_first_real_spelling(linemap_table *table, location_t location,
                                       const expansion_line_map **map);
bool linemap_token_from_definition(linemap_table *table, location_t location);
// Positive when PRE comes before POST, 0 when they are equal.
int linemap_compare_locations(linemap_table *table, location_t pre, location_t post);
// Zeroed parts for the reserved locations; a null map or a macro location is
// a fatal assertion.
location_parts linemap_expand_location(const linemap_table *table, const file_line_map *map,
                                       location_t location);

// Dumps and statistics.
void linemap_report_unclosed_files(linemap_table *table);
constexpr int LINEMAP_STATS_WORDS = 13;
void linemap_gather_stats(const linemap_table *table, long stats[LINEMAP_STATS_WORDS]);
void linemap_dump_map(std::FILE *stream, const linemap_table *table, unsigned index, bool is_macro);
void linemap_dump_table(std::FILE *stream, const linemap_table *table, unsigned file_maps,
                        unsigned macro_maps);
void linemap_print_location(linemap_table *table, location_t location, std::FILE *stream);

}  // namespace orv
