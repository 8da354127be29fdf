#include "locations/line_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/paths.h"
#include "support/slot_table.h"
#include "support/xalloc.h"

namespace orv {

linemap_table *global_linemap_table = nullptr;
long pxp_expanded_macro_count;
long pxp_macro_token_count;

static location_t low_bits_mask(unsigned bits)
{
    return bits >= 32 ? ~location_t{0} : (location_t{1} << bits) - 1;
}

static file_line_map *last_file_map(const linemap_table *table)
{
    return table->file_maps_used == 0 ? nullptr : &table->file_maps[table->file_maps_used - 1];
}

// The start of the lowest macro map: every file location lies below it.
static location_t lowest_macro_start(const linemap_table *table)
{
    if (table == nullptr || table->macro_maps_used == 0)
        return 0x80000000u;
    return table->macro_maps[table->macro_maps_used - 1].start_location;
}

static int line_of(const file_line_map *map, location_t location)
{
    return map->first_line +
           static_cast<int>((location - map->start_location) >> map->column_and_range_bits);
}

static unsigned file_map_index(const linemap_table *table, const file_line_map *map)
{
    return static_cast<unsigned>(map - table->file_maps);
}

// The ad-hoc index holds entry numbers (+ 2, since 0 and 1 mark empty and
// deleted slots), never pointers, so that growing the entry array leaves no
// stale slot. Its hash and equality functions see the entries of the table
// being searched through this pointer; the library is single-threaded.
static const linemap_table *adhoc_search_table;

static const adhoc_location_entry *adhoc_entry_of(const void *element)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(element) - 2;
    return &adhoc_search_table->adhoc_entries[index];
}

static void *adhoc_element(unsigned index)
{
    return reinterpret_cast<void *>(uintptr_t{index} + 2);
}

// The sum of the entry's four words.
static uint32_t adhoc_entry_hash(const void *element)
{
    const adhoc_location_entry *entry = adhoc_entry_of(element);
    return entry->locus + entry->start + entry->finish +
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry->data));
}

static int adhoc_entry_equal(const void *element, const void *key)
{
    const adhoc_location_entry *a = adhoc_entry_of(element);
    const adhoc_location_entry *b = adhoc_entry_of(key);
    return a->locus == b->locus && a->start == b->start && a->finish == b->finish &&
           a->data == b->data;
}

void linemap_table_init(linemap_table *table, location_t builtin_location)
{
    std::memset(static_cast<void *>(table), 0, sizeof *table);
    table->realloc_hook = realloc_or_exit;
    table->top_location = table->top_line_location = 1;
    table->adhoc_index = slot_table_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
    table->builtin_loc = builtin_location;
}

void linemap_free_adhoc_table(linemap_table *table)
{
    if (table->adhoc_index != nullptr)
        slot_table_delete(table->adhoc_index);
    table->adhoc_index = nullptr;
    std::free(table->adhoc_rising);
    table->adhoc_rising = nullptr;
    table->adhoc_rising_used = table->adhoc_rising_allocated = 0;
}

// A shape: its macro, its token count and its number of arguments' tokens,
// then two words per token: a location, and the index of the token's
// spelling among the map's words or NOT_AN_ARGUMENT (see
// expansion_map_record).
struct macro_shape {
    const ident_node *macro;
    unsigned token_count;
    unsigned arguments;
};

static location_t *shape_tokens(macro_shape *shape)
{
    return reinterpret_cast<location_t *>(shape + 1);
}

static const location_t *shape_tokens(const macro_shape *shape)
{
    return reinterpret_cast<const location_t *>(shape + 1);
}

void linemap_free_table(linemap_table *table)
{
    for (unsigned i = 0; i < table->location_chunks_used; i++)
        std::free(table->location_chunks[i].words);
    std::free(table->location_chunks);
    table->location_chunks = nullptr;
    table->location_chunks_used = table->location_chunks_allocated = 0;
    table->location_cursor = table->location_limit = nullptr;
    std::free(table->macro_map_records);
    table->macro_map_records = nullptr;
    table->macro_map_records_used = table->macro_map_records_allocated = 0;
    for (unsigned i = 0; i < table->shapes_used; i++)
        std::free(table->shapes[i]);
    std::free(table->shapes);
    std::free(table->shape_slots);
    table->shapes = nullptr;
    table->shape_slots = nullptr;
    table->shapes_used = table->shapes_allocated = 0;
    std::free(table->file_maps);
    std::free(table->macro_maps);
    std::free(table->adhoc_entries);
    std::free(table->token_range_bases);
    std::free(table->token_range_offsets);
    std::free(table->token_range_lengths);
    std::free(table->token_ranges_far);
    std::free(table->late_token_ranges);
    table->file_maps = nullptr;
    table->macro_maps = nullptr;
    table->adhoc_entries = nullptr;
    table->token_range_bases = nullptr;
    table->token_range_offsets = nullptr;
    table->token_range_lengths = nullptr;
    table->token_ranges_far = nullptr;
    table->token_ranges_allocated = table->token_ranges_used = 0;
    table->token_ranges_far_allocated = table->token_ranges_far_used = 0;
    table->late_token_ranges = nullptr;
    table->late_token_ranges_allocated = table->late_token_ranges_used = 0;
    table->file_maps_allocated = table->file_maps_used = 0;
    table->macro_maps_allocated = table->macro_maps_used = 0;
    table->adhoc_allocated = table->adhoc_used = 0;
    linemap_free_adhoc_table(table);
    linemap_free_file_names(table);
    release_held_blocks(&table->held);
}

// The smallest chunk of the arena, in words; the first chunk may be
// smaller, so that a small unit needs no allocation that the allocator maps.
constexpr size_t LOCATION_CHUNK_WORDS = size_t(1) << 16;
constexpr size_t LOCATION_FIRST_CHUNK_WORDS = size_t(1) << 12;

// The handle of the arena's cursor.
static uint32_t cursor_handle(const linemap_table *table)
{
    if (table->location_chunks_used == 0)
        return 0;
    const location_chunk &newest = table->location_chunks[table->location_chunks_used - 1];
    return newest.base + uint32_t(table->location_cursor - newest.words);
}

// WORDS words of the arena at its cursor; returns their handle and sets
// *AT to them. A request that does not fit starts a chunk of at least
// twice its size, so that the room a chunk leaves unused at its end stays
// below what the next one holds, and words given back at the cursor (a
// map trimmed) leave room for the next map as long.
static uint32_t arena_words(linemap_table *table, size_t words, location_t **at)
{
    if (words > size_t(table->location_limit - table->location_cursor)) {
        size_t size = std::max(table->location_chunks_used == 0 ? LOCATION_FIRST_CHUNK_WORDS
                                                                : LOCATION_CHUNK_WORDS,
                               2 * words);
        uint32_t base = 0;
        if (table->location_chunks_used != 0) {
            const location_chunk &newest = table->location_chunks[table->location_chunks_used - 1];
            base = newest.base + newest.size;
        }
        // The handles of every word of the arena fit in 32 bits.
        ORV_ASSERT(size <= 0xFFFFFFFFu - base);
        if (table->location_chunks_used == table->location_chunks_allocated) {
            table->location_chunks_allocated =
                table->location_chunks_allocated == 0 ? 16 : 2 * table->location_chunks_allocated;
            table->location_chunks = static_cast<location_chunk *>(realloc_or_exit(
                table->location_chunks, table->location_chunks_allocated * sizeof(location_chunk)));
        }
        auto *chunk_words =
            static_cast<location_t *>(table->realloc_hook(nullptr, size * sizeof(location_t)));
        table->location_chunks[table->location_chunks_used++] = {chunk_words, base, uint32_t(size)};
        table->location_cursor = chunk_words;
        table->location_limit = chunk_words + size;
    }
    uint32_t handle = cursor_handle(table);
    *at = table->location_cursor;
    table->location_cursor += words;
    return handle;
}

// The arena's words from HANDLE on.
static location_t *arena_at(const linemap_table *table, uint32_t handle)
{
    const location_chunk *chunks = table->location_chunks;
    unsigned used = table->location_chunks_used;
    if (used == 0)
        return nullptr;
    // The last chunk whose base is at most the handle, in [low, high).
    unsigned low = 0, high = used;
    if (handle >= chunks[used - 1].base)
        low = used - 1;
    while (high - low > 1) {
        unsigned middle = low + (high - low) / 2;
        if (chunks[middle].base <= handle)
            low = middle;
        else
            high = middle;
    }
    return chunks[low].words + (handle - chunks[low].base);
}

// The whole form of token range INDEX, which has the distance
// TOKEN_RANGE_FAR.
static const token_range_far &far_token_range(const linemap_table *table, unsigned index)
{
    const token_range_far *far = table->token_ranges_far;
    const token_range_far *far_end = far + table->token_ranges_far_used;
    const token_range_far *found =
        std::lower_bound(far, far_end, index, [](const token_range_far &range, unsigned key) {
            return range.index < key;
        });
    ORV_ASSERT(found != far_end && found->index == index);
    return *found;
}

