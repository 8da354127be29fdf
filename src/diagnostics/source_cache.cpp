#include "diagnostics/source_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/location_expand.h"
#include "diagnostics/quoted_text.h"
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/mapped_files.h"
#include "support/assertion.h"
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

// Empties the entry's reading state; its buffer stays for reuse, a
// mapping of its file does not.
static void source_cache_entry_reset(source_cache_entry *entry)
{
    if (entry->mapped) {
        moxit_unmap_file(entry->data);
        entry->data = nullptr;
        entry->capacity = 0;
        entry->mapped = false;
    }
    entry->bytes_read = entry->next_line_start = entry->line_number = 0;
    vec_truncate(entry->line_records, 0);
}

// Maps the entry's file whole when it is a regular file that is not empty,
// so that its lines are read where they lie rather than copied block by
// block; otherwise it is read through its stream.
static void map_whole_file(source_cache_entry *entry)
{
    int fd = moxit_stream_descriptor(entry->stream);
    moxit_stat_record status;
    if (moxit_fstat(fd, &status) != 0 || (status.mode & MOXIT_S_IFMT) != MOXIT_S_IFREG ||
        status.size <= 0 || uint64_t(status.size) >= UINT32_MAX / 2)
        return;
    unsigned char *text = moxit_map_file(fd, size_t(status.size), 1);
    if (text == nullptr)
        return;
    std::free(entry->data);
    entry->data = reinterpret_cast<char *>(text);
    entry->capacity = entry->bytes_read = static_cast<unsigned>(status.size);
    entry->mapped = true;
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
    map_whole_file(victim);
    return victim;
}

bool source_cache_entry::read_more()
{
    if (mapped)
        return false;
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

// The records kept of the lines up to the line count known when the entry
// was made: every line of a short file, 100 spread over a longer one.
static unsigned spread_records(const source_cache_entry *entry)
{
    return entry->total_lines < SOURCE_CACHE_MAX_RECORDS ? entry->total_lines
                                                         : SOURCE_CACHE_MAX_RECORDS;
}

// Records the line just read: up to the known line count while the records
// are few enough, spread evenly over a file of more than 100 lines; past it,
// every line, so that a line met once is found again without reading.
static void record_line(source_cache_entry *entry, unsigned start, unsigned end)
{
    unsigned records = vec_length(entry->line_records);
    unsigned line = entry->line_number;
    unsigned total = entry->total_lines;
    bool wanted;
    if (line > total)
        wanted = records == spread_records(entry) + (line - total - 1);
    else if (records >= SOURCE_CACHE_MAX_RECORDS)
        wanted = false;
    else if (total <= SOURCE_CACHE_MAX_RECORDS)
        wanted = records == 0 || vec_last(entry->line_records).line < line;
    else
        wanted = records == 0 || uint64_t(line) * 100 / total >= records;
    if (wanted)
        vec_push(entry->line_records, source_line_record{line, start, end});
}

// The index of the first new-line or carriage return of the data read at or
// after FROM, or the end of the data: a search for each, the second only
// up to where the first stopped, rather than a test of every byte for both.
static unsigned line_end_from(const source_cache_entry *entry, unsigned from)
{
    const char *base = entry->data + from;
    size_t left = entry->bytes_read - from;
    const void *newline = std::memchr(base, '\n', left);
    size_t span = newline != nullptr ? size_t(static_cast<const char *>(newline) - base) : left;
    const void *carriage_return = std::memchr(base, '\r', span);
    if (carriage_return != nullptr)
        span = size_t(static_cast<const char *>(carriage_return) - base);
    return from + static_cast<unsigned>(span);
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
        end = line_end_from(entry, scanned);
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

// The record of the last recorded line at or before LINE, or null when no
// line is recorded. The lines read always run from the first, so the records
// are in line order and those past the known line count have no gaps.
static const source_line_record *nearest_record(const source_cache_entry *entry, unsigned line)
{
    unsigned records = vec_length(entry->line_records);
    if (records == 0)
        return nullptr;
    unsigned total = entry->total_lines;
    unsigned spread = spread_records(entry);
    uint64_t index;
    if (line > total)
        index = records > spread ? spread + uint64_t(line - total - 1) : records - 1;
    else if (total <= SOURCE_CACHE_MAX_RECORDS)
        index = line - 1;
    else
        index = uint64_t(line) * 100 / total;
    // A line up to the known count lies among the spread records, not among
    // those of the lines read past it (the count's last line may have none).
    uint64_t limit = line > total ? records : std::min(records, spread);
    if (index >= limit)
        index = limit - 1;
    const source_line_record *record = &(*entry->line_records)[unsigned(index)];
    ORV_ASSERT_IN(record->line <= line, "read_line_num");
    return record;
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
    const source_line_record *record = nearest_record(entry, line);
    if (record != nullptr && record->line == line)
        return {entry->data + record->start, static_cast<int>(record->end - record->start)};
    // Reading goes on from where it stands unless a record lies nearer.
    if (line > entry->line_number && (record == nullptr || record->line <= entry->line_number))
        return read_forward(entry, line);
    if (record == nullptr) {
        entry->next_line_start = entry->line_number = 0;
    } else {
        entry->next_line_start = record->start;
        entry->line_number = record->line - 1;
    }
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
        source_cache_entry_reset(entry);
        std::free(entry->data);
        vec_free(entry->line_records);
    }
    std::free(source_cache);
    source_cache = nullptr;
}

const char *fixit_source_line(const char *file, int line, int *length)
{
    if (file == nullptr)
        return nullptr;
    text_slice text = source_line_text(file, line);
    *length = text.length;
    return text.data;
}

int display_column_of(location_parts parts, bool last)
{
    if (parts.file == nullptr || parts.file[0] == '\0' || parts.line == 0 || parts.column <= 0)
        return parts.column;
    text_slice line = source_line_text(parts.file, parts.line);
    return quoted_column_of_byte(line.data, line.length, parts.column, last);
}

}  // namespace orv
