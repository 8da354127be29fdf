// Make-style dependency output. A dependency_set collects the targets and
// the files a translation unit depends on, each name once, and writes them
// as one make rule,
// names quoted for make; it can also save its dependency names to a binary
// stream and read them back (the list a precompiled header carries).
// Names are trimmed of a leading vpath directory and of leading "./".
#pragma once

#include <cstdint>
#include <cstdio>

#include "pxp/pxp.h"

namespace orv {

struct slot_table;

struct deps_vpath_entry {
    char *text;
    uint32_t length;
};

struct dependency_set {
    char **targets;
    uint32_t target_count;
    uint32_t targets_allocated;
    char **deps;
    uint32_t dep_count;
    uint32_t deps_allocated;
    slot_table *dep_names;  // the names in DEPS, made on first use
    deps_vpath_entry *vpath;
    uint32_t vpath_count;
    uint32_t vpath_allocated;
    // Targets below this index were added unquoted and are written as given.
    uint16_t quoted_from;
    // The main file's trimmed name (owned), or null: it gets no phony rule.
    char *main_file;
};

dependency_set *deps_new_set();
void deps_delete_set(dependency_set *set);

// The part of NAME left after the newest matching vpath directory and any
// leading "./".
const char *deps_trim_vpath(const dependency_set *set, const char *name);

// Records NAME as the main file; without a target yet, adds "-" for an
// empty name (standard input), else the base name with its suffix replaced
// by ".o".
void deps_note_default_target(dependency_set *set, const char *name);
// Adds NAME (trimmed) unless the same name was added before: a file reached
// by two spellings that trim alike is listed once, as first named.
void deps_add_dep(dependency_set *set, const char *name);
// Adds each ':'-separated piece of LIST as a vpath directory.
void deps_note_vpath(dependency_set *set, const char *list);

// Writes "targets: deps" (nothing without dependencies), wrapping lines at
// WIDTH columns (0: never; below 34 counts as 34); with PHONY, an empty
// rule for every dependency that is not the main file.
void deps_emit_rule(const dependency_set *set, std::FILE *stream, bool phony, unsigned width);

// The dependency names as a 4-byte count, then each as a 4-byte length and
// its bytes (host byte order). 0, or -1 when a write fails.
int deps_serialize(const dependency_set *set, std::FILE *stream);
// Reads what deps_serialize wrote, adding every name that differs from SELF
// (nothing when SELF is null). Counts and lengths beyond what the stream's
// file still holds are refused before anything is allocated. 0, or -1.
int deps_deserialize(dependency_set *set, std::FILE *stream, const char *self);

// NAME quoted for make in a buffer reused by the next call: a blank, a tab,
// '#' and ':' get a backslash (and the backslashes before them are doubled),
// '$' is doubled.
const char *deps_escape_for_make(const char *name);

}  // namespace orv
