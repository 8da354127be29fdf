// The reader's identifier nodes: allocation for the identifier table the
// reader owns, lookups by spelling, traversal, and the built-in macros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct ident_table;
struct pushed_macro;

struct builtin_macro {
    const char *name;
    uint16_t length;
    uint16_t kind;  // BUILTIN_LINE ...
    bool always_warn_if_redefined;
};

// Built-in macro kinds.
enum : uint16_t {
    BUILTIN_LINE,
    BUILTIN_DATE,
    BUILTIN_FILE,
    BUILTIN_BASE_FILE,
    BUILTIN_INCLUDE_LEVEL,
    BUILTIN_TIME,
    BUILTIN_STDC,
    BUILTIN_PRAGMA,
    BUILTIN_TIMESTAMP,
    BUILTIN_COUNTER,
    BUILTIN_HAS_ATTRIBUTE,
    BUILTIN_HAS_BUILTIN,
    BUILTIN_HAS_INCLUDE,
    BUILTIN_HAS_INCLUDE_NEXT,
};

extern const builtin_macro builtin_macro_table[15];

// The node allocator of a table the reader owns: a zeroed node from the
// owner reader's identifier-node obstack, with room for its spelling after it.
ident_node *new_ident_node(ident_table *table, size_t text_size);
// The node of TEXT, entered when absent.
ident_node *cpp_find_identifier(cpp_session *reader, const char *text, size_t length);
// 1 when TEXT names a macro; never enters it.
int cpp_is_macro_defined(cpp_session *reader, const char *text, size_t length);
// Enters the built-in macros the settings call for.
void register_builtin_macros(cpp_session *reader);
// Makes the name SAVED was pushed under built-in again.
void restore_builtin_macro(cpp_session *reader, const pushed_macro *saved);

}  // namespace orv
