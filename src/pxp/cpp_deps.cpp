// Dependency sets: collecting names, quoting for make, writing the rule and
// saving the list to a binary stream.

#include "pxp/cpp_deps.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pxp/cpp_stream.h"
#include "support/assertion.h"
#include "support/hashing.h"
#include "support/paths.h"
#include "support/slot_table.h"
#include "support/xalloc.h"

namespace orv {

// The set starts value-initialised: no names, all counts zero, no vpath entries, no main file, and
// the name table is only made by the first deps_add_dep.
dependency_set *deps_new_set()
{
    return new dependency_set{};
}

// A null set is ignored. Each target, dependency and vpath string is a separate malloc'd copy
// owned by the set; the name table's slots point at the same copies that DEPS holds.
void deps_delete_set(dependency_set *set)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < set->target_count; i++)
        free(set->targets[i]);
    for (uint32_t i = 0; i < set->dep_count; i++)
        free(set->deps[i]);
    for (uint32_t i = 0; i < set->vpath_count; i++)
        free(set->vpath[i].text);
    free(set->targets);
    free(set->deps);
    if (set->dep_names != nullptr)
        slot_table_delete(set->dep_names);
    free(set->vpath);
    free(set->main_file);
    delete set;
}

// Room for one more entry: 16 at first, then doubled.
template <typename T>
static void deps_reserve(T *&array, uint32_t count, uint32_t &allocated)
{
    if (count < allocated)
        return;
    allocated = allocated == 0 ? 16 : allocated * 2;
    array = static_cast<T *>(realloc_or_exit(array, allocated * sizeof(T)));
}

static void deps_push(char **&array, uint32_t &count, uint32_t &allocated, char *name)
{
    deps_reserve(array, count, allocated);
    array[count++] = name;
}

// Vpath entries are tried newest first and the first match wins. A match needs the prefix to be
// followed by a separator and not by "../": with vpath "src", "src/a.c" gives "a.c" but
// "src/../a.c" is left whole. The strlen test keeps rest[0] inside NAME, and the "." tests stop at
// the terminator before rest[3] is read. The result points into NAME and is not a copy.
const char *deps_trim_vpath(const dependency_set *set, const char *name)
{
    for (uint32_t i = set->vpath_count; i-- > 0;) {
        const deps_vpath_entry &entry = set->vpath[i];
        const char *rest = name + entry.length;
        if (strlen(name) > entry.length && path_compare_n(name, entry.text, entry.length) == 0 &&
            is_dir_separator(rest[0]) &&
            !(rest[1] == '.' && rest[2] == '.' && is_dir_separator(rest[3]))) {
            name = rest + 1;
            break;
        }
    }
    // Each leading "./" goes, with any further separators after it: ".//./b.h" gives "b.h".
    while (name[0] == '.' && is_dir_separator(name[1])) {
        name += 2;
        while (is_dir_separator(name[0]))
            name++;
    }
    return name;
}

// With QUOTE the copy just stays at the end. Without it, it is swapped into index QUOTED_FROM so
// that everything below QUOTED_FROM is unquoted: [U, Q1, Q2] with QUOTED_FROM 1 plus U2 becomes
// [U, U2, Q2, Q1] with QUOTED_FROM 2, so quoted targets may change order.
void deps_note_target(dependency_set *set, const char *name, bool quote)
{
    char *copy = strdup_or_exit(deps_trim_vpath(set, name));
    deps_push(set->targets, set->target_count, set->targets_allocated, copy);
    if (quote)
        return;
    // Unquoted targets stay in front of the quoted ones.
    uint32_t last = set->target_count - 1;
    if (set->quoted_from < last) {
        set->targets[last] = set->targets[set->quoted_from];
        set->targets[set->quoted_from] = copy;
    }
    set->quoted_from++;
}

// MAIN_FILE is replaced on every call, but a target is made only while there is none yet. The base
// name of the untrimmed NAME loses everything from its last '.': "dir/foo.c" and "foo" both give
// "foo.o". STEM + 3 leaves room for ".o" and the terminator, and the target is added quoted, then
// freed because deps_note_target copies it.
void deps_note_default_target(dependency_set *set, const char *name)
{
    free(set->main_file);
    set->main_file = strdup_or_exit(deps_trim_vpath(set, name));
    if (set->target_count != 0)
        return;
    if (name[0] == 0) {
        deps_note_target(set, "-", true);
        return;
    }
    const char *base = path_basename(name);
    const char *dot = strrchr(base, '.');
    size_t stem = dot != nullptr ? size_t(dot - base) : strlen(base);
    char *target = static_cast<char *>(malloc_or_exit(stem + 3));
    memcpy(target, base, stem);
    memcpy(target + stem, ".o", 3);
    deps_note_target(set, target, true);
    free(target);
}

static uint32_t dep_name_hash(const void *element)
{
    return string_hash(static_cast<const char *>(element));
}

static int dep_name_equal(const void *element, const void *key)
{
    return strcmp(static_cast<const char *>(element), static_cast<const char *>(key)) == 0;
}

// An empty name goes to the assertion report. The lookup inserts on a miss, so an empty slot means
// that the trimmed name is new. The same copy is stored in the slot and in DEPS, and DEPS keeps
// the order of first mention.
void deps_add_dep(dependency_set *set, const char *name)
{
    if (name[0] == 0)
        report_failed_assertion(__FILE__, __LINE__, "deps_add_dep");
    const char *trimmed = deps_trim_vpath(set, name);
    if (set->dep_names == nullptr)
        set->dep_names = slot_table_create(64, dep_name_hash, dep_name_equal, nullptr);
    void **slot =
        slot_table_find_slot_with_hash(set->dep_names, trimmed, string_hash(trimmed), true);
    if (*slot != nullptr)
        return;
    char *copy = strdup_or_exit(trimmed);
    *slot = copy;
    deps_push(set->deps, set->dep_count, set->deps_allocated, copy);
}

