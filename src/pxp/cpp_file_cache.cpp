// The file cache.

#include "pxp/cpp_file_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_deps.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_not_built.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_reader.h"
#include "support/hashing.h"
#include "support/paths.h"
#include "support/slot_table.h"
#include "support/xalloc.h"

namespace orv {

constexpr size_t FILE_TABLE_SLOTS = 127;

static const char *entry_name(const file_cache_entry *entry)
{
    return entry->start_dir != nullptr ? entry->u.file->name : entry->u.dir->name;
}

// File and directory entries are hashed by name and compared as file names.
static uint32_t entry_hash(const void *element)
{
    return string_hash(entry_name(static_cast<const file_cache_entry *>(element)));
}

static int entry_equal(const void *element, const void *key)
{
    return path_compare(entry_name(static_cast<const file_cache_entry *>(element)),
                        static_cast<const char *>(key)) == 0;
}

static uint32_t path_text_hash(const void *element)
{
    return string_hash(static_cast<const char *>(element));
}

static int path_text_equal(const void *element, const void *key)
{
    return path_compare(static_cast<const char *>(element), static_cast<const char *>(key)) == 0;
}

void cpp_set_search_chains(cpp_session *reader, search_dir *quote, search_dir *bracket,
                           bool quote_ignores_source_dir)
{
    reader->quote_include = quote;
    reader->bracket_include = quote;
    reader->quote_ignores_source_dir = quote_ignores_source_dir;
    for (search_dir *dir = quote; dir != nullptr; dir = dir->next) {
        if (dir == bracket)
            reader->bracket_include = bracket;
        dir->name_map = nullptr;
        dir->name_length = uint32_t(strlen(dir->name));
    }
}

bool cpp_file_lookup_failed(const cached_file *file)
{
    return file->error != 0;
}

const char *cpp_file_name(const cached_file *file)
{
    return file->name;
}

const char *cpp_file_path(const cached_file *file)
{
    return file->path;
}

search_dir *cpp_file_dir(const cached_file *file)
{
    return file->dir;
}

const moxit_stat_record *cpp_file_status(const cached_file *file)
{
    return &file->status;
}

source_buffer *cpp_current_buffer(cpp_session *reader)
{
    return reader->buffer;
}

cached_file *cpp_buffer_file(const source_buffer *buffer)
{
    return buffer->file;
}

source_buffer *cpp_previous_buffer(const source_buffer *buffer)
{
    return buffer->previous;
}

void cpp_init_file_cache(cpp_session *reader)
{
    reader->file_table = slot_table_create(FILE_TABLE_SLOTS, entry_hash, entry_equal, nullptr);
    reader->dir_table = slot_table_create(FILE_TABLE_SLOTS, entry_hash, entry_equal, nullptr);
    reader->nonexistent_files =
        slot_table_create(FILE_TABLE_SLOTS, path_text_hash, path_text_equal, nullptr);
    obstack_setup(&reader->nonexistent_file_obstack, 0, 0, malloc_or_exit, free);
}

void cpp_release_file_cache(cpp_session *reader)
{
    slot_table_delete(reader->file_table);
    slot_table_delete(reader->dir_table);
    slot_table_delete(reader->nonexistent_files);
    reader->file_table = reader->dir_table = reader->nonexistent_files = nullptr;
    obstack_release_to(&reader->nonexistent_file_obstack, nullptr);
    while (reader->file_entries != nullptr) {
        file_entry_pool *previous = reader->file_entries->previous;
        free(reader->file_entries);
        reader->file_entries = previous;
    }
    while (reader->all_files != nullptr) {
        cached_file *file = reader->all_files;
        reader->all_files = file->next_file;
        free(const_cast<unsigned char *>(file->buffer_start));
        if (file->path != file->name)
            free(const_cast<char *>(file->path));
        free(const_cast<char *>(file->name));
        free(const_cast<char *>(file->pch_name));
        free(const_cast<char *>(file->directory_name));
        free(file);
    }
}

bool open_cached_file(cached_file *file)
{
    if (file->path[0] == 0) {
        file->fd = 0;  // binary and text are the same on the host
    } else {
        file->fd = moxit_open(file->path, MOXIT_O_RDONLY | MOXIT_O_BINARY | MOXIT_O_NOCTTY, 0666);
    }
    if (file->fd != -1) {
        if (moxit_fstat(file->fd, &file->status) == 0) {
            if (!moxit_s_isdir(file->status.mode)) {
                file->error = 0;
                return true;
            }
            errno = ENOENT;
        }
        int error = errno;
        close(file->fd);
        file->fd = -1;
        errno = error;
    } else if (errno == ENOTDIR) {
        errno = ENOENT;
    }
    file->error = errno;
    return false;
}

// The whole contents of FILE's descriptor: a regular file in one block of
// its size, anything else in blocks that double.
static bool read_file_contents(cpp_session *reader, cached_file *file, location_t location,
                               unsigned char **contents, size_t *allocated, size_t *length)
{
    bool regular = moxit_s_isreg(file->status.mode);
    size_t size = regular ? size_t(file->status.size) : 8192;
    unsigned char *buffer = static_cast<unsigned char *>(malloc_or_exit(size + 16));
    size_t total = 0;
    for (;;) {
        ssize_t count = read(file->fd, buffer + total, size - total);
        if (count < 0) {
            cpp_report_errno_filename(reader, CPP_DL_ERROR, file->path, location);
            free(buffer);
            return false;
        }
        if (count == 0)
            break;
        total += size_t(count);
        if (total == size) {
            if (regular)
                break;
            size *= 2;
            buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, size + 16));
        }
    }
    if (regular && total < size)
        cpp_report_at(reader, CPP_DL_WARNING, location, "%s is shorter than expected", file->path);
    *contents = buffer;
    *allocated = size + 16;
    *length = total;
    return true;
}