static location_t token_range_locus(const linemap_table *table, unsigned index)
{
    if (index & TOKEN_RANGE_LATE_BIT)
        return table->late_token_ranges[index & ~TOKEN_RANGE_LATE_BIT].start;
    uint16_t offset = table->token_range_offsets[index];
    if (offset == TOKEN_RANGE_FAR)
        return far_token_range(table, index).locus;
    return table->token_range_bases[index / TOKEN_RANGE_BLOCK] + offset;
}

static location_span token_range_span(const linemap_table *table, unsigned index)
{
    if (index & TOKEN_RANGE_LATE_BIT)
        return table->late_token_ranges[index & ~TOKEN_RANGE_LATE_BIT];
    uint16_t offset = table->token_range_offsets[index];
    if (offset == TOKEN_RANGE_FAR) {
        const token_range_far &range = far_token_range(table, index);
        return {range.locus, range.finish};
    }
    location_t locus = table->token_range_bases[index / TOKEN_RANGE_BLOCK] + offset;
    return {locus, locus + table->token_range_lengths[index]};
}

// The first token range whose locus is at least LOCUS (the count of them
// when there is none): the last block that begins at most at LOCUS, then
// the ranges in it.
static unsigned token_range_at_or_above(const linemap_table *table, location_t locus)
{
    unsigned used = table->token_ranges_used;
    const location_t *bases = table->token_range_bases;
    const location_t *bases_end = bases + (used + TOKEN_RANGE_BLOCK - 1) / TOKEN_RANGE_BLOCK;
    const location_t *after = std::upper_bound(bases, bases_end, locus);
    if (after == bases)
        return 0;
    unsigned index = unsigned(after - bases - 1) * TOKEN_RANGE_BLOCK;
    unsigned end = std::min(used, index + TOKEN_RANGE_BLOCK);
    while (index < end && token_range_locus(table, index) < locus)
        index++;
    return index;
}

void linemap_rehash_adhoc_table(linemap_table *table)
{
    linemap_free_adhoc_table(table);
    table->adhoc_index = slot_table_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
    adhoc_search_table = table;
    table->adhoc_top_locus = 0;
    for (unsigned i = 0; i < table->adhoc_used; i++) {
        *slot_table_find_slot(table->adhoc_index, adhoc_element(i), true) = adhoc_element(i);
        table->adhoc_top_locus = std::max(table->adhoc_top_locus, table->adhoc_entries[i].locus);
    }
    if (table->token_ranges_used != 0)
        table->adhoc_top_locus = std::max(table->adhoc_top_locus,
                                          token_range_locus(table, table->token_ranges_used - 1));
}

// Makes room for one more map in an array of maps of SIZE bytes: 256 maps
// the first time, then half as many again (an expansion-heavy unit makes
// hundreds of thousands of maps, so doubling would leave much of the array
// unused), as the rounding hook allows.
static void *grow_map_array(linemap_table *table, void *maps, unsigned *allocated, size_t size)
{
    size_t bytes = *allocated == 0 ? 256 * size : (size_t(*allocated) + *allocated / 2) * size;
    if (table->round_size_hook != nullptr)
        bytes = table->round_size_hook(bytes);
    unsigned count = static_cast<unsigned>(bytes / size);
    // The new room is cleared map by map as it is handed out, so pages that
    // no map reaches are never touched.
    maps = table->realloc_hook(maps, size_t(count) * size);
    *allocated = count;
    return maps;
}

void *linemap_reserve_map(linemap_table *table, location_t start)
{
    if (start <= LINE_MAP_MAX_LOCATION) {
        if (table->file_maps_used == table->file_maps_allocated)
            table->file_maps = static_cast<file_line_map *>(grow_map_array(
                table, table->file_maps, &table->file_maps_allocated, sizeof(file_line_map)));
        file_line_map *map = &table->file_maps[table->file_maps_used++];
        *map = {};
        map->start_location = start;
        return map;
    }
    if (table->macro_maps_used == table->macro_maps_allocated)
        table->macro_maps = static_cast<expansion_line_map *>(grow_map_array(
            table, table->macro_maps, &table->macro_maps_allocated, sizeof(expansion_line_map)));
    expansion_line_map *map = &table->macro_maps[table->macro_maps_used++];
    *map = {};
    map->start_location = start;
    return map;
}

const file_line_map *linemap_new_file_map(linemap_table *table, int reason, unsigned sysp,
                                          const char *file, int first_line)
{
    location_t start;
    if (table->top_location > 0x5FFFFFFF) {
        start = table->top_location + 1;
    } else {
        location_t step = location_t{1} << table->range_bits_default;
        start = table->top_location + step;
        if (table->range_bits_default != 0)
            start &= ~(step - 1);
    }

    const file_line_map *previous = last_file_map(table);
    if (reason == LC_LEAVE && file == nullptr &&
        (previous == nullptr || !linemap_has_includer(previous))) {
        table->include_depth--;
        return nullptr;
    }
    // The file locations are spent. The map starts at the last file location
    // (never below an earlier map, so that lookups stay sorted) and the top
    // stays there: every later line is the unknown location.
    bool exhausted = start > LINE_MAP_MAX_LOCATION;
    if (exhausted)
        start = LINE_MAP_MAX_LOCATION;

    // The map being left and the one returned to, by index: reserving may
    // move the array.
    unsigned previous_index = previous != nullptr ? file_map_index(table, previous) : 0;
    long includer_index = -1;
    if (reason == LC_LEAVE && previous != nullptr) {
        const file_line_map *includer = linemap_includer_map(table, previous);
        if (includer != nullptr)
            includer_index = file_map_index(table, includer);
    }

    file_line_map *map = static_cast<file_line_map *>(linemap_reserve_map(table, start));
    map->reason = static_cast<uint8_t>(reason);
    if (file != nullptr && file[0] == '\0' && reason != LC_RENAME_VERBATIM)
        file = "<stdin>";
    if (reason == LC_RENAME_VERBATIM)
        reason = LC_RENAME;

    if (reason == LC_LEAVE && file == nullptr && includer_index >= 0) {
        const file_line_map *includer = &table->file_maps[includer_index];
        const file_line_map *after = includer + 1;
        file = includer->file;
        sysp = includer->sysp;
        first_line = line_of(includer, after->start_location);
    }

    map->sysp = static_cast<uint8_t>(sysp);
    map->file = file;
    map->first_line = first_line;
    table->file_maps_cache = table->file_maps_used - 1;
    map->column_and_range_bits = 0;
    map->range_bits = 0;
    table->top_location = table->top_line_location = start;
    table->column_hint = exhausted ? 1 : 0;

    const file_line_map *before = previous != nullptr ? &table->file_maps[previous_index] : nullptr;
    if (reason == LC_ENTER) {
        if (table->include_depth == 0 || before == nullptr) {
            map->included_from = 0;
        } else {
            location_t last = start - 1 - before->start_location;
            last &= ~low_bits_mask(before->column_and_range_bits);
            map->included_from = last + before->start_location;
            if (table->echo_includes) {
                for (int i = 0; i < table->include_depth; i++)
                    std::fputc('.', stderr);
                std::fprintf(stderr, " %s\n", file);
            }
        }
        table->include_depth++;
    } else if (reason == LC_RENAME) {
        map->included_from = before != nullptr ? before->included_from : 0;
    } else if (reason == LC_LEAVE) {
        map->included_from =
            includer_index >= 0 ? table->file_maps[includer_index].included_from : 0;
        table->include_depth--;
    }
    return map;
}

expansion_line_map *linemap_new_expansion_map(linemap_table *table, const ident_node *macro,
                                              location_t expansion_point, unsigned token_count)
{
    location_t lowest = lowest_macro_start(table);
    if (token_count > lowest - LINE_MAP_MIN_MACRO_LOCATION)
        return nullptr;
    location_t start = lowest - token_count;
    if (table->macro_map_records_used == table->macro_map_records_allocated) {
        // Record indexes stay below the form bits.
        ORV_ASSERT(table->macro_map_records_allocated < MACRO_BY_OFFSETS / 2);
        table->macro_map_records = static_cast<expansion_map_record *>(
            grow_map_array(table, table->macro_map_records, &table->macro_map_records_allocated,
                           sizeof(expansion_map_record)));
    }
    unsigned record = table->macro_map_records_used++;
    table->macro_map_records[record] = {macro, token_count, 0};
    expansion_line_map *map = static_cast<expansion_line_map *>(linemap_reserve_map(table, start));
    location_t *words;
    map->words = arena_words(table, 2 * size_t(token_count), &words);
    if (token_count != 0)  // an empty expansion has no array to clear
        std::memset(words, 0, 2 * size_t(token_count) * sizeof(location_t));
    map->expansion_point = expansion_point;
    map->form = record;
    table->macro_maps_cache = table->macro_maps_used - 1;
    return map;
}

static bool follows_shape(const expansion_line_map *map)
{
    return (map->form & MACRO_FORM_BITS) == MACRO_BY_SHAPE;
}

