// The file cache: finding headers along the search chains, reading and
// entering them, and reporting files that cannot be opened.
#pragma once

#include "locations/line_map.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct cached_file;
struct search_dir;
struct source_buffer;
struct moxit_stat_record;

// A record of the file or directory table, listed under a name.
struct file_cache_entry {
    file_cache_entry *next;  // the next entry with the same name
    search_dir *start_dir;   // where the search started; null for a directory entry
    location_t location;     // the line table's top location when it was made
    union {
        cached_file *file;
        search_dir *dir;  // a directory entry
    } u;
};

struct file_entry_pool {
    uint32_t used;
    file_entry_pool *previous;
    file_cache_entry entries[127];
};

// True when looking FILE up failed.
bool cpp_file_lookup_failed(const cached_file *file);
const char *cpp_file_name(const cached_file *file);
const char *cpp_file_path(const cached_file *file);
search_dir *cpp_file_dir(const cached_file *file);
const moxit_stat_record *cpp_file_status(const cached_file *file);
source_buffer *cpp_current_buffer(cpp_session *reader);
cached_file *cpp_buffer_file(const source_buffer *buffer);
source_buffer *cpp_previous_buffer(const source_buffer *buffer);

// Creates the file, directory and negative-lookup tables (127 slots each).
void cpp_init_file_cache(cpp_session *reader);
// Deletes the tables, the entry pools and every file record the reader saw.
void cpp_release_file_cache(cpp_session *reader);
// Releases the cache and sets it up again empty: every file is forgotten.
void cpp_reset_file_cache(cpp_session *reader);

// Include types.
enum : int {
    INCLUDE_PLAIN = 0,
    INCLUDE_NEXT = 1,
    INCLUDE_IMPORT = 2,
    INCLUDE_COMMAND_LINE = 3,
    INCLUDE_DEFAULT = 4,
    INCLUDE_MAIN_FILE = 5,
};

// The directory a search for NAME starts at, or null after the error "no
// include path in which to search for %s".
search_dir *search_chain_start(cpp_session *reader, const char *name, bool angled, int type);
// Looks NAME up from START along the chain, through the cache. A file that
// is not found is returned with its error number (reported unless
// PROBE_ONLY); a missing implicit pre-include gives null. FAKE records the
// name without looking at the disk.
cached_file *locate_header_file(cpp_session *reader, const char *name, search_dir *start,
                                bool angled, bool fake, bool implicit_preinclude, bool probe_only,
                                location_t location);
// Pushes FILE's contents as the current buffer unless it must not be
// entered again (once-only, guarded, part of a precompiled header, or
// unreadable); true when a buffer was pushed.
bool enter_found_file(cpp_session *reader, cached_file *file, int type, location_t location);
bool cpp_include_file(cpp_session *reader, const char *name, bool angled, int type,
                      location_t location);
bool cpp_include_default_file(cpp_session *reader, const char *name);
// True when NAME can be found (for __has_include).
bool cpp_header_exists(cpp_session *reader, const char *name, bool angled, int type);
void cpp_mark_once_only(cpp_session *reader, cached_file *file);
// -1 when NAME is not found, 1 when it is newer than the current file, else 0.
int cpp_compare_file_times(cpp_session *reader, const char *name, bool angled);
// Records NAME as looked up from the current file's directory without
// reading it.
void cpp_note_fake_include(cpp_session *reader, const char *name);
// Makes the rest of the current file a system header (SYSTEM), one needing
// C linkage (C_LINKAGE too), or not.
void cpp_enter_system_header(cpp_session *reader, bool system, bool c_linkage);
// True when a file entry for NAME was made at or before LOCATION.
bool cpp_file_included_before(cpp_session *reader, const char *name, location_t location);
// True when a file entry for NAME has a found file.
bool cpp_file_was_included(cpp_session *reader, const char *name);

// Opens FILE's path (an empty path is the standard input) and reads its
// status. True when open; otherwise its error number says why (a
// directory counts as not found).
bool open_cached_file(cached_file *file);
// Reads FILE (opening it first) and converts its contents to UTF-8 into its
// buffer; false, reported, when it cannot be read. The descriptor is closed.
// A large regular file is mapped rather than copied when it stays as it was
// found while it is mapped.
bool read_cached_file(cpp_session *reader, cached_file *file, location_t location);
// Frees the contents block of a file (its buffer_start), mapped or not.
void free_file_text(const unsigned char *block);
// Whether what the reader has read of FILE's contents BLOCK is the file's
// text: false, after a fatal error naming FILE at LOCATION, when BLOCK maps
// the file and another program has changed the file's text since it was
// mapped, or a page of it could not be read (a read error).
bool check_file_text(cpp_session *reader, const cached_file *file, const unsigned char *block,
                     location_t location);

// Called when FILE's buffer is popped: a guard macro found while reading it
// becomes the file's; TO_FREE (when given) is freed, and when it was the
// file's contents they are forgotten.
void release_file_buffer(cpp_session *reader, cached_file *file, const unsigned char *to_free);

// Prints the files that an include guard would help: entered once, not
// once-only, without a guard macro, not the main file.
void list_guard_candidates(cpp_session *reader);

// Reports that FILE could not be opened (with the file's own error
// number, which errno takes): fatal, or a warning or only a dependency when dependency
// output is wanted without preprocessed output.
void report_open_failure(cpp_session *reader, cached_file *file, bool angled, location_t location);

}  // namespace orv