bool read_cached_file(cpp_session *reader, cached_file *file, location_t location)
{
    if (file->fd == -1 && !open_cached_file(file)) {
        report_open_failure(reader, file, false, location);
        file->flags |= CACHED_DO_NOT_READ;
        return false;
    }
    bool ok = false;
    unsigned char *contents = nullptr;
    size_t allocated = 0, length = 0;
    if ((file->status.mode & MOXIT_S_IFMT) == MOXIT_S_IFBLK)
        cpp_report_at(reader, CPP_DL_ERROR, location, "%s is a block device", file->path);
    else
        ok = read_file_contents(reader, file, location, &contents, &allocated, &length);
    if (file->fd != 0)
        close(file->fd);
    file->fd = -1;
    if (!ok) {
        file->flags |= CACHED_DO_NOT_READ;
        return false;
    }
    // A DOS end-of-file mark ends the text.
    if (length != 0 && contents[length - 1] == 26)
        length--;
    unsigned char *start;
    size_t converted;
    file->buffer = cpp_convert_file_to_utf8(reader, reader->settings.input_charset, contents,
                                            allocated, length, &start, &converted);
    file->buffer_start = start;
    file->status.size = int64_t(converted);
    file->flags |= CACHED_BUFFER_VALID;
    return true;
}

void release_file_buffer(cpp_session *reader, cached_file *file, const unsigned char *to_free)
{
    if (reader->guard_valid && file->guard_macro == nullptr)
        file->guard_macro = reader->guard_macro;
    reader->guard_valid = false;
    if (to_free == nullptr)
        return;
    free(const_cast<unsigned char *>(to_free));
    if (to_free == file->buffer_start) {
        file->buffer = file->buffer_start = nullptr;
        file->flags &= ~CACHED_BUFFER_VALID;
    }
}

void list_guard_candidates(cpp_session *reader)
{
    std::vector<const cached_file *> files;
    slot_table_traverse_noresize(
        reader->file_table,
        [](void **slot, void *data) {
            auto *found = static_cast<std::vector<const cached_file *> *>(data);
            for (auto *entry = static_cast<file_cache_entry *>(*slot); entry != nullptr;
                 entry = entry->next) {
                const cached_file *file = entry->start_dir != nullptr ? entry->u.file : nullptr;
                if (file != nullptr && file->path != nullptr && !(file->flags & CACHED_ONCE_ONLY) &&
                    file->guard_macro == nullptr && file->stack_count == 1 &&
                    !(file->flags & CACHED_MAIN_FILE))
                    found->push_back(file);
            }
            return 1;
        },
        &files);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    if (files.empty())
        return;
    std::sort(files.begin(), files.end(), [](const cached_file *a, const cached_file *b) {
        return strcmp(a->path, b->path) < 0;
    });
    fputs(dgettext("pxplib", "Multiple include guards may be useful for:\n"), stderr);
    for (const cached_file *file : files)
        fprintf(stderr, "%s\n", file->path);
}

void report_open_failure(cpp_session *reader, cached_file *file, bool angled,
                         location_t location)
{
    int error = errno;
    int system_level = angled ? 1 : 0;
    if (reader->buffer != nullptr && reader->line_table->top_line_location > 1)
        system_level |= reader->buffer->system_level;
    file->error = error;
    const cpp_settings &s = reader->settings;
    bool counts = s.deps_style > (system_level != 0 ? 1 : 0);
    int level = CPP_DL_FATAL;
    if (counts) {
        if (s.deps_missing_generated && error == ENOENT) {
            deps_add_dep(cpp_session_deps(reader), file->name);
            if (!s.deps_need_output)
                return;
        }
    } else if (s.deps_style != 0 && !s.deps_need_output) {
        level = CPP_DL_WARNING;
    }
    errno = error;
    cpp_report_errno_filename(reader, level, file->path != nullptr ? file->path : file->name,
                              location);
}

}  // namespace orv
