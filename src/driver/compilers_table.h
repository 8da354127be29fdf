// The compilers table: which spec compiles an input, found by the input's
// file-name suffix or by its -x language. A heap array of rows ended by an
// all-zero row; copy_builtin_compilers makes it from the 106 built-in rows,
// specs files append rows, and searches go from the last row to the first, so
// later rows override earlier ones with the same key. The run's table is its
// specs member (driver/run_state_specs.h).
#pragma once

#include <cstddef>

namespace orv {

struct run_state;
struct specs_state;

struct compiler_entry {
    // A suffix with its dot (".cpp"), a language key "@" + language ("@c++"),
    // or "-" (standard input).
    const char *suffix;
    // The spec that compiles such an input. "#" + language: a compiler that
    // is not installed; "@" + language: use the row whose suffix is that key.
    const char *spec;
    const char *cpp_spec;     // the spec that %C uses; null: the named spec `cpp`
    int combinable;           // one run of the compiler may take several inputs
    int needs_preprocessing;  // carried as data
};

constexpr int BUILTIN_COMPILER_COUNT = 106;
// The built-in rows and the all-zero row after them.
extern const compiler_entry builtin_compilers[BUILTIN_COMPILER_COUNT + 1];

// Makes the run's table (in SPECS) a heap copy of the built-in rows and the
// zero row.
void copy_builtin_compilers(specs_state &specs);

// Appends a row {SUFFIX, SPEC, null, 0, 0}; the zero row moves behind it.
// The table keeps the two texts. Rows found before stay readable: an array
// the table outgrows is kept for the run.
void append_compiler_entry(specs_state &specs, const char *suffix, const char *spec);

// Frees the run's table with the texts of the rows that specs files added.
void release_compilers_table(specs_state &specs);

// The row for an input: by LANGUAGE when it is not null (a language that
// begins with '*' has no row), else by the suffix of NAME (NAME_LENGTH
// bytes), first exactly, then ignoring case for suffixes without capitals.
// A row whose spec is "@" + language is replaced by that language's row;
// "@*" gives null. An unknown language is the error "language %s not
// recognized"; "-" as a precompiled header without -E is fatal.
compiler_entry *find_compiler_entry(const run_state &run, const char *name, size_t name_length,
                                    const char *language);

}  // namespace orv
