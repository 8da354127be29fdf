// The source-line cache: up to 16 open source files, each read in growing
// blocks (4096 bytes, then doubling) with at most 100 line records spread
// over the file, so that printing many diagnostics in one file does not
// re-read it from the start. The least used entry is evicted first. Also the
// debugging dumps of the line table and the registry of string literals
// made by concatenation.
#pragma once

#include <cstdio>

#include "locations/line_map.h"
#include "support/hash_table.h"
#include "support/vec.h"

namespace orv {

// A line of a cached file: a pointer into the entry's data, valid until the
// next read of the cache, and its length without the newline. Null when
// there is no such line.
struct text_slice {
    const char *data;
    int length;
};

struct source_line_record {
    unsigned line;
    unsigned start;  // index in data
    unsigned end;    // index of the newline, or of the end of the data
};

constexpr int SOURCE_CACHE_ENTRIES = 16;
constexpr unsigned SOURCE_CACHE_MAX_RECORDS = 100;

struct source_cache_entry {
    unsigned use_count;
    char *path;  // owned copy; null for an unused entry
    std::FILE *stream;
    char *data;
    unsigned capacity;
    unsigned bytes_read;
    unsigned next_line_start;
    unsigned line_number;  // the last line returned, 0 before the first
    unsigned total_lines;  // lines the line table knows of, 0 when unknown
    bool missing_final_newline;
    bool lone_carriage_return;  // a line read so far ended at a CR alone
    vec<source_line_record> *line_records;

    // Reads another block when the data so far may end inside a line;
    // whether anything was read.
    bool read_more();
};

// The 16 entries, null until first needed.
extern source_cache_entry *source_cache;

void source_cache_setup();
source_cache_entry *source_cache_find(const char *path);
// Opens PATH into the least used entry; null when it cannot be opened.
source_cache_entry *source_cache_insert(const char *path);
bool get_next_line(source_cache_entry *entry, const char **line, unsigned *length);
text_slice source_line_text(const char *path, int line);
bool file_lacks_final_newline(const char *path);
// Whether a line of PATH ends at a carriage return alone, which a unified diff
// (whose lines end at new-lines) cannot show as the same line.
bool file_has_lone_carriage_return(const char *path);
void diagnostics_file_cache_forcibly_evict_file(const char *path);
// Closes every cached file and frees the cache; the engine calls it at
// shutdown.
void source_cache_teardown();

// Debugging dumps of the line table to the standard error stream or STREAM.
void dump_line_table_usage();
void dump_location_info(std::FILE *stream);
void dump_column_ruler_row(std::FILE *stream, int indent, const file_line_map *map,
                           location_t location, int columns, int divisor);

// The parts of string literals made by concatenation, keyed by the start of
// the first part's spelling.
struct string_join_record {
    int count;
    location_t *locations;
};

struct string_join_entry {
    const void *key;  // the key location + 2 (0 and 1 mark free entries)
    string_join_record *record;
};

struct string_join_descriptor {
    using value_type = string_join_entry;
    using compare_type = location_t;
    static uint32_t hash(const value_type &entry);
    static bool equal(const value_type &entry, const compare_type &key);
};

struct string_join_registry {
    hash_table<string_join_descriptor> map;

    string_join_registry();
    ~string_join_registry();
    string_join_registry(const string_join_registry &) = delete;
    string_join_registry &operator=(const string_join_registry &) = delete;
    static location_t key_location(location_t location);
};

void record_string_concatenation(string_join_registry *registry, int count,
                                 const location_t *locations);
bool get_string_concatenation(string_join_registry *registry, location_t location, int *count,
                              location_t **locations);

}  // namespace orv