static bool by_offsets(const expansion_line_map *map)
{
    return (map->form & MACRO_FORM_BITS) == MACRO_BY_OFFSETS;
}

// A map by offsets: the words of its macro and of its two bases, then a
// byte per token.
constexpr unsigned OFFSET_HEADER_WORDS = 4;
static_assert(sizeof(const ident_node *) <= 2 * sizeof(location_t));
// The most tokens a map by offsets takes (their bytes are gathered on the
// stack before they are written over the pairs).
constexpr unsigned OFFSET_MAX_TOKENS = 256;

static size_t offset_form_words(unsigned count)
{
    return OFFSET_HEADER_WORDS + (size_t(count) + 3) / 4;
}

static const macro_shape *shape_of(const linemap_table *table, const expansion_line_map *map)
{
    return table->shapes[map->form & ~MACRO_FORM_BITS];
}

static expansion_map_record *record_of(const linemap_table *table, const expansion_line_map *map)
{
    return &table->macro_map_records[map->form];
}

const ident_node *linemap_macro_map_macro(const linemap_table *table, const expansion_line_map *map)
{
    if (by_offsets(map)) {
        const ident_node *macro;
        std::memcpy(&macro, arena_at(table, map->words), sizeof macro);
        return macro;
    }
    return follows_shape(map) ? shape_of(table, map)->macro : record_of(table, map)->macro;
}

unsigned linemap_macro_map_token_count(const linemap_table *table, const expansion_line_map *map)
{
    if (by_offsets(map))
        return map->form & ~MACRO_FORM_BITS;
    return follows_shape(map) ? shape_of(table, map)->token_count
                              : record_of(table, map)->token_count;
}

uint32_t linemap_macro_map_form(const linemap_table *table, const expansion_line_map *map)
{
    return map->form & MACRO_FORM_BITS ? map->form : record_of(table, map)->run_count;
}

// Whether token INDEX with SPELLING and DEFINITION continues the run whose
// first token FIRST has the pair at PAIR; *STEPS tells whether the run's
// spelling locations rise (settled by its second token).
static bool continues_run(const location_t *pair, unsigned first, bool *steps, unsigned index,
                          location_t spelling, location_t definition)
{
    if (definition != pair[1])
        return false;
    location_t offset = index - first;
    if (offset == 1 && (spelling == pair[0] || spelling == pair[0] + 1)) {
        *steps = spelling != pair[0];
        return true;
    }
    return spelling == pair[0] + (*steps ? offset : 0);
}

// Shapes. A token is a replacement list's own when its spelling is its
// definition location; any other token is an argument's.
constexpr unsigned SHAPE_SLOT_COUNT = 1u << 14;
// A slot with this bit names the last map trimmed with its hash; without
// it, a slot holds a shape's index + 1 (0: empty).
constexpr uint32_t SHAPE_SLOT_MAP = 0x80000000u;
constexpr location_t NOT_AN_ARGUMENT = 0xFFFFFFFFu;
constexpr unsigned SHAPE_COUNT_LIMIT = 1u << 30;

// The word a token's pattern rests on: the location of an own token, the
// definition of an argument's.
static location_t pattern_word(location_t spelling, location_t definition, bool *own)
{
    *own = spelling == definition;
    return *own ? spelling : definition;
}

// A hash of MACRO and the pattern of the USED token pairs at PAIRS.
static uint32_t pattern_hash(const ident_node *macro, const location_t *pairs, unsigned used)
{
    uint32_t hash =
        (2166136261u ^ used ^ uint32_t(reinterpret_cast<uintptr_t>(macro) >> 4)) * 16777619u;
    for (unsigned i = 0; i < used; i++) {
        bool own;
        location_t word = pattern_word(pairs[2 * i], pairs[2 * i + 1], &own);
        hash = (hash ^ word ^ (own ? 0u : 0x5BD1E995u)) * 16777619u;
    }
    return hash;
}

// Whether SHAPE is that of MACRO's USED pairs at PAIRS.
static bool shape_matches(const macro_shape *shape, const ident_node *macro,
                          const location_t *pairs, unsigned used)
{
    if (shape->macro != macro || shape->token_count != used)
        return false;
    const location_t *tokens = shape_tokens(shape);
    for (unsigned i = 0; i < used; i++) {
        bool own;
        location_t word = pattern_word(pairs[2 * i], pairs[2 * i + 1], &own);
        if (tokens[2 * i] != word || (tokens[2 * i + 1] == NOT_AN_ARGUMENT) != own)
            return false;
    }
    return true;
}

// Whether the trimmed map SEEN has the pattern of MACRO's USED pairs at
// PAIRS.
static bool map_matches(const linemap_table *table, const expansion_line_map *seen,
                        const ident_node *macro, const location_t *pairs, unsigned used)
{
    if (linemap_macro_map_macro(table, seen) != macro ||
        linemap_macro_map_token_count(table, seen) != used)
        return false;
    for (unsigned i = 0; i < used; i++) {
        location_t spelling, definition;
        linemap_macro_token_locations(table, seen, i, &spelling, &definition);
        bool own, seen_own;
        location_t word = pattern_word(pairs[2 * i], pairs[2 * i + 1], &own);
        if (pattern_word(spelling, definition, &seen_own) != word || seen_own != own)
            return false;
    }
    return true;
}

static unsigned new_shape(linemap_table *table, const ident_node *macro, const location_t *pairs,
                          unsigned used)
{
    if (table->shapes_used == table->shapes_allocated) {
        table->shapes_allocated = table->shapes_allocated == 0 ? 64 : 2 * table->shapes_allocated;
        table->shapes = static_cast<macro_shape **>(realloc_or_exit(
            table->shapes, size_t(table->shapes_allocated) * sizeof(macro_shape *)));
    }
    static_assert(sizeof(macro_shape) % alignof(location_t) == 0);
    auto *shape = static_cast<macro_shape *>(
        malloc_or_exit(sizeof(macro_shape) + 2 * size_t(used) * sizeof(location_t)));
    location_t *tokens = shape_tokens(shape);
    unsigned arguments = 0;
    for (unsigned i = 0; i < used; i++) {
        bool own;
        tokens[2 * i] = pattern_word(pairs[2 * i], pairs[2 * i + 1], &own);
        tokens[2 * i + 1] = own ? NOT_AN_ARGUMENT : arguments++;
    }
    shape->macro = macro;
    shape->token_count = used;
    shape->arguments = arguments;
    table->shapes[table->shapes_used] = shape;
    return table->shapes_used++;
}

// The index of the shape of MAP's USED pairs at PAIRS, or -1 when there is
// none. A pattern gets a shape when it is met the second time, so that an
// expansion whose pattern is its own costs no shape.
static long find_shape(linemap_table *table, const expansion_line_map *map, const location_t *pairs,
                       unsigned used)
{
    if (table->shape_slots == nullptr)
        table->shape_slots =
            static_cast<uint32_t *>(calloc_or_exit(SHAPE_SLOT_COUNT, sizeof(uint32_t)));
    const ident_node *macro = linemap_macro_map_macro(table, map);
    uint32_t *slot = &table->shape_slots[pattern_hash(macro, pairs, used) & (SHAPE_SLOT_COUNT - 1)];
    if (*slot != 0 && !(*slot & SHAPE_SLOT_MAP)) {
        if (shape_matches(table->shapes[*slot - 1], macro, pairs, used))
            return long(*slot - 1);
    } else if (*slot != 0 && table->shapes_used < SHAPE_COUNT_LIMIT &&
               map_matches(table, &table->macro_maps[*slot & ~SHAPE_SLOT_MAP], macro, pairs,
                           used)) {
        unsigned shape = new_shape(table, macro, pairs, used);
        *slot = shape + 1;
        return long(shape);
    }
    size_t index = size_t(map - table->macro_maps);
    if (index < SHAPE_SLOT_MAP)
        *slot = SHAPE_SLOT_MAP | uint32_t(index);
    return -1;
}

// Whether the USED tokens at PAIRS, all a replacement list's own, fit a
// map by offsets in fewer words than their pairs; sets BASES[0] and
// BASES[1] to the lowest location without and with bit 31.
static bool offsets_fit(const location_t *pairs, unsigned used, location_t bases[2])
{
    if (used < 3 || used > OFFSET_MAX_TOKENS)
        return false;
    bases[0] = bases[1] = MAX_LOCATION_T | ADHOC_LOCATION_BIT;
    for (unsigned i = 0; i < used; i++) {
        location_t location = pairs[2 * i];
        location_t &base = bases[location >> 31];
        base = std::min(base, location);
    }
    for (unsigned i = 0; i < used; i++) {
        location_t location = pairs[2 * i];
        if (location - bases[location >> 31] > 0x7F)
            return false;
    }
    return true;
}

