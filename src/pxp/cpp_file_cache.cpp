// The file cache.

#include "pxp/cpp_file_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <libintl.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/mapped_files.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_deps.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_header_map.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_once_index.h"
#include "pxp/cpp_pch_list.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/pxp.h"
#include "support/assertion.h"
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
        free_header_map(dir);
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

void cpp_for_each_file_read(cpp_session *reader,
                            void (*visit)(unsigned long long device, unsigned long long inode,
                                          void *data),
                            void *data)
{
    for (const cached_file *file = reader->all_files; file != nullptr; file = file->next_file)
        if (!cpp_file_lookup_failed(file) && cpp_file_path(file) != nullptr)
            visit(file->status.device, file->status.inode, data);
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

static file_cache_entry *new_file_entry(cpp_session *reader)
{
    file_entry_pool *pool = reader->file_entries;
    if (pool == nullptr || pool->used == 127) {
        file_entry_pool *fresh =
            static_cast<file_entry_pool *>(calloc_or_exit(1, sizeof(file_entry_pool)));
        fresh->previous = pool;
        reader->file_entries = pool = fresh;
    }
    file_cache_entry *entry = &pool->entries[pool->used++];
    entry->location = reader->line_table->top_location;
    return entry;
}

// Puts ENTRY at the head of NAME's list in TABLE.
static void add_file_entry(slot_table *table, const char *name, file_cache_entry *entry)
{
    void **slot = slot_table_find_slot_with_hash(table, name, string_hash(name), true);
    entry->next = static_cast<file_cache_entry *>(*slot);
    *slot = entry;
}

static file_cache_entry *file_entries_of(slot_table *table, const char *name)
{
    return static_cast<file_cache_entry *>(
        slot_table_find_with_hash(table, name, string_hash(name)));
}

// The directory record for NAME (kept, not copied), made on first use.
static search_dir *intern_search_dir(cpp_session *reader, const char *name, uint8_t system_level)
{
    for (file_cache_entry *entry = file_entries_of(reader->dir_table, name); entry != nullptr;
         entry = entry->next)
        if (entry->start_dir == nullptr)
            return entry->u.dir;
    search_dir *dir = static_cast<search_dir *>(calloc_or_exit(1, sizeof(search_dir)));
    dir->next = reader->quote_include;
    dir->name = name;
    dir->name_length = uint32_t(strlen(name));
    dir->system_level = system_level;
    file_cache_entry *entry = new_file_entry(reader);
    entry->u.dir = dir;
    add_file_entry(reader->dir_table, name, entry);
    return dir;
}

// A copy that lives as long as the file cache.
static const char *cache_text(cpp_session *reader, const char *text, size_t length)
{
    obstack_grow0(&reader->nonexistent_file_obstack, text, length);
    return static_cast<const char *>(obstack_finish(&reader->nonexistent_file_obstack));
}

// FILE's directory part, computed once.
static const char *file_directory_name(cpp_session *reader, cached_file *file)
{
    if (file->directory_name == nullptr) {
        size_t length = size_t(path_basename(file->path) - file->path);
        file->directory_name = cache_text(reader, file->path, length);
    }
    return file->directory_name;
}

search_dir *search_chain_start(cpp_session *reader, const char *name, bool angled, int type)
{
    if (is_absolute_file_name(name))
        return &reader->no_search_path;
    cached_file *file = reader->buffer != nullptr ? reader->buffer->file : reader->main_file;
    search_dir *dir;
    if (type == INCLUDE_NEXT && file != nullptr && file->dir != nullptr &&
        file->dir != &reader->no_search_path)
        dir = file->dir->next;
    else if (angled)
        dir = reader->bracket_include;
    else if (type == INCLUDE_COMMAND_LINE)
        return intern_search_dir(reader, "./", 0);
    else if (reader->quote_ignores_source_dir)
        dir = reader->quote_include;
    else
        return intern_search_dir(reader, file_directory_name(reader, file),
                                 reader->buffer != nullptr ? reader->buffer->system_level : 0);
    if (dir == nullptr)
        cpp_report(reader, CPP_DL_ERROR, "no include path in which to search for %s", name);
    return dir;
}

// The path the header-name maps give NAME searched in DIR, or null.
static char *remapped_path(cpp_session *reader, search_dir *dir, const char *name)
{
    for (;;) {
        char *path = header_map_lookup(dir, name);
        if (path != nullptr || is_absolute_file_name(name))
            return path;
        const char *separator = name;
        while (*separator != '\0' && !is_dir_separator(*separator))
            separator++;
        if (*separator == '\0' || separator == name)
            return nullptr;
        // The directory formed by DIR and the name's first component.
        size_t length = dir->name_length;
        bool between = length != 0 && !is_dir_separator(dir->name[length - 1]);
        obstack *ob = &reader->nonexistent_file_obstack;
        obstack_grow(ob, dir->name, length);
        if (between)
            obstack_1grow(ob, '/');
        obstack_grow0(ob, name, size_t(separator + 1 - name));
        const char *sub = static_cast<const char *>(obstack_finish(ob));
        dir = intern_search_dir(reader, sub, dir->system_level);
        name = separator + 1;
    }
}

static char *joined(const char *a, const char *middle, const char *b);

// A directory name and what it resolves to, kept for the run: the file
// system's links are taken as fixed while the reader runs, as its record
// of missing files takes them.
struct resolved_dir {
    const char *name;
    const char *real;  // null when the directory does not resolve
};

static uint32_t resolved_dir_hash(const void *element)
{
    return string_hash(static_cast<const resolved_dir *>(element)->name);
}

static int resolved_dir_equal(const void *element, const void *key)
{
    return strcmp(static_cast<const resolved_dir *>(element)->name,
                  static_cast<const char *>(key)) == 0;
}

// The canonical form of the directory named by the LENGTH bytes of NAME,
// resolved once per run; null when it does not resolve.
static const char *resolved_directory(cpp_session *reader, const char *name, size_t length)
{
    char key[MOXIT_NAME_MAX];
    if (length >= sizeof key)
        return nullptr;
    memcpy(key, name, length);
    key[length] = 0;
    void **slot =
        slot_table_find_slot_with_hash(reader->resolved_dirs, key, string_hash(key), true);
    if (*slot == nullptr) {
        char resolved[MOXIT_NAME_MAX];
        const char *real = moxit_realpath(key[0] != 0 ? key : ".", resolved);
        auto *entry = static_cast<resolved_dir *>(
            obstack_alloc(&reader->nonexistent_file_obstack, sizeof(resolved_dir)));
        entry->name = cache_text(reader, key, length);
        entry->real = real != nullptr ? cache_text(reader, real, strlen(real)) : nullptr;
        *slot = entry;
    }
    return static_cast<resolved_dir *>(*slot)->real;
}

// PATH's canonical form (a new string), or null when PATH does not exist or
// does not resolve; *ABSENT tells that no such name exists (an open of it
// could only fail with ENOENT). A name whose last component is no link is
// its directory's canonical form and that component, so that the
// directories along a search path are resolved once, not once per header; a
// link, and a name whose last component is "." or "..", or whose directory
// is a "/dev/env/" name, are resolved whole.
static char *canonical_header_path(cpp_session *reader, const char *path, bool *absent)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash != nullptr ? slash + 1 : path;
    bool whole = base[0] == 0 || strcmp(base, ".") == 0 || strcmp(base, "..") == 0 ||
                 strncmp(path, "/dev/env/", 9) == 0;
    int link = moxit_link_status(path);
    if (link < 0) {
        // The empty name is the standard input.
        *absent = path[0] != 0 && (errno == ENOENT || errno == ENOTDIR);
        return nullptr;
    }
    if (whole || link == 1) {
        char resolved[MOXIT_NAME_MAX];
        const char *real = moxit_realpath(path, resolved);
        return real != nullptr ? strdup_or_exit(real) : nullptr;
    }
    const char *dir = resolved_directory(reader, path, size_t(base - path));
    if (dir == nullptr)
        return nullptr;
    return joined(dir, strcmp(dir, "/") == 0 ? "" : "/", base);
}

