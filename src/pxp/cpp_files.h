// Include search records: the directories of the search chains and the
// file cache's record of every file the reader found or looked for.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "pxp/pxp.h"

namespace orv {

struct ident_node;

// DIR's name joined with NAME: a '/' between them unless the directory's
// name is empty or ends in a separator. A new string.
char *search_dir_join(const search_dir *dir, const char *name);
// A name starting with a separator or a drive letter and ':'.
bool is_absolute_file_name(const char *name);

enum : uint8_t {
    CACHED_ONCE_ONLY = 0x01,
    CACHED_DO_NOT_READ = 0x02,  // an earlier read failed
    CACHED_MAIN_FILE = 0x04,
    CACHED_BUFFER_VALID = 0x08,
    CACHED_IMPLICIT_PREINCLUDE = 0x10,
    CACHED_UNREPORTED_MISS = 0x20,  // not found by a probe, not reported yet
    CACHED_DIGEST_VALID = 0x40,     // digest holds the contents' digest
};

struct cached_file {
    const char *name;                   // as written in the directive (owned)
    const char *path;                   // opened, or null when not found (owned)
    const char *pch_name;               // a usable precompiled header, or null (owned)
    const char *directory_name;         // the directory part of the path (owned, on demand)
    cached_file *next_file;             // chain of every file the reader has seen
    const unsigned char *buffer;        // the converted contents
    const unsigned char *buffer_start;  // the block to free
    ident_node *guard_macro;            // defined: re-inclusion is a no-op
    search_dir *dir;                    // where it was found (the start while searching)
    moxit_stat_record status;
    unsigned char digest[16];  // of the converted contents, when taken
    int fd;                    // -1 when closed
    int error;                 // 0 when found, else the last open's error
    uint16_t stack_count;      // times entered
    uint8_t flags;             // CACHED_ONCE_ONLY ...
};

}  // namespace orv
