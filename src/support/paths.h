// File names with the platform's rules: '/' and '\\' both separate
// directories, a letter and ':' name a drive, letter case does not distinguish
// files. Comparison, hashing and base names under those rules, canonical
// names, splitting a path into components, and relocating the configured
// installation directories relative to where the program really lies.
// New strings come from the C library's malloc (not the exiting family) and
// are freed by the caller; a shortage of memory gives a null result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orv {

// True for '/' and '\\', which both separate directories.
bool is_dir_separator(unsigned char c);

// Case-folded byte comparison in which '/' equals '\\': the difference of the
// first differing folded bytes (unsigned, a separator counting as '\\'), or 0.
int path_compare(const char *a, const char *b);
// The same over at most N bytes.
int path_compare_n(const char *a, const char *b, size_t n);
bool path_equal(const char *a, const char *b);
// Names that path_compare finds equal hash equally.
uint32_t path_hash(const char *name);
// True when the canonical forms of A and B compare equal.
bool same_canonical_path(const char *a, const char *b);

// The part after the last separator, a leading drive ("c:") skipped.
const char *path_basename(const char *name);
// The part after the last '/' (no drive, no '\\').
const char *unix_path_basename(const char *name);
// The canonical name with links resolved, or a copy of NAME when it cannot be
// resolved; null only when the copy cannot be made.
char *real_path_copy(const char *name);

bool descriptor_is_open(int fd);
std::FILE *open_file_stream(const char *name, const char *mode);
std::FILE *open_fd_stream(int fd, const char *mode);
std::FILE *reopen_file_stream(const char *name, const char *mode, std::FILE *stream);
// The platform's streams take no locks: nothing to do.
void disable_stream_locking(std::FILE *stream);

// The components of PATH, each with the separators that end it ("usr//lib/x"
// gives "usr//", "lib/", "x"; a drive "c:\\" is one component), in a
// null-terminated array of new strings; their number goes to *COUNT. Null for
// an empty path or when memory runs out. Free with free_path_components.
char **split_path_components(const char *path, int *count);
void free_path_components(char **components);

// The directory TARGET_PREFIX expressed relative to the directory of the
// running program (PROGRAM, searched on PATH when it has no directory part),
// assuming that the program lies in BIN_PREFIX; null when the program runs
// from BIN_PREFIX itself, when the prefixes share nothing, or on any failure.
char *relocated_prefix(const char *program, const char *bin_prefix, const char *target_prefix);
// The same without resolving links in the program's name.
char *relocated_prefix_no_resolve(const char *program, const char *bin_prefix,
                                  const char *target_prefix);
// The name that the relocation of PROGRAM starts from: PROGRAM searched on
// PATH when it has no directory part, with links resolved when RESOLVE_LINKS.
// relocated_prefix_no_resolve of it gives what relocated_prefix (or, without
// RESOLVE_LINKS, relocated_prefix_no_resolve) of PROGRAM gives, so that
// several prefixes are relocated with one search and one resolution. Null
// when PROGRAM is null or memory runs out.
char *relocation_program_name(const char *program, bool resolve_links);

}  // namespace orv
