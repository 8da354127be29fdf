// The source-line cache: up to 16 open source files, a regular file mapped
// whole (its pages read only as lines are looked at), any other read in
// growing blocks (4096 bytes, then doubling). Of the lines the line table knew when
// the file was opened at most 100 are recorded, spread over them; every line
// read past those is recorded, so that printing many diagnostics in one file
// neither re-reads it from the start nor from an early record. The least
// used entry is evicted first.
#pragma once

#include <cstdio>

#include "locations/line_map.h"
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
    bool mapped;  // DATA maps the whole file: nothing more to read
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

// LINE of FILE from the source-line cache, for the rich location's checks
// of fix-its (fixit_line_reader, which the engine's set-up points here).
const char *fixit_source_line(const char *file, int line, int *length);

// The display column of the parts' byte column on its source line, as the
// source-locus printer shows the line (quoted_text.h): the first column of
// the character there, or with LAST the last one.
int display_column_of(location_parts parts, bool last);

}  // namespace orv