void linemap_trim_expansion_map(linemap_table *table, expansion_line_map *map, unsigned used)
{
    ORV_ASSERT(!follows_shape(map) && !by_offsets(map));
    expansion_map_record *record = record_of(table, map);
    ORV_ASSERT(record->run_count == 0);
    if (used == 0)
        return;
    location_t *pairs = arena_at(table, map->words);
    bool at_cursor = pairs + 2 * size_t(record->token_count) == table->location_cursor;
    if (used < record->token_count)
        record->token_count = used;
    // One pass counts what each form would take: the runs; the segments of
    // tokens that share a definition location, or whose definition is their
    // spelling (none when a token's definition location is 0 but its
    // spelling is not: 0 stands for the spelling); and the arguments' tokens.
    unsigned runs = 0, first = 0, segments = 0, arguments = 0;
    bool steps = false, by_spellings = true;
    location_t segment_definition = 0;
    for (unsigned i = 0; i < used; i++) {
        location_t spelling = pairs[2 * i], definition = pairs[2 * i + 1];
        if (i == 0 || !continues_run(&pairs[2 * first], first, &steps, i, spelling, definition)) {
            runs++;
            first = i;
            steps = false;
        }
        arguments += definition != spelling;
        by_spellings = by_spellings && (definition != 0 || spelling == 0);
        location_t kind = definition == spelling ? 0 : definition;
        segments += i == 0 || kind != segment_definition;
        segment_definition = kind;
    }
    // A run takes three words, a token two; by spellings, a token takes one
    // and a segment two; by a shape, an argument's token one.
    size_t words = 2 * size_t(used);
    size_t fewest = std::min(words, 3 * size_t(runs));
    if (by_spellings)
        fewest = std::min(fewest, size_t(used) + 2 * size_t(segments));
    // A shape takes two words per token; it is sought only while that stays
    // within four times the map's fewest words, so that the shapes together
    // take memory in proportion to the maps, however deep the nesting that
    // makes long maps of few runs.
    long shape =
        arguments < fewest && used <= 2 * fewest ? find_shape(table, map, pairs, used) : -1;
    location_t bases[2];
    if (shape < 0 && arguments == 0 && offsets_fit(pairs, used, bases)) {
        // The bytes are made before the words over the pairs are written;
        // the record goes back when it is the newest.
        unsigned char bytes[OFFSET_MAX_TOKENS];
        for (unsigned i = 0; i < used; i++) {
            location_t location = pairs[2 * i];
            unsigned high = location >> 31;
            bytes[i] = static_cast<unsigned char>((high << 7) | (location - bases[high]));
        }
        const ident_node *macro = record->macro;
        if (map->form + 1 == table->macro_map_records_used)
            table->macro_map_records_used--;
        words = offset_form_words(used);
        std::memset(pairs, 0, words * sizeof(location_t));
        std::memcpy(pairs, &macro, sizeof macro);
        pairs[2] = bases[0];
        pairs[3] = bases[1];
        std::memcpy(pairs + OFFSET_HEADER_WORDS, bytes, used);
        map->form = MACRO_BY_OFFSETS | used;
    } else if (shape >= 0) {
        // The arguments' spellings move to the front in place (token I's
        // is read before word I is written). The shape holds what the
        // record did; the newest record goes back.
        unsigned kept = 0;
        for (unsigned i = 0; i < used; i++)
            if (pairs[2 * i] != pairs[2 * i + 1])
                pairs[kept++] = pairs[2 * i];
        if (map->form + 1 == table->macro_map_records_used)
            table->macro_map_records_used--;
        map->form = MACRO_BY_SHAPE | uint32_t(shape);
        words = arguments;
    } else if (by_spellings &&
               size_t(used) + 2 * size_t(segments) < std::min(words, 3 * size_t(runs))) {
        // The spellings move to the front in place (token I's is read before
        // word I is written); the segments wait in their own array, as
        // their words still hold pairs.
        location_t local[256];
        location_t *kept = segments <= 128 ? local
                                           : static_cast<location_t *>(malloc_or_exit(
                                                 2 * size_t(segments) * sizeof(location_t)));
        unsigned segment = 0;
        for (unsigned i = 0; i < used; i++) {
            location_t spelling = pairs[2 * i], definition = pairs[2 * i + 1];
            location_t kind = definition == spelling ? 0 : definition;
            if (i == 0 || kind != kept[2 * (segment - 1) + 1]) {
                kept[2 * segment] = i;
                kept[2 * segment + 1] = kind;
                segment++;
            }
            pairs[i] = spelling;
        }
        std::memcpy(pairs + used, kept, 2 * size_t(segments) * sizeof(location_t));
        if (kept != local)
            std::free(kept);
        record->run_count = segments | MACRO_BY_SPELLINGS;
        words = size_t(used) + 2 * size_t(segments);
    } else if (3 * size_t(runs) < words) {
        // The runs' pairs move to the front in place: run R begins at a
        // token whose index is at least R, read before the pair is
        // written. Their first indexes go where later pairs still lie, so
        // they wait in STARTS.
        uint32_t local[256];
        uint32_t *starts =
            runs <= 256 ? local : static_cast<uint32_t *>(malloc_or_exit(runs * sizeof(uint32_t)));
        unsigned run = 0;
        steps = false;
        for (unsigned i = 0; i < used; i++) {
            location_t spelling = pairs[2 * i], definition = pairs[2 * i + 1];
            if (i == 0 || !continues_run(&pairs[2 * (run - 1)], starts[run - 1] & ~MACRO_RUN_STEPS,
                                         &steps, i, spelling, definition)) {
                if (run > 0 && steps)
                    starts[run - 1] |= MACRO_RUN_STEPS;
                pairs[2 * run] = spelling;
                pairs[2 * run + 1] = definition;
                starts[run++] = i;
                steps = false;
            }
        }
        if (steps)
            starts[run - 1] |= MACRO_RUN_STEPS;
        std::memcpy(pairs + 2 * size_t(runs), starts, runs * sizeof(uint32_t));
        if (starts != local)
            std::free(starts);
        record->run_count = runs;
        words = 3 * size_t(runs);
    }
    // Words at the arena's cursor give back what they no longer hold.
    if (at_cursor)
        table->location_cursor = pairs + words;
}

location_t linemap_set_macro_token(linemap_table *table, expansion_line_map *map, unsigned index,
                                   location_t spelling, location_t definition)
{
    return linemap_set_macro_tokens(table, map, index, &spelling, 1, definition);
}

location_t linemap_set_macro_tokens(linemap_table *table, expansion_line_map *map, unsigned index,
                                    const location_t *spellings, unsigned count,
                                    location_t definition)
{
    ORV_ASSERT(!follows_shape(map) && !by_offsets(map));
    const expansion_map_record *record = record_of(table, map);
    ORV_ASSERT(size_t(index) + count <= record->token_count && record->run_count == 0);
    location_t *pair = arena_at(table, map->words) + 2 * size_t(index);
    for (unsigned j = 0; j < count; j++) {
        pair[2 * j] = spellings[j];
        pair[2 * j + 1] = definition;
    }
    return map->start_location + index;
}

size_t linemap_macro_map_words(const linemap_table *table, const expansion_line_map *map)
{
    if (follows_shape(map))
        return shape_of(table, map)->arguments;
    if (by_offsets(map))
        return offset_form_words(map->form & ~MACRO_FORM_BITS);
    const expansion_map_record *record = record_of(table, map);
    if (record->run_count == 0)
        return 2 * size_t(record->token_count);
    if (record->run_count & MACRO_BY_SPELLINGS)
        return record->token_count + 2 * size_t(record->run_count & ~MACRO_BY_SPELLINGS);
    return 3 * size_t(record->run_count);
}

void linemap_macro_token_locations(const linemap_table *table, const expansion_line_map *map,
                                   unsigned index, location_t *spelling, location_t *definition)
{
    const location_t *words = arena_at(table, map->words);
    if (follows_shape(map)) {
        const location_t *token = shape_tokens(shape_of(table, map)) + 2 * size_t(index);
        *definition = token[0];
        *spelling = token[1] == NOT_AN_ARGUMENT ? token[0] : words[token[1]];
        return;
    }
    if (by_offsets(map)) {
        unsigned char byte =
            reinterpret_cast<const unsigned char *>(words + OFFSET_HEADER_WORDS)[index];
        *spelling = *definition = words[2 + (byte >> 7)] + (byte & 0x7Fu);
        return;
    }
    const expansion_map_record *record = record_of(table, map);
    if (record->run_count == 0) {
        *spelling = words[2 * size_t(index)];
        *definition = words[2 * size_t(index) + 1];
        return;
    }
    if (record->run_count & MACRO_BY_SPELLINGS) {
        // The last segment that begins at most at INDEX, in [low, high).
        const location_t *segments = words + record->token_count;
        unsigned low = 0, high = record->run_count & ~MACRO_BY_SPELLINGS;
        while (high - low > 1) {
            unsigned middle = low + (high - low) / 2;
            if (segments[2 * middle] <= index)
                low = middle;
            else
                high = middle;
        }
        *spelling = words[index];
        *definition = segments[2 * low + 1] != 0 ? segments[2 * low + 1] : *spelling;
        return;
    }
    // The last run that begins at most at INDEX, in [low, high); the runs'
    // first token indexes follow their pairs.
    const uint32_t *starts = words + 2 * size_t(record->run_count);
    unsigned low = 0, high = record->run_count;
    while (high - low > 1) {
        unsigned middle = low + (high - low) / 2;
        if ((starts[middle] & ~MACRO_RUN_STEPS) <= index)
            low = middle;
        else
            high = middle;
    }
    location_t offset = index - (starts[low] & ~MACRO_RUN_STEPS);
    *spelling = words[2 * low] + ((starts[low] & MACRO_RUN_STEPS) ? offset : 0);
    *definition = words[2 * low + 1];
}