// Asks the client about the precompiled header CANDIDATE standing for FILE.
static bool validate_pch(cpp_session *reader, cached_file *file, const char *candidate)
{
    const char *saved = file->path;
    file->path = candidate;
    bool usable = false;
    if (open_cached_file(file)) {
        usable = (reader->hooks.valid_pch(reader, candidate, file->fd) & 1) != 0;
        if (!usable) {
            moxit_close(file->fd);
            file->fd = -1;
        }
        if (reader->settings.show_includes) {
            for (int i = 1; i < reader->line_table->include_depth; i++)
                fputc('.', stderr);
            fprintf(stderr, "%c %s\n", usable ? '!' : 'x', candidate);
        }
    }
    file->path = saved;
    if (usable)
        file->pch_name = strdup_or_exit(candidate);
    return usable;
}

static char *joined(const char *a, const char *middle, const char *b)
{
    size_t la = strlen(a), lm = strlen(middle), lb = strlen(b);
    char *text = static_cast<char *>(malloc_or_exit(la + lm + lb + 1));
    memcpy(text, a, la);
    memcpy(text + la, middle, lm);
    memcpy(text + la + lm, b, lb + 1);
    return text;
}

// True when a usable precompiled header stands for FILE; *INVALID is set
// when candidates existed but none was usable.
static bool open_pch_for(cpp_session *reader, cached_file *file, bool *invalid)
{
    if (file->name[0] == 0 || reader->hooks.valid_pch == nullptr)
        return false;
    for (const cached_file *f = reader->all_files; f != nullptr; f = f->next_file) {
        if (f->flags & CACHED_IMPLICIT_PREINCLUDE)
            continue;
        if (!(f->flags & CACHED_MAIN_FILE))
            return false;
        break;
    }
    char *candidate = joined(file->path, "", ".orh");
    moxit_stat_record status;
    bool usable = false, existed = false;
    if (moxit_stat(candidate, &status) == 0) {
        existed = true;
        if (!moxit_s_isdir(status.mode)) {
            usable = validate_pch(reader, file, candidate);
        } else if (DIR *directory = moxit_opendir(candidate)) {
            while (dirent *entry = readdir(directory)) {
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                char *inner = joined(candidate, "/", entry->d_name);
                usable = validate_pch(reader, file, inner);
                free(inner);
                if (usable)
                    break;
            }
            closedir(directory);
        }
    }
    free(candidate);
    if (existed && !usable)
        *invalid = true;
    return usable;
}