// Every piece is kept, empty ones too: "a::b:" gives "a", "", "b" and "".
void deps_note_vpath(dependency_set *set, const char *list)
{
    for (;;) {
        const char *end = strchr(list, ':');
        size_t length = end != nullptr ? size_t(end - list) : strlen(list);
        deps_reserve(set->vpath, set->vpath_count, set->vpath_allocated);
        set->vpath[set->vpath_count++] = {strndup_or_exit(list, length), uint32_t(length)};
        if (end == nullptr)
            return;
        list = end + 1;
    }
}

const char *deps_escape_for_make(const char *name)
{
    static char *buffer;
    static size_t allocated;
    size_t used = 0;
    size_t backslashes = 0;
    if (name == nullptr)
        name = "";
    for (const char *p = name;; p++) {
        if (allocated - used < 4 + backslashes) {
            allocated = allocated * 2 + 32;
            buffer = static_cast<char *>(realloc_or_exit(buffer, allocated));
        }
        char c = *p;
        if (c == 0)
            break;
        switch (c) {
        case ' ':
        case '\t':
        case '#':
        case ':':
            // Make reads 2n backslashes before one of these as n backslashes
            // and the character as a separator (or a comment), 2n + 1 as n
            // backslashes and the character itself.
            for (size_t i = 0; i <= backslashes; i++)
                buffer[used++] = '\\';
            break;
        case '$':
            buffer[used++] = '$';
            break;
        default:
            break;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        buffer[used++] = c;
    }
    buffer[used] = 0;
    return buffer;
}

// Names from index QUOTED_FROM on are escaped, the others written as given. A name that would pass
// WIDTH starts a new line after " \", but only when something is already on the line, so the first
// name is never wrapped. Returns the column after the last name.
static size_t deps_write_names(char *const *names, uint32_t count, std::FILE *stream, size_t column,
                               unsigned width, uint32_t quoted_from)
{
    for (uint32_t i = 0; i < count; i++) {
        const char *name = i >= quoted_from ? deps_escape_for_make(names[i]) : names[i];
        size_t length = strlen(name);
        if (column != 0) {
            if (width != 0 && column + length > width) {
                fputs(" \\\n", stream);
                column = 0;
            }
            fputc(' ', stream);
            column++;
        }
        fputs(name, stream);
        column += length;
    }
    return column;
}

void deps_emit_rule(const dependency_set *set, std::FILE *stream, bool phony, unsigned width)
{
    if (width != 0 && width < 34)
        width = 34;
    if (set->dep_count == 0)
        return;
    // The targets start at column 0. The dependencies start one column later to count the ':'.
    size_t column =
        deps_write_names(set->targets, set->target_count, stream, 0, width, set->quoted_from);
    fputc(':', stream);
    deps_write_names(set->deps, set->dep_count, stream, column + 1, width, 0);
    fputc('\n', stream);
    if (!phony)
        return;
    // Both names are trimmed the same way, so a dependency on the main file gets no phony rule.
    for (uint32_t i = 0; i < set->dep_count; i++)
        if (set->main_file == nullptr || path_compare(set->deps[i], set->main_file) != 0)
            fprintf(stream, "%s:\n", deps_escape_for_make(set->deps[i]));
}

// A zero size counts as failure. The callers pass only 4 or a name length, and deps_add_dep never
// keeps an empty name.
static bool deps_write_block(const void *data, size_t size, std::FILE *stream)
{
    return size != 0 && fwrite(data, size, 1, stream) == 1;
}

int deps_serialize(const dependency_set *set, std::FILE *stream)
{
    uint32_t count = set->dep_count;
    if (!deps_write_block(&count, 4, stream))
        return -1;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = uint32_t(strlen(set->deps[i]));
        if (!deps_write_block(&length, 4, stream) ||
            !deps_write_block(set->deps[i], length, stream))
            return -1;
    }
    return 0;
}

// LEFT is what the stream still holds. Each name takes at least its 4-byte length, so a count
// above LEFT / 4 cannot be right and is refused before any buffer exists.
int deps_deserialize(dependency_set *set, std::FILE *stream, const char *self)
{
    int64_t left = cpp_stream_bytes_left(stream);
    uint32_t count;
    if (left < 4 || fread(&count, 4, 1, stream) != 1)
        return -1;
    left -= 4;
    if (count > left / 4)
        return -1;
    char *buffer = nullptr;
    size_t allocated = 0;
    for (uint32_t i = 0; i < count; i++) {
        // The writer never stores an empty name.
        uint32_t length;
        // At this point LEFT still includes the 4 length bytes just read, so LENGTH > LEFT - 4 is
        // a name longer than the rest of the stream.
        if (fread(&length, 4, 1, stream) != 1 || length == 0 || length > left - 4) {
            free(buffer);
            return -1;
        }
        left -= 4 + int64_t(length);
        // LENGTH >= ALLOCATED keeps a byte for the terminator. The 512 spare bytes spare most
        // later names a realloc.
        if (length >= allocated) {
            allocated = size_t(length) + 512;
            buffer = static_cast<char *>(realloc_or_exit(buffer, allocated));
        }
        if (fread(buffer, length, 1, stream) != 1) {
            free(buffer);
            return -1;
        }
        buffer[length] = 0;
        // With SELF null nothing is added. Names go through deps_add_dep, so they are trimmed and
        // kept once even if the stream repeats them.
        if (self != nullptr && path_compare(buffer, self) != 0)
            deps_add_dep(set, buffer);
    }
    free(buffer);
    return 0;
}

}  // namespace orv