location_t linemap_begin_line(linemap_table *table, int line, unsigned column_hint)
{
    file_line_map *map = last_file_map(table);
    ORV_ASSERT(map != nullptr);
    location_t top = table->top_location;
    int last_line = line_of(map, table->top_line_location);
    unsigned bits = map->column_and_range_bits;
    unsigned column_bits = bits - map->range_bits;
    long jump = long(line) - last_line;

    bool new_map = line < last_line || (jump > 10 && bits * jump > 1000) ||
                   column_hint >= (1u << column_bits) || (column_hint <= 80 && column_bits > 9) ||
                   (top > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && map->range_bits > 0) ||
                   (top > LINE_MAP_MAX_LOCATION_WITH_COLS &&
                    (table->column_hint != 0 || top > LINE_MAP_MAX_LOCATION));

    location_t result;
    if (!new_map) {
        result = table->top_line_location + (location_t(jump) << bits);
    } else if (top >= LINE_MAP_MAX_LOCATION) {
        result = location_t{LINE_MAP_MAX_LOCATION} + 1;
    } else {
        unsigned range_bits;
        if (column_hint > 4096 || top > LINE_MAP_MAX_LOCATION_WITH_COLS) {
            column_bits = range_bits = 0;
            column_hint = 1;
        } else {
            column_bits = 7;
            while (column_hint >= (1u << column_bits))
                column_bits++;
            column_hint = 1u << column_bits;
            range_bits = top > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES
                             ? 0
                             : static_cast<unsigned>(table->range_bits_default);
        }
        bits = column_bits + range_bits;
        location_t top_column =
            ((top - map->start_location) & low_bits_mask(map->column_and_range_bits)) >>
            map->range_bits;
        bool reuse = map->start_location == table->top_line_location && line >= last_line &&
                     top_column < (1u << column_bits) &&
                     (uint64_t(line - map->first_line) >> (32 - bits)) == 0 &&
                     range_bits >= map->range_bits;
        if (!reuse) {
            const char *file = map->file;
            unsigned sysp = map->sysp;
            map = const_cast<file_line_map *>(
                linemap_new_file_map(table, LC_RENAME, sysp, file, line));
        }
        map->column_and_range_bits = static_cast<uint8_t>(bits);
        map->range_bits = static_cast<uint8_t>(range_bits);
        result = map->start_location + (location_t(line - map->first_line) << bits);
        table->column_hint = column_hint;
    }

    if (result > LINE_MAP_MAX_LOCATION) {
        table->top_location = table->top_line_location = LINE_MAP_MAX_LOCATION;
        table->column_hint = 1;
        return 0;
    }
    table->top_line_location = result;
    if (result > table->top_location)
        table->top_location = result;
    return result;
}

location_t linemap_begin_next_line(linemap_table *table, unsigned column_hint)
{
    int line = linemap_expansion_line(table, table->top_line_location);
    return linemap_begin_line(table, line < LINE_NUMBER_MAX ? line + 1 : line, column_hint);
}

location_t linemap_column_location(linemap_table *table, unsigned column)
{
    if (column >= table->column_hint) {
        if (table->top_line_location > LINE_MAP_MAX_LOCATION_WITH_COLS || column > 4096)
            return table->top_line_location;
        const file_line_map *map = last_file_map(table);
        location_t restarted =
            linemap_begin_line(table, line_of(map, table->top_line_location), column + 50);
        map = last_file_map(table);
        if (map->column_and_range_bits == map->range_bits)
            return restarted;
    }
    const file_line_map *map = last_file_map(table);
    location_t location = table->top_line_location + (location_t(column) << map->range_bits);
    if (location > table->top_location)
        table->top_location = location;
    return location;
}

// The location of LINE and COLUMN in MAP, without raising the top.
static location_t location_at(const linemap_table *table, const file_line_map *map, int line,
                              unsigned column)
{
    location_t location =
        map->start_location + (location_t(line - map->first_line) << map->column_and_range_bits);
    if (location <= LINE_MAP_MAX_LOCATION_WITH_COLS)
        location += (column & low_bits_mask(map->column_and_range_bits)) << map->range_bits;
    location_t cap = lowest_macro_start(table) - 1;
    return location < cap ? location : cap;
}

location_t linemap_location_at_line_col(linemap_table *table, const file_line_map *map, int line,
                                        unsigned column)
{
    location_t location = location_at(table, map, line, column);
    if (location > table->top_location)
        table->top_location = location;
    return location;
}

location_t linemap_shift_column(linemap_table *table, location_t location, int offset)
{
    location = linemap_adhoc_locus(table, location);
    if (linemap_is_macro_location(table, location) || offset == 0 ||
        location < RESERVED_LOCATION_COUNT)
        return location;
    const file_line_map *map;
    location_t spelling = linemap_resolve_location(table, location, LRK_SPELLING_LOCATION, &map);
    if (map == nullptr)
        return location;
    location_t shifted = spelling + (location_t(offset) << map->range_bits);
    if (map->start_location >= shifted)
        return location;
    location_parts parts = linemap_expand_location(table, map, spelling);
    const file_line_map *last = last_file_map(table);
    while (map != last && shifted >= map[1].start_location) {
        if (map[1].first_line > parts.line)
            return location;
        map++;
    }
    long column = long(parts.column) + offset;
    unsigned column_bits = map->column_and_range_bits - map->range_bits;
    if (column < 0 || column >= (long(1) << column_bits))
        return location;
    location_t result =
        linemap_location_at_line_col(table, map, parts.line, static_cast<unsigned>(column));
    if (result <= table->top_location && linemap_find_map(table, result) == map)
        return result;
    return location;
}

// The counts of token ranges and of late token ranges after the first
// growth: their distances and the late ranges take 128 KiB each, which the
// allocator maps rather than carves from the heap. The first arrays are
// small (12 KiB and 8 KiB), so that a small unit needs no mapping: a
// mapping costs more than the whole reading of a small unit under the
// sanitizers, which map and unmap it for every reader made and freed.
constexpr unsigned TOKEN_RANGES_FIRST = 4096;
constexpr unsigned TOKEN_RANGES_MAPPED = 65536;
constexpr unsigned LATE_TOKEN_RANGES_FIRST = 1024;
constexpr unsigned LATE_TOKEN_RANGES_MAPPED = 16384;
static_assert(TOKEN_RANGES_FIRST % TOKEN_RANGE_BLOCK == 0);
static_assert(TOKEN_RANGES_MAPPED % TOKEN_RANGE_BLOCK == 0);

// Appends the token range {LOCUS, FINISH}, LOCUS above every entry's.
static location_t add_token_range(linemap_table *table, location_t locus, location_t finish)
{
    if (table->token_ranges_used == table->token_ranges_allocated) {
        ORV_ASSERT(table->token_ranges_allocated < TOKEN_RANGE_LATE_BIT);
        // Arrays doubling in the heap through the middle sizes kept the
        // heap from giving back the reader's large temporary buffers (10
        // MiB more at the peak of a Boost preprocessor run): past the small
        // first arrays they are mapped at once. Pages are touched only as
        // ranges are added.
        unsigned count = table->token_ranges_allocated == 0
                             ? TOKEN_RANGES_FIRST
                             : std::max(2 * table->token_ranges_allocated, TOKEN_RANGES_MAPPED);
        table->token_range_bases = static_cast<location_t *>(realloc_or_exit(
            table->token_range_bases, size_t(count / TOKEN_RANGE_BLOCK) * sizeof(location_t)));
        table->token_range_offsets = static_cast<uint16_t *>(
            realloc_or_exit(table->token_range_offsets, size_t(count) * sizeof(uint16_t)));
        table->token_range_lengths = static_cast<uint8_t *>(
            realloc_or_exit(table->token_range_lengths, size_t(count) * sizeof(uint8_t)));
        table->token_ranges_allocated = count;
    }
    unsigned index = table->token_ranges_used++;
    if (index % TOKEN_RANGE_BLOCK == 0)
        table->token_range_bases[index / TOKEN_RANGE_BLOCK] = locus;
    location_t offset = locus - table->token_range_bases[index / TOKEN_RANGE_BLOCK];
    location_t length = finish - locus;
    if (offset < TOKEN_RANGE_FAR && length <= 0xFF) {
        table->token_range_offsets[index] = uint16_t(offset);
        table->token_range_lengths[index] = uint8_t(length);
    } else {
        if (table->token_ranges_far_used == table->token_ranges_far_allocated) {
            table->token_ranges_far_allocated =
                table->token_ranges_far_allocated == 0 ? 64 : 2 * table->token_ranges_far_allocated;
            table->token_ranges_far = static_cast<token_range_far *>(
                realloc_or_exit(table->token_ranges_far,
                                table->token_ranges_far_allocated * sizeof(token_range_far)));
        }
        table->token_ranges_far[table->token_ranges_far_used++] = {index, locus, finish};
        table->token_range_offsets[index] = TOKEN_RANGE_FAR;
        table->token_range_lengths[index] = 0;
    }
    table->adhoc_top_locus = locus;
    return index | ADHOC_TOKEN_RANGE_BIT | ADHOC_LOCATION_BIT;
}