// Tries FILE's current directory; true when the search stops there.
static bool try_directory(cpp_session *reader, cached_file *file, bool *pch_invalid,
                          location_t location)
{
    search_dir *dir = file->dir;
    char *path = reader->settings.remap_names ? remapped_path(reader, dir, file->name) : nullptr;
    if (path == nullptr)
        path = dir->construct != nullptr ? dir->construct(file->name, dir)
                                         : search_dir_join(dir, file->name);
    if (path == nullptr) {
        file->error = ENOENT;
        return false;
    }
    bool absent = false;
    if (reader->settings.canonical_system_headers || dir->system_level == 0) {
        char *real = canonical_header_path(reader, path, &absent);
        if (real != nullptr && strlen(real) < strlen(path)) {
            free(path);
            path = real;
        } else {
            free(real);
        }
    }
    if (slot_table_find_with_hash(reader->nonexistent_files, path, string_hash(path)) != nullptr) {
        free(path);
        file->error = ENOENT;
        return false;
    }
    file->path = path;
    if (open_pch_for(reader, file, pch_invalid))
        return true;
    if (absent)
        file->error = ENOENT;
    else if (open_cached_file(file))
        return true;
    if (file->error != ENOENT) {
        report_open_failure(reader, file, false, location);
        return true;
    }
    const char *remembered = cache_text(reader, path, strlen(path));
    *slot_table_find_slot_with_hash(reader->nonexistent_files, remembered, string_hash(remembered),
                                    true) = const_cast<char *>(remembered);
    free(path);
    file->path = file->name;
    return false;
}

// The end of FILE's lookup, the newest in progress.
static void end_lookup(cpp_session *reader, cached_file *file)
{
    ORV_ASSERT(reader->files_in_lookup == file);
    reader->files_in_lookup = file->next_file;
    file->next_file = nullptr;
}

