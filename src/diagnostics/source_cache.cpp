#include "diagnostics/source_cache.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/location_expand.h"
#include "diagnostics/report.h"
#include "platform/files.h"
#include "support/assertion.h"
#include "support/kgc.h"
#include "support/xalloc.h"

namespace orv {

source_cache_entry *source_cache = nullptr;

void source_cache_setup()
{
    source_cache = static_cast<source_cache_entry *>(
        calloc_or_exit(SOURCE_CACHE_ENTRIES, sizeof(source_cache_entry)));
    for (int i = 0; i < SOURCE_CACHE_ENTRIES; i++)
        source_cache[i].missing_final_newline = true;
}

source_cache_entry *source_cache_find(const char *path)
{
    if (path == nullptr)
        return nullptr;
    if (source_cache == nullptr)
        source_cache_setup();
    source_cache_entry *found = nullptr;
    for (int i = 0; i < SOURCE_CACHE_ENTRIES; i++) {
        source_cache_entry *entry = &source_cache[i];
        if (entry->path != nullptr && std::strcmp(entry->path, path) == 0) {
            entry->use_count++;
            if (found == nullptr)
                found = entry;
        }
    }
    if (found != nullptr)
        found->use_count++;
    return found;
}

// Empties the entry's reading state; its buffer stays for reuse.
static void source_cache_entry_reset(source_cache_entry *entry)
{
    entry->bytes_read = entry->next_line_start = entry->line_number = 0;
    vec_truncate(entry->line_records, 0);
}

source_cache_entry *source_cache_insert(const char *path)
{
    std::FILE *stream = moxit_fopen(path, "r");
    if (stream == nullptr)
        return nullptr;
    if (source_cache == nullptr)
        source_cache_setup();

    source_cache_entry *victim = &source_cache[0];
    unsigned highest = victim->use_count;
    for (int i = 1; i < SOURCE_CACHE_ENTRIES; i++) {
        source_cache_entry *entry = &source_cache[i];
        if (entry->use_count < victim->use_count ||
            (victim->path != nullptr && entry->path == nullptr))
            victim = entry;
        if (entry->use_count > highest)
            highest = entry->use_count;
        if (entry->path == nullptr)
            break;
    }

    // The entry keeps its own copy: callers' names (an edit set's, a line
    // table's) may be freed while the entry stays.
    std::free(victim->path);
    victim->path = strdup_or_exit(path);
    if (victim->stream != nullptr)
        std::fclose(victim->stream);
    victim->stream = stream;
    source_cache_entry_reset(victim);
    victim->use_count = highest + 1;
    victim->total_lines = 0;
    location_t last;
    if (linemap_file_last_location(global_linemap_table, path, &last)) {
        ORV_ASSERT_IN(last >= RESERVED_LOCATION_COUNT, "total_lines_num");
        victim->total_lines =
            static_cast<unsigned>(expand_location_1(last, true, LOCATION_ASPECT_CARET).line);
    }
    victim->missing_final_newline = true;
    victim->lone_carriage_return = false;
    return victim;
}

bool source_cache_entry::read_more()
{
    bool needed = bytes_read == 0 || bytes_read == capacity || next_line_start + 1 >= bytes_read;
    if (!needed || stream == nullptr || std::feof(stream) || std::ferror(stream))
        return false;
    if (bytes_read == capacity) {
        capacity = capacity == 0 ? 4096 : 2 * capacity;
        data = static_cast<char *>(realloc_or_exit(data, capacity));
    }
    size_t count = std::fread(data + bytes_read, 1, capacity - bytes_read, stream);
    if (std::ferror(stream))
        return false;
    bytes_read += static_cast<unsigned>(count);
    return count != 0;
}

// Records the line just read while the records are few enough, spread evenly
// over a file of more than 100 lines.
static void record_line(source_cache_entry *entry, unsigned start, unsigned end)
{
    unsigned records = vec_length(entry->line_records);
    if (records >= SOURCE_CACHE_MAX_RECORDS || entry->line_number > entry->total_lines)
        return;
    bool wanted;
    if (entry->total_lines <= SOURCE_CACHE_MAX_RECORDS)
        wanted = records == 0 || vec_last(entry->line_records).line < entry->line_number;
    else
        wanted = records == 0 || uint64_t(entry->line_number) * 100 / entry->total_lines >= records;
    if (wanted)
        vec_push(entry->line_records, source_line_record{entry->line_number, start, end});
}

bool get_next_line(source_cache_entry *entry, const char **line, unsigned *length)
{
    entry->read_more();
    if (entry->next_line_start >= entry->bytes_read)
        return false;

    // A line ends where the lexer ends it: at a new-line (a carriage
    // return before it stays in the line's text) or at a carriage return
    // alone.
    unsigned start = entry->next_line_start;
    unsigned scanned = start;
    unsigned end;
    bool terminated;
    for (;;) {
        end = scanned;
        while (end < entry->bytes_read && entry->data[end] != '\n' && entry->data[end] != '\r')
            end++;
        terminated = end < entry->bytes_read;
        if (terminated)
            break;
        scanned = entry->bytes_read;
        if (!entry->read_more())
            break;
    }
    if (terminated && entry->data[end] == '\r') {
        if (end + 1 == entry->bytes_read)
            entry->read_more();
        if (end + 1 < entry->bytes_read && entry->data[end + 1] == '\n')
            end++;
        else
            entry->lone_carriage_return = true;
    }
    unsigned next = terminated ? end + 1 : end;
    if (entry->stream != nullptr && std::ferror(entry->stream))
        return false;
    entry->missing_final_newline = !terminated;

    entry->line_number++;
    record_line(entry, start, end);
    entry->next_line_start = next;
    *line = entry->data + start;
    *length = end - start;
    return true;
}

// Reads forward from the entry's position to LINE.
static text_slice read_forward(source_cache_entry *entry, unsigned line)
{
    const char *text;
    unsigned length;
    while (entry->line_number + 1 < line)
        if (!get_next_line(entry, &text, &length))
            return {nullptr, 0};
    if (!get_next_line(entry, &text, &length))
        return {nullptr, 0};
    return {text, static_cast<int>(length)};
}

text_slice source_line_text(const char *path, int line_number)
{
    if (line_number <= 0)
        return {nullptr, 0};
    source_cache_entry *entry = source_cache_find(path);
    if (entry == nullptr)
        entry = source_cache_insert(path);
    if (entry == nullptr)
        return {nullptr, 0};
    unsigned line = static_cast<unsigned>(line_number);
    if (line > entry->line_number)
        return read_forward(entry, line);

    unsigned records = vec_length(entry->line_records);
    unsigned total = entry->total_lines;
    unsigned index = records;
    if (records != 0) {
        if (total <= SOURCE_CACHE_MAX_RECORDS)
            index = line <= total ? line - 1 : records - 1;
        else
            index =
                line <= total ? static_cast<unsigned>(uint64_t(line) * 100 / total) : records - 1;
    }
    if (index >= records) {
        entry->next_line_start = entry->line_number = 0;
        return read_forward(entry, line);
    }
    const source_line_record &record = (*entry->line_records)[index];
    ORV_ASSERT_IN(record.line <= line, "read_line_num");
    if (record.line == line)
        return {entry->data + record.start, static_cast<int>(record.end - record.start)};
    entry->next_line_start = record.start;
    entry->line_number = record.line - 1;
    return read_forward(entry, line);
}

// Reads PATH's entry to the end of the file and returns it standing where
// reading stood (the text read stays in the buffer); null when the file
// cannot be read.
static source_cache_entry *source_cache_read_whole(const char *path)
{
    source_cache_entry *entry = source_cache_find(path);
    if (entry == nullptr)
        entry = source_cache_insert(path);
    if (entry == nullptr)
        return nullptr;
    unsigned next_line_start = entry->next_line_start;
    unsigned line_number = entry->line_number;
    const char *text;
    unsigned length;
    while (get_next_line(entry, &text, &length))
        ;
    entry->next_line_start = next_line_start;
    entry->line_number = line_number;
    return entry;
}

bool file_lacks_final_newline(const char *path)
{
    // The flag follows the last line read; the answer is the file's last line.
    source_cache_entry *entry = source_cache_read_whole(path);
    return entry != nullptr && entry->missing_final_newline;
}

bool file_has_lone_carriage_return(const char *path)
{
    source_cache_entry *entry = source_cache_read_whole(path);
    return entry != nullptr && entry->lone_carriage_return;
}

void diagnostics_file_cache_forcibly_evict_file(const char *path)
{
    ORV_ASSERT_IN(path != nullptr, "diagnostics_file_cache_forcibly_evict_file");
    source_cache_entry *entry = source_cache_find(path);
    if (entry == nullptr)
        return;
    std::free(entry->path);
    entry->path = nullptr;
    if (entry->stream != nullptr)
        std::fclose(entry->stream);
    entry->stream = nullptr;
    source_cache_entry_reset(entry);
    entry->use_count = 0;
    entry->total_lines = 0;
    entry->missing_final_newline = true;
    entry->lone_carriage_return = false;
}

void source_cache_teardown()
{
    if (source_cache == nullptr)
        return;
    for (int i = 0; i < SOURCE_CACHE_ENTRIES; i++) {
        source_cache_entry *entry = &source_cache[i];
        if (entry->stream != nullptr)
            std::fclose(entry->stream);
        std::free(entry->path);
        std::free(entry->data);
        vec_free(entry->line_records);
    }
    std::free(source_cache);
    source_cache = nullptr;
}

// Amounts of the usage dump: bytes below 10 KiB as they are, below 10 MiB in
// KiB, larger ones in MiB.
static unsigned long long scaled_amount(long amount)
{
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
    return value < 10240 ? ' ' : value < 10 * 1048576ull ? 'k' : 'M';
}

void dump_line_table_usage()
{
    long s[LINEMAP_STATS_WORDS];
    linemap_gather_stats(global_linemap_table, s);
    std::fprintf(stderr, "Number of expanded macros:                     %5ld\n", s[4]);
    if (s[4] != 0)
        std::fprintf(stderr, "Average number of tokens per macro expansion:  %5ld\n", s[5] / s[4]);
    std::fprintf(stderr, "\nLine Table allocations during the compilation process\n");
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
    for (const auto &row : rows)
        std::fprintf(stderr, "%s%5llu%c\n", row.label, scaled_amount(row.amount),
                     amount_unit(row.amount));
}

static void dump_interval(std::FILE *stream, location_t from, location_t to)
{
    std::fprintf(stream, "  location_t interval: %u <= loc < %u\n", from, to);
}

void dump_column_ruler_row(std::FILE *stream, int indent, const file_line_map *map,
                           location_t location, int columns, int divisor)
{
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
    return reason < 5 ? names[reason] : "Unknown";
}

static void dump_file_map(std::FILE *stream, linemap_table *table, unsigned index)
{
    const file_line_map *map = &table->file_maps[index];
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
    if (includer != nullptr)
        std::fprintf(stream, " (in ordinary map %d)",
                     static_cast<int>(includer - table->file_maps));
    std::fputc('\n', stream);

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
        int indent = static_cast<int>(std::strlen(parts.file)) +
                     (line_digits > 3 ? line_digits : 3) +
                     (location_digits > 5 ? location_digits : 5) + 6;
        int columns = (1 << (map->column_and_range_bits)) - 1;
        if (line.length + 1 < columns)
            columns = line.length + 1;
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
    location_t end = index == 0 ? 0x80000000u : map[-1].start_location;
    std::fprintf(stream, "MACRO %i: %s (%u tokens)\n", static_cast<int>(index),
                 linemap_expansion_macro_name(map), map->token_count);
    dump_interval(stream, map->start_location, end);
    inform(map->expansion_point, "expansion point is location %i",
           static_cast<int>(map->expansion_point));
    std::fprintf(stream, "  map->start_location: %u\n", map->start_location);
    std::fprintf(stream, "  macro_locations:\n");
    for (unsigned i = 0; i < map->token_count; i++) {
        location_t x = map->macro_locations[2 * i];
        location_t y = map->macro_locations[2 * i + 1];
        std::fprintf(stream, "    %u: %u, %u\n", i, x, y);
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
    location_t lowest = table->macro_maps_used == 0
                            ? 0x80000000u
                            : table->macro_maps[table->macro_maps_used - 1].start_location;
    dump_interval(stream, table->top_location, lowest);
    for (unsigned i = table->macro_maps_used; i-- > 0;)
        dump_macro_map(stream, table, i);
    std::fprintf(stream, "MAX_LOCATION_T\n");
    dump_interval(stream, MAX_LOCATION_T, 0x80000000u);
    std::fputc('\n', stream);
    std::fprintf(stream, "AD-HOC LOCATIONS\n");
    dump_interval(stream, 0x80000000u, 0xFFFFFFFFu);
    std::fputc('\n', stream);
}

uint32_t string_join_descriptor::hash(const value_type &entry)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.key) - 2);
}