// The late token range {LOCUS, FINISH}: the one made before, else a new
// one when LOCUS lies above every late range's and token ranges have not
// run out; 0 when it is neither (a full entry holds it). A range that was
// no late one when made had a locus at most the last late one's then, so
// a new one above them all equals no full entry.
static location_t late_token_range(linemap_table *table, location_t locus, location_t finish)
{
    location_span *late = table->late_token_ranges;
    unsigned used = table->late_token_ranges_used;
    constexpr location_t tag = ADHOC_LOCATION_BIT | ADHOC_TOKEN_RANGE_BIT | TOKEN_RANGE_LATE_BIT;
    if (used != 0 && locus <= late[used - 1].start) {
        const location_span *at = std::lower_bound(
            late, late + used, locus,
            [](const location_span &range, location_t key) { return range.start < key; });
        for (; at != late + used && at->start == locus; at++)
            if (at->finish == finish)
                return location_t(at - late) | tag;
        return 0;
    }
    if (used == TOKEN_RANGE_LATE_BIT - 1 || table->token_ranges_used == TOKEN_RANGE_LATE_BIT)
        return 0;
    if (used == table->late_token_ranges_allocated) {
        table->late_token_ranges_allocated =
            used == 0 ? LATE_TOKEN_RANGES_FIRST : std::max(2 * used, LATE_TOKEN_RANGES_MAPPED);
        table->late_token_ranges = static_cast<location_span *>(realloc_or_exit(
            late, size_t(table->late_token_ranges_allocated) * sizeof(location_span)));
    }
    table->late_token_ranges[used] = {locus, finish};
    table->late_token_ranges_used++;
    return used | tag;
}

location_t linemap_attach_range(linemap_table *table, location_t locus, location_t start,
                                location_t finish, void *data)
{
    locus = linemap_adhoc_locus(table, locus);
    if (locus == 0 && data == nullptr)
        return 0;
    if (data == nullptr) {
        location_t lowest = lowest_macro_start(table);
        if (start == locus && finish >= locus && locus >= RESERVED_LOCATION_COUNT &&
            locus < LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && start < lowest && finish < lowest) {
            // The reader's tokens lie in the last file map.
            const file_line_map *map = last_file_map(table);
            if (map == nullptr || locus < map->start_location)
                map = linemap_find_file_map(table, locus);
            unsigned r = map != nullptr ? map->range_bits : 0;
            location_t d = (finish - start) >> r;
            if (d < (location_t{1} << r)) {
                table->optimized_ranges++;
                return locus | d;
            }
        }
        if (start == locus && finish == locus)
            return locus;
        table->unoptimized_ranges++;
    }

    // A token's range above every entry's locus equals no entry: it becomes
    // a token range without a look-up.
    bool token_shaped =
        start == locus && data == nullptr && finish >= locus && finish - locus <= 0xFFFF;
    if (token_shaped && locus > table->adhoc_top_locus &&
        table->token_ranges_used < TOKEN_RANGE_LATE_BIT)
        return add_token_range(table, locus, finish);
    // Otherwise an equal entry, if any, is a token range (found by its
    // locus), a late token range or a full entry.
    if (start == locus && data == nullptr) {
        unsigned same = token_range_at_or_above(table, locus);
        if (same != table->token_ranges_used) {
            location_span span = token_range_span(table, same);
            if (span.start == locus && span.finish == finish)
                return same | ADHOC_TOKEN_RANGE_BIT | ADHOC_LOCATION_BIT;
        }
    }
    if (token_shaped) {
        location_t late = late_token_range(table, locus, finish);
        if (late != 0)
            return late;
    }

    // The candidate is written behind the last entry and becomes an entry
    // only when the index does not hold it yet.
    ORV_ASSERT(table->adhoc_used < ADHOC_TOKEN_RANGE_BIT);
    if (table->adhoc_used == table->adhoc_allocated) {
        unsigned count = table->adhoc_allocated == 0 ? 128 : 2 * table->adhoc_allocated;
        linemap_realloc_fn grow =
            table->realloc_hook != nullptr ? table->realloc_hook : realloc_or_exit;
        table->adhoc_entries = static_cast<adhoc_location_entry *>(
            grow(table->adhoc_entries, size_t(count) * sizeof(adhoc_location_entry)));
        table->adhoc_allocated = count;
    }
    unsigned index = table->adhoc_used;
    table->adhoc_entries[index] = adhoc_location_entry{locus, start, finish, data};
    // A locus above every entry's equals no entry: the candidate becomes one
    // without a look-up and goes to the list of such entries, whose loci
    // rise (the reader's tokens come in rising order), not to the index.
    if (locus > table->adhoc_top_locus) {
        if (table->adhoc_rising_used == table->adhoc_rising_allocated) {
            table->adhoc_rising_allocated =
                table->adhoc_rising_allocated == 0 ? 1024 : 2 * table->adhoc_rising_allocated;
            table->adhoc_rising = static_cast<unsigned *>(realloc_or_exit(
                table->adhoc_rising, size_t(table->adhoc_rising_allocated) * sizeof(unsigned)));
        }
        table->adhoc_rising[table->adhoc_rising_used++] = index;
        table->adhoc_top_locus = locus;
        table->adhoc_used++;
        return index | ADHOC_LOCATION_BIT;
    }
    // Otherwise the equal entry, if any, is in the list (found by its locus)
    // or in the index.
    const unsigned *rising = table->adhoc_rising;
    const unsigned *rising_end = rising + table->adhoc_rising_used;
    const unsigned *same =
        std::lower_bound(rising, rising_end, locus, [table](unsigned entry, location_t key) {
            return table->adhoc_entries[entry].locus < key;
        });
    if (same != rising_end) {
        const adhoc_location_entry &entry = table->adhoc_entries[*same];
        if (entry.locus == locus && entry.start == start && entry.finish == finish &&
            entry.data == data)
            return *same | ADHOC_LOCATION_BIT;
    }
    adhoc_search_table = table;
    void **slot = slot_table_find_slot(table->adhoc_index, adhoc_element(index), true);
    if (*slot != nullptr)
        return static_cast<location_t>(reinterpret_cast<uintptr_t>(*slot) - 2) | ADHOC_LOCATION_BIT;
    *slot = adhoc_element(index);
    table->adhoc_used++;
    return index | ADHOC_LOCATION_BIT;
}

const file_line_map *linemap_find_file_map(linemap_table *table, location_t location)
{
    if (table == nullptr)
        return nullptr;
    location = linemap_adhoc_locus(table, location);
    if (location < RESERVED_LOCATION_COUNT || table->file_maps_used == 0)
        return nullptr;
    const file_line_map *maps = table->file_maps;
    unsigned used = table->file_maps_used;
    unsigned cache = table->file_maps_cache < used ? table->file_maps_cache : 0;
    if (location >= maps[cache].start_location &&
        (cache + 1 == used || location < maps[cache + 1].start_location))
        return &maps[cache];

    // The last map whose start is at most the location, in [low, high).
    unsigned low, high;
    if (location >= maps[cache].start_location) {
        low = cache + 1;
        high = used;
    } else {
        low = 0;
        high = cache;
    }
    if (location < maps[low].start_location)
        return nullptr;
    while (high - low > 1) {
        unsigned middle = low + (high - low) / 2;
        if (maps[middle].start_location <= location)
            low = middle;
        else
            high = middle;
    }
    table->file_maps_cache = low;
    return &maps[low];
}

static const expansion_line_map *find_macro_map(linemap_table *table, location_t location)
{
    const expansion_line_map *maps = table->macro_maps;
    unsigned used = table->macro_maps_used;
    if (used == 0)
        return nullptr;
    unsigned cache = table->macro_maps_cache < used ? table->macro_maps_cache : 0;
    if (location >= maps[cache].start_location &&
        (cache == 0 || location < maps[cache - 1].start_location))
        return &maps[cache];

    // The first map (starts descend) whose start is at most the location, in
    // [low, high).
    unsigned low, high;
    if (location < maps[cache].start_location) {
        low = cache + 1;
        high = used;
    } else {
        low = 0;
        high = cache;
    }
    while (low < high) {
        unsigned middle = low + (high - low) / 2;
        if (maps[middle].start_location <= location)
            high = middle;
        else
            low = middle + 1;
    }
    if (low == used)
        return nullptr;
    table->macro_maps_cache = low;
    return &maps[low];
}