// Puts FILE, its lookup ended, on the reader's list of files.
static void record_found_file(cpp_session *reader, cached_file *file)
{
    file->next_file = reader->all_files;
    reader->all_files = file;
    once_index_note_found(reader->once_files, file);
}

// Closes the descriptor FILE still holds: a file found by a probe
// (__has_include) or a lookup that never entered it stays open until then.
// Descriptor 0 is the standard input, which is not the cache's to close.
static void close_cached_file(cached_file *file)
{
    if (file->fd > 0)
        moxit_close(file->fd);
    file->fd = -1;
}

static void free_file_record(cached_file *file)
{
    close_cached_file(file);
    if (file->path != file->name)
        free(const_cast<char *>(file->path));
    free(const_cast<char *>(file->name));
    free(const_cast<char *>(file->pch_name));
    free(file);
}

// A miss that only a probe has met is reported by the first lookup that
// means to enter the file.
static void report_pending_miss(cpp_session *reader, cached_file *file, bool angled,
                                bool probe_only, location_t location)
{
    if (probe_only || !(file->flags & CACHED_UNREPORTED_MISS))
        return;
    file->flags &= ~CACHED_UNREPORTED_MISS;
    report_open_failure(reader, file, angled, location);
}

static cached_file *cached_for(cpp_session *reader, const char *name, const search_dir *start)
{
    for (file_cache_entry *entry = file_entries_of(reader->file_table, name); entry != nullptr;
         entry = entry->next)
        if (entry->start_dir == start)
            return entry->u.file;
    return nullptr;
}

cached_file *locate_header_file(cpp_session *reader, const char *name, search_dir *start,
                                bool angled, bool fake, bool implicit_preinclude, bool probe_only,
                                location_t location)
{
    if (start == nullptr) {
        cpp_report_at(reader, CPP_DL_ICE, location, "NULL directory in find_file");
        return nullptr;
    }
    if (cached_file *known = cached_for(reader, name, start)) {
        // A fake lookup only records a name; it reports nothing.
        report_pending_miss(reader, known, angled, probe_only || fake, location);
        return known;
    }

    cached_file *file = static_cast<cached_file *>(calloc_or_exit(1, sizeof(cached_file)));
    if (reader->buffer == nullptr)
        file->flags |= CACHED_MAIN_FILE;
    if (implicit_preinclude || (reader->buffer != nullptr && reader->buffer->file != nullptr &&
                                (reader->buffer->file->flags & CACHED_IMPLICIT_PREINCLUDE)))
        file->flags |= CACHED_IMPLICIT_PREINCLUDE;
    file->fd = -1;
    file->dir = start;
    file->name = file->path = strdup_or_exit(name);
    // The lookup reports, and a fatal error may leave its frames: the reader
    // holds the record until the lookup ends.
    file->next_file = reader->files_in_lookup;
    reader->files_in_lookup = file;

    bool saw_bracket = false, saw_quote = false, pch_invalid = false;
    cached_file *shared = nullptr;
    const search_dir *found_in_cache = nullptr;
    while (!fake && !try_directory(reader, file, &pch_invalid, location)) {
        file->dir = file->dir->next;
        if (file->dir == nullptr) {
            if (reader->hooks.missing_header != nullptr) {
                const char *replacement = reader->hooks.missing_header(reader, name, &file->dir);
                if (replacement != nullptr) {
                    file->path = replacement;
                    if (open_cached_file(file)) {
                        end_lookup(reader, file);
                        record_found_file(reader, file);
                        return file;
                    }
                    free(const_cast<char *>(replacement));
                    file->path = file->name;
                }
            }
            if (pch_invalid) {
                cpp_report(reader, CPP_DL_ERROR,
                           "one or more PCH files were found, but they were invalid");
                if (!reader->settings.warn_invalid_pch)
                    cpp_report(reader, CPP_DL_NOTE, "use -Winvalid-pch for more information");
            }
            if (file->flags & CACHED_IMPLICIT_PREINCLUDE) {
                end_lookup(reader, file);
                free_file_record(file);
                return nullptr;
            }
            if (!probe_only)
                report_open_failure(reader, file, angled, location);
            else
                file->flags |= CACHED_UNREPORTED_MISS;
            break;
        }
        if (file->dir == reader->bracket_include)
            saw_bracket = true;
        else if (file->dir == reader->quote_include)
            saw_quote = true;
        else
            continue;
        shared = cached_for(reader, name, file->dir);
        if (shared != nullptr) {
            found_in_cache = file->dir;
            end_lookup(reader, file);
            free_file_record(file);
            file = shared;
            report_pending_miss(reader, file, angled, probe_only, location);
            break;
        }
    }

    if (shared == nullptr) {
        end_lookup(reader, file);
        record_found_file(reader, file);
    }
    file_cache_entry *entry = new_file_entry(reader);
    entry->start_dir = start;
    entry->u.file = file;
    add_file_entry(reader->file_table, name, entry);
    for (search_dir *head : {saw_bracket ? reader->bracket_include : nullptr,
                             saw_quote ? reader->quote_include : nullptr}) {
        if (head == nullptr || head == start || head == found_in_cache)
            continue;
        entry = new_file_entry(reader);
        entry->start_dir = head;
        entry->u.file = file;
        add_file_entry(reader->file_table, name, entry);
    }
    return file;
}

