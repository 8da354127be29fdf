// The list of files a precompiled header was made from: each file's size,
// the MD5 digest of its contents and its once-only flag, sorted, so that a
// reader using the precompiled header does not enter those files again. At
// most one list is loaded per program.
//
// Format (little-endian): a 4-byte entry count, a has-once-only byte, 3 zero
// bytes, then 24-byte entries {size (4), digest (16), once-only (1), 3 zero
// bytes} sorted by comparing the whole 24 bytes as unsigned bytes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orv {

struct cpp_session;
struct cached_file;

constexpr unsigned PCH_ENTRY_SIZE = 24;

struct pch_file_list {
    uint32_t count;
    bool has_once_only;
    unsigned char (*entries)[PCH_ENTRY_SIZE];
};

// The list loaded by cpp_load_file_entries, or null.
extern pch_file_list *loaded_pch_file_list;

// Writes an entry for every file of the reader that was found, read and
// entered. False when a file cannot be opened (reported) or the write
// fails.
bool cpp_store_file_entries(cpp_session *reader, std::FILE *stream);
// Reads a list into loaded_pch_file_list. False on a short read, or a
// count the stream's file cannot hold (nothing is allocated for it then).
bool cpp_load_file_entries(cpp_session *reader, std::FILE *stream);
// True when FILE (its buffer read) is part of the loaded list: for #import
// any entry of its size and contents, otherwise a once-only one.
bool pch_list_contains(const cached_file *file, bool importing);

}  // namespace orv