const void *linemap_find_map(linemap_table *table, location_t location)
{
    if (table == nullptr)
        return nullptr;
    location = linemap_adhoc_locus(table, location);
    location = linemap_adhoc_locus(table, location);
    if (location <= LINE_MAP_MAX_LOCATION)
        return linemap_find_file_map(table, location);
    return find_macro_map(table, location);
}

const file_line_map *linemap_includer_map(linemap_table *table, const file_line_map *map)
{
    return linemap_find_file_map(table, map->included_from);
}

bool linemap_has_includer(const file_line_map *map)
{
    return map->included_from != 0;
}

bool linemap_is_expansion_map(const void *map)
{
    // Both kinds of map begin with their start location.
    return map != nullptr && *static_cast<const location_t *>(map) >= LINE_MAP_MIN_MACRO_LOCATION;
}

bool linemap_is_macro_location(const linemap_table *table, location_t location)
{
    return linemap_adhoc_locus(table, location) > LINE_MAP_MAX_LOCATION;
}

location_t linemap_adhoc_locus(const linemap_table *table, location_t location)
{
    if (!is_adhoc_location(location))
        return location;
    if (location & ADHOC_TOKEN_RANGE_BIT)
        return token_range_locus(table, location & ~(ADHOC_LOCATION_BIT | ADHOC_TOKEN_RANGE_BIT));
    return table->adhoc_entries[location & ~ADHOC_LOCATION_BIT].locus;
}

void *linemap_adhoc_data(const linemap_table *table, location_t location)
{
    if (location & ADHOC_TOKEN_RANGE_BIT)
        return nullptr;
    return table->adhoc_entries[location & ~ADHOC_LOCATION_BIT].data;
}

location_span linemap_location_span(linemap_table *table, location_t location)
{
    if (is_adhoc_location(location) && (location & ADHOC_TOKEN_RANGE_BIT)) {
        return token_range_span(table, location & ~(ADHOC_LOCATION_BIT | ADHOC_TOKEN_RANGE_BIT));
    }
    if (is_adhoc_location(location)) {
        const adhoc_location_entry &entry = table->adhoc_entries[location & ~ADHOC_LOCATION_BIT];
        return {entry.start, entry.finish};
    }
    if (location >= RESERVED_LOCATION_COUNT && location < lowest_macro_start(table) &&
        location <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES) {
        const file_line_map *map = linemap_find_file_map(table, location);
        if (map != nullptr) {
            unsigned r = map->range_bits;
            location_t offset = location & low_bits_mask(r);
            location_t start = location - offset;
            return {start, start + (offset << r)};
        }
    }
    return {location, location};
}

location_t linemap_strip_range(linemap_table *table, location_t location)
{
    if (is_adhoc_location(location))
        return linemap_adhoc_locus(table, location);
    if (location >= RESERVED_LOCATION_COUNT && location < lowest_macro_start(table)) {
        const file_line_map *map = linemap_find_file_map(table, location);
        if (map != nullptr)
            return location & ~low_bits_mask(map->range_bits);
    }
    return location;
}

bool linemap_has_no_packed_range(linemap_table *table, location_t location)
{
    if (is_adhoc_location(location))
        return false;
    const void *map = linemap_find_map(table, location);
    if (map == nullptr || linemap_is_expansion_map(map))
        return true;
    return (location & low_bits_mask(static_cast<const file_line_map *>(map)->range_bits)) == 0;
}

location_t linemap_macro_token_spelling(const linemap_table *table, const expansion_line_map *map,
                                        location_t location)
{
    location_t spelling, definition;
    linemap_macro_token_locations(table, map,
                                  linemap_adhoc_locus(table, location) - map->start_location,
                                  &spelling, &definition);
    return spelling;
}

static location_t macro_token_definition(const linemap_table *table, const expansion_line_map *map,
                                         location_t location)
{
    location_t spelling, definition;
    linemap_macro_token_locations(table, map,
                                  linemap_adhoc_locus(table, location) - map->start_location,
                                  &spelling, &definition);
    return definition;
}

const char *linemap_expansion_macro_name(const linemap_table *table, const expansion_line_map *map)
{
    return *reinterpret_cast<const char *const *>(linemap_macro_map_macro(table, map));
}

int linemap_location_sysp(linemap_table *table, location_t location)
{
    for (;;) {
        location = linemap_adhoc_locus(table, location);
        if (location < RESERVED_LOCATION_COUNT)
            return 0;
        const void *map = linemap_find_map(table, location);
        if (map == nullptr)
            return 0;
        if (!linemap_is_expansion_map(map))
            return static_cast<const file_line_map *>(map)->sysp;
        const expansion_line_map *macro = static_cast<const expansion_line_map *>(map);
        location_t spelling = linemap_macro_token_spelling(table, macro, location);
        location = spelling < RESERVED_LOCATION_COUNT ? macro->expansion_point : spelling;
    }
}

// The file map reached by following expansion points out of macro maps.
static const file_line_map *expansion_file_map(linemap_table *table, location_t *location,
                                               const char *who)
{
    const void *map = linemap_find_map(table, *location);
    while (linemap_is_expansion_map(map)) {
        *location = static_cast<const expansion_line_map *>(map)->expansion_point;
        map = linemap_find_map(table, *location);
    }
    ORV_ASSERT_IN(map != nullptr, who);
    *location = linemap_adhoc_locus(table, *location);
    return static_cast<const file_line_map *>(map);
}

int linemap_expansion_line(linemap_table *table, location_t location)
{
    if (linemap_adhoc_locus(table, location) < RESERVED_LOCATION_COUNT)
        return 0;
    const file_line_map *map = expansion_file_map(table, &location, "linemap_expansion_line");
    return line_of(map, location);
}

const char *linemap_expansion_file(linemap_table *table, location_t location)
{
    if (linemap_adhoc_locus(table, location) < RESERVED_LOCATION_COUNT)
        return nullptr;
    return expansion_file_map(table, &location, "linemap_expansion_file")->file;
}

bool linemap_file_last_location(const linemap_table *table, const char *file, location_t *location)
{
    if (table == nullptr)
        return false;
    for (unsigned i = table->file_maps_used; i-- > 0;) {
        const file_line_map &map = table->file_maps[i];
        if (map.file == nullptr || path_compare(map.file, file) != 0)
            continue;
        *location = i + 1 == table->file_maps_used ? table->top_location
                                                   : table->file_maps[i + 1].start_location - 1;
        return true;
    }
    return false;
}

location_t linemap_resolve_location(linemap_table *table, location_t location, int mode,
                                    const file_line_map **map)
{
    ORV_ASSERT_IN(mode >= LRK_MACRO_EXPANSION_POINT && mode <= LRK_MACRO_DEFINITION_LOCATION,
                  "linemap_resolve_location");
    if (table != nullptr)
        location = linemap_adhoc_locus(table, location);
    if (location < RESERVED_LOCATION_COUNT || table == nullptr) {
        if (map != nullptr)
            *map = nullptr;
        return location;
    }
    const void *found = linemap_find_map(table, location);
    while (linemap_is_expansion_map(found)) {
        const expansion_line_map *macro = static_cast<const expansion_line_map *>(found);
        if (mode == LRK_MACRO_EXPANSION_POINT)
            location = macro->expansion_point;
        else if (mode == LRK_SPELLING_LOCATION)
            location = linemap_macro_token_spelling(table, macro, location);
        else
            location = macro_token_definition(table, macro, location);
        location = linemap_adhoc_locus(table, location);
        found = linemap_find_map(table, location);
    }
    if (map != nullptr)
        *map = static_cast<const file_line_map *>(found);
    return location;
}

location_t linemap_macro_parent_location(linemap_table *table, location_t location,
                                         const void **map)
{
    const expansion_line_map *macro = static_cast<const expansion_line_map *>(*map);
    location_t spelling = linemap_macro_token_spelling(table, macro, location);
    const void *spelling_map = linemap_find_map(table, spelling);
    if (linemap_is_expansion_map(spelling_map) && spelling_map != macro) {
        *map = spelling_map;
        return spelling;
    }
    *map = linemap_find_map(table, macro->expansion_point);
    return macro->expansion_point;
}

location_t linemap_first_real_spelling(linemap_table *table, location_t location,
                                       const expansion_line_map **out_map)
{
    const void *map = linemap_find_map(table, location);
    if (!linemap_is_expansion_map(map)) {
        if (out_map != nullptr)
            *out_map = nullptr;
        return location;
    }
    const void *last_macro = map;
    while (linemap_is_expansion_map(map)) {
        last_macro = map;
        const file_line_map *spelling_map;
        location_t spelling =
            linemap_resolve_location(table, location, LRK_SPELLING_LOCATION, &spelling_map);
        if (spelling >= RESERVED_LOCATION_COUNT && spelling_map != nullptr &&
            spelling_map->sysp == 0)
            break;
        location = linemap_macro_parent_location(table, location, &map);
    }
    if (out_map != nullptr)
        *out_map = static_cast<const expansion_line_map *>(last_macro);
    return location;
}