bool enter_found_file(cpp_session *reader, cached_file *file, int type, location_t location)
{
    const cpp_settings &s = reader->settings;
    bool importing = type == INCLUDE_IMPORT;
    if (file->flags & CACHED_ONCE_ONLY)
        return false;
    if (importing) {
        cpp_mark_once_only(reader, file);
        if (file->stack_count != 0)
            return false;
    }
    if (file->guard_macro != nullptr && ident_is_macro(file->guard_macro))
        return false;
    if (file->pch_name != nullptr) {
        if (reader->hooks.read_pch != nullptr)
            reader->hooks.read_pch(reader, file->pch_name, file->fd, file->path);
        file->fd = -1;
        free(const_cast<char *>(file->pch_name));
        file->pch_name = nullptr;
        return false;
    }
    if (!(file->flags & CACHED_BUFFER_VALID)) {
        moxit_stat_record before = file->status;
        if ((file->flags & CACHED_DO_NOT_READ) || file->error != 0 ||
            !read_cached_file(reader, file, location))
            return false;
        once_index_note_read(reader->once_files, file, before);
    }
    if (pch_list_contains(file, importing)) {
        if (!importing)
            cpp_mark_once_only(reader, file);
        return false;
    }
    if (reader->seen_once_only &&
        once_index_seen(reader, reader->once_files, reader->all_files, file, importing))
        return false;

    uint8_t system_level = reader->buffer != nullptr ? reader->buffer->system_level : 0;
    if (file->dir != nullptr && file->dir->system_level > system_level)
        system_level = file->dir->system_level;
    if (file->stack_count == 0 && file->path[0] != 0 &&
        s.deps_style > (system_level != 0 ? 1 : 0) &&
        !((file->flags & CACHED_MAIN_FILE) && s.deps_skip_main))
        deps_add_dep(cpp_session_deps(reader), file->path);

    file->flags &= ~CACHED_BUFFER_VALID;
    file->stack_count++;
    source_buffer *buffer = cpp_enter_buffer(reader, file->buffer, size_t(file->status.size),
                                             s.preprocessed_input && !s.directives_only);
    buffer->file = file;
    buffer->system_level = system_level;
    buffer->to_free = file->buffer_start;
    reader->guard_valid = true;
    reader->guard_macro = nullptr;
    if (type <= INCLUDE_IMPORT && reader->line_table->top_location != LINE_MAP_MAX_LOCATION)
        reader->line_table->top_location--;
    cpp_notify_file_change(reader, LC_ENTER, file->path, 1, system_level);
    buffer->entry_depth = reader->line_table->include_depth;
    return true;
}