bool string_join_descriptor::equal(const value_type &entry, const compare_type &key)
{
    return reinterpret_cast<uintptr_t>(entry.key) - 2 == key;
}

string_join_registry::string_join_registry()
{
    hash_table_create(&map, 64, true, false);
}

string_join_registry::~string_join_registry()
{
    for (uint32_t i = 0; i < map.size; i++)
        if (hash_table_entry_live(map.entries[i])) {
            kgc_release(map.entries[i].record->locations);
            kgc_release(map.entries[i].record);
        }
    hash_table_release(&map);
}

location_t string_join_registry::key_location(location_t location)
{
    linemap_table *table = global_linemap_table;
    location_t spelling = linemap_resolve_location(table, location, LRK_SPELLING_LOCATION, nullptr);
    return linemap_location_span(table, spelling).start;
}

void record_string_concatenation(string_join_registry *registry, int count,
                                 const location_t *locations)
{
    ORV_ASSERT_IN(count >= 2 && locations != nullptr, "record_string_concatenation");
    location_t key = string_join_registry::key_location(locations[0]);
    auto *record = static_cast<string_join_record *>(
        kgc_internal_alloc(sizeof(string_join_record), nullptr, sizeof(string_join_record), 1));
    size_t bytes = size_t(count) * sizeof(location_t);
    record->count = count;
    record->locations = static_cast<location_t *>(
        kgc_internal_alloc(bytes, nullptr, sizeof(location_t), size_t(count)));
    std::memcpy(record->locations, locations, bytes);
    string_join_entry *entry = hash_table_find_slot_with_hash(&registry->map, key, key, true);
    if (hash_table_entry_live(*entry)) {
        kgc_release(entry->record->locations);
        kgc_release(entry->record);
    }
    entry->key = reinterpret_cast<const void *>(uintptr_t{key} + 2);
    entry->record = record;
}

bool get_string_concatenation(string_join_registry *registry, location_t location, int *count,
                              location_t **locations)
{
    ORV_ASSERT_IN(count != nullptr && locations != nullptr, "get_string_concatenation");
    location_t key = string_join_registry::key_location(location);
    string_join_entry *entry = hash_table_find_with_hash(&registry->map, key, key);
    if (entry == nullptr)
        return false;
    *count = entry->record->count;
    *locations = entry->record->locations;
    return true;
}

}  // namespace orv