bool linemap_token_from_definition(linemap_table *table, location_t location)
{
    const void *map = linemap_find_map(table, location);
    if (!linemap_is_expansion_map(map))
        return false;
    location_t definition =
        macro_token_definition(table, static_cast<const expansion_line_map *>(map), location);
    location_t spelling = linemap_adhoc_locus(table, location);
    while (linemap_is_expansion_map(map)) {
        spelling = linemap_macro_token_spelling(table, static_cast<const expansion_line_map *>(map),
                                                spelling);
        spelling = linemap_adhoc_locus(table, spelling);
        map = linemap_find_map(table, spelling);
    }
    return spelling == linemap_adhoc_locus(table, definition);
}

int linemap_compare_locations(linemap_table *table, location_t pre, location_t post)
{
    if (table != nullptr) {
        pre = linemap_adhoc_locus(table, pre);
        post = linemap_adhoc_locus(table, post);
    }
    if (pre == post)
        return 0;
    location_t l0 = pre, l1 = post;
    bool pre_macro = table != nullptr && linemap_is_macro_location(table, pre);
    bool post_macro = table != nullptr && linemap_is_macro_location(table, post);
    if (pre_macro)
        l0 = linemap_resolve_location(table, pre, LRK_MACRO_EXPANSION_POINT, nullptr);
    if (post_macro)
        l1 = linemap_resolve_location(table, post, LRK_MACRO_EXPANSION_POINT, nullptr);
    if (pre_macro && post_macro && l0 == l1) {
        // Step the one in the map with the lower start out to its expansion
        // point until both lie in one macro map.
        l0 = pre;
        l1 = post;
        const void *m0 = linemap_find_map(table, l0);
        const void *m1 = linemap_find_map(table, l1);
        while (linemap_is_expansion_map(m0) && linemap_is_expansion_map(m1) && m0 != m1) {
            const expansion_line_map *e0 = static_cast<const expansion_line_map *>(m0);
            const expansion_line_map *e1 = static_cast<const expansion_line_map *>(m1);
            if (e0->start_location < e1->start_location) {
                l0 = e0->expansion_point;
                m0 = linemap_find_map(table, l0);
            } else {
                l1 = e1->expansion_point;
                m1 = linemap_find_map(table, l1);
            }
        }
        ORV_ASSERT_IN(m0 == m1 && linemap_is_expansion_map(m0), "linemap_compare_locations");
        l0 = linemap_adhoc_locus(table, l0);
        l1 = linemap_adhoc_locus(table, l1);
    }
    return static_cast<int>(l1 - l0);
}

location_parts linemap_expand_location(const linemap_table *table, const file_line_map *map,
                                       location_t location)
{
    location_parts parts = {};
    if (is_adhoc_location(location)) {
        parts.data = linemap_adhoc_data(table, location);
        location = linemap_adhoc_locus(table, location);
    }
    if (location < RESERVED_LOCATION_COUNT)
        return parts;
    ORV_ASSERT_IN(map != nullptr && location <= LINE_MAP_MAX_LOCATION, "linemap_expand_location");
    location_t offset = location - map->start_location;
    parts.file = map->file;
    parts.line = map->first_line + static_cast<int>(offset >> map->column_and_range_bits);
    parts.column =
        static_cast<int>((offset & low_bits_mask(map->column_and_range_bits)) >> map->range_bits);
    parts.sysp = map->sysp != 0;
    return parts;
}

void linemap_report_unclosed_files(linemap_table *table)
{
    const file_line_map *map = last_file_map(table);
    while (map != nullptr && linemap_has_includer(map)) {
        std::fprintf(stderr, "line-map: file \"%s\" entered but not left\n", map->file);
        map = linemap_includer_map(table, map);
    }
}

void linemap_gather_stats(const linemap_table *table, long stats[LINEMAP_STATS_WORDS])
{
    long macro_location_bytes = 0, duplicated = 0;
    for (unsigned i = 0; i < table->macro_maps_used; i++) {
        const expansion_line_map &map = table->macro_maps[i];
        unsigned tokens = linemap_macro_map_token_count(table, &map);
        macro_location_bytes += long(2 * sizeof(location_t)) * tokens;
        for (unsigned t = 0; t < tokens; t++) {
            location_t spelling, definition;
            linemap_macro_token_locations(table, &map, t, &spelling, &definition);
            if (spelling == definition)
                duplicated += long(sizeof(location_t));
        }
    }
    stats[0] = table->file_maps_allocated;
    stats[1] = table->file_maps_used;
    stats[2] = long(table->file_maps_allocated * sizeof(file_line_map));
    stats[3] = long(table->file_maps_used * sizeof(file_line_map));
    stats[4] = pxp_expanded_macro_count;
    stats[5] = pxp_macro_token_count;
    stats[6] = table->macro_maps_used;
    stats[7] = long(table->macro_maps_allocated * sizeof(expansion_line_map));
    stats[8] = long(table->macro_maps_used * sizeof(expansion_line_map));
    stats[9] = macro_location_bytes;
    stats[10] = duplicated;
    stats[11] = long((table->adhoc_allocated + table->token_ranges_allocated +
                      table->late_token_ranges_allocated) *
                     sizeof(adhoc_location_entry));
    stats[12] = table->adhoc_used + table->token_ranges_used + table->late_token_ranges_used;
}

static const char *reason_name(unsigned reason)
{
    static const char *const names[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM",
                                        "LC_ENTER_MACRO"};
    return reason < 5 ? names[reason] : "???";
}

void linemap_dump_map(std::FILE *stream, const linemap_table *table, unsigned index, bool is_macro)
{
    if (stream == nullptr)
        stream = stderr;
    if (is_macro) {
        const expansion_line_map *map = &table->macro_maps[index];
        std::fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
                     static_cast<const void *>(map), map->start_location, "LC_ENTER_MACRO", "no");
        std::fprintf(stream, "Macro: %s (%u tokens)\n", linemap_expansion_macro_name(table, map),
                     linemap_macro_map_token_count(table, map));
    } else {
        const file_line_map *map = &table->file_maps[index];
        std::fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
                     static_cast<const void *>(map), map->start_location, reason_name(map->reason),
                     map->sysp != 0 ? "yes" : "no");
        std::fprintf(stream, "File: %s:%d\n", map->file, map->first_line);
        const file_line_map *includer =
            linemap_includer_map(const_cast<linemap_table *>(table), map);
        if (includer != nullptr)
            std::fprintf(stream, "Included from: [%d] %s\n",
                         static_cast<int>(file_map_index(table, includer)), includer->file);
        else
            std::fprintf(stream, "Included from: [%d] %s\n", -1, "None");
    }
    std::fputc('\n', stream);
}

void linemap_dump_table(std::FILE *stream, const linemap_table *table, unsigned file_maps,
                        unsigned macro_maps)
{
    if (table == nullptr)
        return;
    std::fprintf(stream, "# of ordinary maps:  %d\n", table->file_maps_used);
    std::fprintf(stream, "# of macro maps:     %d\n", table->macro_maps_used);
    std::fprintf(stream, "Include stack depth: %d\n", table->include_depth);
    std::fprintf(stream, "Highest location:    %u\n", table->top_location);
    if (file_maps != 0) {
        std::fprintf(stream, "\nOrdinary line maps\n");
        for (unsigned i = 0; i < file_maps && i < table->file_maps_used; i++)
            linemap_dump_map(stream, table, i, false);
        std::fputc('\n', stream);
    }
    if (macro_maps != 0) {
        std::fprintf(stream, "\nMacro line maps\n");
        for (unsigned i = 0; i < macro_maps && i < table->macro_maps_used; i++)
            linemap_dump_map(stream, table, i, true);
        std::fputc('\n', stream);
    }
}

void linemap_print_location(linemap_table *table, location_t location, std::FILE *stream)
{
    location = linemap_adhoc_locus(table, location);
    if (location == 0)
        return;
    const file_line_map *map;
    location_t resolved =
        linemap_resolve_location(table, location, LRK_MACRO_DEFINITION_LOCATION, &map);
    const char *path = "", *origin = "";
    int line = -1, column = -1, sysp = -1, macro = -1;
    if (map != nullptr) {
        location_parts parts = linemap_expand_location(table, map, resolved);
        path = map->file;
        line = parts.line;
        column = parts.column;
        sysp = map->sysp != 0 ? 1 : 0;
        if (resolved != location) {
            macro = 1;
            origin = "N/A";
        } else {
            macro = 0;
            const file_line_map *includer = linemap_includer_map(table, map);
            origin = includer != nullptr ? includer->file : "<NULL>";
        }
    }
    std::fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", path, origin, line,
                 column, sysp, static_cast<const void *>(map), macro, static_cast<int>(location),
                 static_cast<int>(resolved));
}

}  // namespace orv