bool cpp_include_file(cpp_session *reader, const char *name, bool angled, int type,
                      location_t location)
{
    if (type == INCLUDE_COMMAND_LINE && reader->cur_token != reader->cur_run->base)
        reader->cur_token[-1].location = 0;
    search_dir *start = search_chain_start(reader, name, angled, type);
    if (start == nullptr)
        return false;
    cached_file *file = locate_header_file(reader, name, start, angled, false,
                                           type == INCLUDE_DEFAULT, false, location);
    if (file == nullptr)
        return false;
    return enter_found_file(reader, file, type, location);
}

bool cpp_include_command_line_file(cpp_session *reader, const char *name)
{
    return cpp_include_file(reader, name, false, INCLUDE_COMMAND_LINE, 0);
}

bool cpp_include_default_file(cpp_session *reader, const char *name)
{
    return cpp_include_file(reader, name, true, INCLUDE_DEFAULT, 0);
}

bool cpp_header_exists(cpp_session *reader, const char *name, bool angled, int type)
{
    search_dir *start = search_chain_start(reader, name, angled, type);
    if (start == nullptr)
        return false;
    cached_file *file = locate_header_file(reader, name, start, angled, false, false, true, 0);
    // Inside a default pre-include a missing header has no record at all.
    return file != nullptr && file->error != ENOENT;
}

void cpp_mark_once_only(cpp_session *reader, cached_file *file)
{
    reader->seen_once_only = true;
    if (file->flags & CACHED_ONCE_ONLY)
        return;
    file->flags |= CACHED_ONCE_ONLY;
    once_index_note_once_only(reader->once_files, file);
}

int cpp_compare_file_times(cpp_session *reader, const char *name, bool angled)
{
    search_dir *start = search_chain_start(reader, name, angled, INCLUDE_PLAIN);
    if (start == nullptr)
        return -1;
    cached_file *file = locate_header_file(reader, name, start, angled, false, false, true, 0);
    if (file == nullptr || file->error != 0)
        return -1;
    if (file->fd > 0) {
        moxit_close(file->fd);
        file->fd = -1;
    }
    return reader->buffer->file->status.modification_time < file->status.modification_time;
}

void cpp_note_fake_include(cpp_session *reader, const char *name)
{
    cached_file *current = reader->buffer->file;
    search_dir *dir = intern_search_dir(reader, file_directory_name(reader, current),
                                        reader->buffer->system_level);
    locate_header_file(reader, name, dir, false, true, false, false, 0);
}

void cpp_enter_system_header(cpp_session *reader, bool system, bool c_linkage)
{
    uint8_t level = system ? (c_linkage ? 2 : 1) : 0;
    reader->buffer->system_level = level;
    linemap_table *table = reader->line_table;
    const char *name = table->file_maps[table->file_maps_used - 1].file;
    cpp_notify_file_change(reader, LC_RENAME, name,
                           linemap_expansion_line(table, table->top_line_location), level);
}

void cpp_rename_file(cpp_session *reader, int reason, const char *name)
{
    cpp_notify_file_change(reader, reason, name, 1, 0);
}

bool cpp_file_included_before(cpp_session *reader, const char *name, location_t location)
{
    location = linemap_adhoc_locus(reader->line_table, location);
    for (file_cache_entry *entry = file_entries_of(reader->file_table, name); entry != nullptr;
         entry = entry->next)
        if (entry->start_dir != nullptr && entry->location <= location)
            return true;
    return false;
}

bool cpp_file_was_included(cpp_session *reader, const char *name)
{
    for (file_cache_entry *entry = file_entries_of(reader->file_table, name); entry != nullptr;
         entry = entry->next)
        if (entry->start_dir != nullptr && entry->u.file->error == 0 &&
            entry->u.file->path != nullptr)
            return true;
    return false;
}

void cpp_init_file_cache(cpp_session *reader)
{
    reader->file_table = slot_table_create(FILE_TABLE_SLOTS, entry_hash, entry_equal, nullptr);
    reader->dir_table = slot_table_create(FILE_TABLE_SLOTS, entry_hash, entry_equal, nullptr);
    reader->nonexistent_files =
        slot_table_create(FILE_TABLE_SLOTS, path_text_hash, path_text_equal, nullptr);
    reader->resolved_dirs =
        slot_table_create(FILE_TABLE_SLOTS, resolved_dir_hash, resolved_dir_equal, nullptr);
    obstack_setup(&reader->nonexistent_file_obstack, 0, 0, malloc_or_exit, free);
    reader->once_files = once_index_create();
}

void cpp_release_file_cache(cpp_session *reader)
{
    // The directories interned by the cache are its own.
    slot_table_traverse_noresize(
        reader->dir_table,
        [](void **slot, void *) {
            for (auto *entry = static_cast<file_cache_entry *>(*slot); entry != nullptr;
                 entry = entry->next)
                if (entry->start_dir == nullptr) {
                    free_header_map(entry->u.dir);
                    free(entry->u.dir);
                }
            return 1;
        },
        nullptr);
    // So is the map read for the names searched in no directory (the main
    // file's among them).
    free_header_map(&reader->no_search_path);
    slot_table_delete(reader->file_table);
    slot_table_delete(reader->dir_table);
    slot_table_delete(reader->nonexistent_files);
    slot_table_delete(reader->resolved_dirs);
    once_index_delete(reader->once_files);
    reader->once_files = nullptr;
    reader->file_table = reader->dir_table = reader->nonexistent_files = nullptr;
    reader->resolved_dirs = nullptr;
    obstack_release_to(&reader->nonexistent_file_obstack, nullptr);
    while (reader->file_entries != nullptr) {
        file_entry_pool *previous = reader->file_entries->previous;
        free(reader->file_entries);
        reader->file_entries = previous;
    }
    while (reader->files_in_lookup != nullptr) {
        cached_file *file = reader->files_in_lookup;
        end_lookup(reader, file);
        free_file_record(file);
    }
    while (reader->all_files != nullptr) {
        cached_file *file = reader->all_files;
        reader->all_files = file->next_file;
        free_file_text(file->buffer_start);
        free_file_record(file);
    }
}

void cpp_reset_file_cache(cpp_session *reader)
{
    cpp_release_file_cache(reader);
    reader->main_file = nullptr;
    cpp_init_file_cache(reader);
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
        moxit_close(file->fd);
        file->fd = -1;
        errno = error;
    } else if (errno == ENOTDIR) {
        errno = ENOENT;
    }
    file->error = errno;
    return false;
}

// The most a file may hold: the line table could not address more.
constexpr size_t FILE_SIZE_LIMIT = size_t(1) << 30;

// Regular files from this size on are mapped: for smaller ones a copy costs
// less than setting up and taking down a mapping.
constexpr size_t FILE_MAP_THRESHOLD = size_t(1) << 18;

void free_file_text(const unsigned char *block)
{
    if (block != nullptr && !moxit_unmap_file(block))
        free(const_cast<unsigned char *>(block));
}

// Whether two statuses of one file tell of the same contents. The
// status-change time does not count: a hard link made or removed, a new
// mode or owner, or a rename over the name moves it and leaves the text.
static bool same_file_status(const moxit_stat_record &a, const moxit_stat_record &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modification_time == b.modification_time;
}

// The contents of FILE's descriptor mapped into memory, with 16 bytes of
// padding, when FILE is a large regular file named by a path (the standard
// input, and the device files that stand for it, are read as they come)
// that is still as its status said once mapped; null otherwise. Text in
// another character set than UTF-8 is converted into a copy anyway, so
// such a file is read.
static unsigned char *map_file_contents(cpp_session *reader, const cached_file *file)
{
    if (strcasecmp(reader->settings.input_charset, "UTF-8") != 0 ||
        !moxit_s_isreg(file->status.mode) || file->fd == 0 ||
        uint64_t(file->status.size) < FILE_MAP_THRESHOLD ||
        uint64_t(file->status.size) > FILE_SIZE_LIMIT || strncmp(file->path, "/dev/", 5) == 0 ||
        strncmp(file->path, "/proc/", 6) == 0)
        return nullptr;
    unsigned char *mapped = moxit_map_file(file->fd, size_t(file->status.size), 16);
    if (mapped == nullptr)
        return nullptr;
    moxit_stat_record now;
    if (moxit_fstat(file->fd, &now) != 0 || !same_file_status(now, file->status)) {
        moxit_unmap_file(mapped);
        return nullptr;
    }
    return mapped;
}

// Reports that FILE changed while its text was taken in: what was read may
// be part old text, part new.
static void report_changed_file(cpp_session *reader, const cached_file *file, location_t location)
{
    cpp_report_at(reader, CPP_DL_FATAL, location, "%s changed while being read", file->path);
}

bool check_file_text(cpp_session *reader, const cached_file *file, const unsigned char *block,
                     location_t location)
{
    switch (moxit_mapped_file_text(block)) {
    case MOXIT_TEXT_KEPT:
        return true;
    case MOXIT_TEXT_CHANGED:
        report_changed_file(reader, file, location);
        return false;
    case MOXIT_TEXT_UNREADABLE:
        break;
    }
    // A page the file still holds could not be read: a read error.
    cpp_report_errno_filename(reader, CPP_DL_FATAL, file->path, location);
    return false;
}

// The whole contents of FILE's descriptor: a regular file in one block of
// the size it reports, read in one call that asks for a byte more, so that
// a file that holds more than it reports (one that grew, or a kernel file
// reporting no size) shows it and is read on; anything else in blocks that
// double. A file larger than FILE_SIZE_LIMIT (or endless, like a device) is
// an error. A regular file whose status differs after the read from what
// it was before is a fatal error: another program changed it meanwhile.
static bool read_file_contents(cpp_session *reader, cached_file *file, location_t location,
                               unsigned char **contents, size_t *allocated, size_t *length)
{
    bool regular = moxit_s_isreg(file->status.mode);
    // The status as the read begins: the file may have changed since it
    // was opened.
    if (regular && moxit_fstat(file->fd, &file->status) != 0) {
        cpp_report_errno_filename(reader, CPP_DL_ERROR, file->path, location);
        return false;
    }
    if (regular && uint64_t(file->status.size) > FILE_SIZE_LIMIT) {
        cpp_report_at(reader, CPP_DL_ERROR, location, "%s is too large", file->path);
        return false;
    }
    size_t expected = regular ? size_t(file->status.size) : 0;
    if (unsigned char *mapped = map_file_contents(reader, file)) {
        // Exactly the padding past the text: the conversion to UTF-8 keeps
        // such a block as it is.
        *contents = mapped;
        *allocated = expected + 16;
        *length = expected;
        return true;
    }
    size_t size = regular ? expected : 8192;
    // The 16 bytes of padding past SIZE hold the extra byte asked for.
    unsigned char *buffer = static_cast<unsigned char *>(malloc_or_exit(size + 16));
    size_t total = 0;
    for (;;) {
        size_t asked = size - total + 1;
        ssize_t count = moxit_read(file->fd, buffer + total, asked);
        if (count < 0) {
            cpp_report_errno_filename(reader, CPP_DL_ERROR, file->path, location);
            free(buffer);
            return false;
        }
        if (count == 0)
            break;
        total += size_t(count);
        // A regular file that gave just its size and not the byte more has
        // ended: a short count of a regular file is its end.
        if (regular && total == expected && size_t(count) < asked)
            break;
        if (total > size) {
            if (total > FILE_SIZE_LIMIT) {
                cpp_report_at(reader, CPP_DL_ERROR, location, "%s is too large", file->path);
                free(buffer);
                return false;
            }
            size = std::min(std::max(size * 2, size_t(8192)), FILE_SIZE_LIMIT);
            buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, size + 16));
        }
    }
    moxit_stat_record after;
    if (regular && (moxit_fstat(file->fd, &after) != 0 || !same_file_status(after, file->status))) {
        report_changed_file(reader, file, location);
        free(buffer);
        return false;
    }
    if (regular && total < expected)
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
        moxit_close(file->fd);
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
    free_file_text(to_free);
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

void report_open_failure(cpp_session *reader, cached_file *file, bool angled, location_t location)
{
    // The file's own error: errno may have changed since its last open.
    int error = file->error;
    int system_level = angled ? 1 : 0;
    if (reader->buffer != nullptr && reader->line_table->top_line_location > 1)
        system_level |= reader->buffer->system_level;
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
