// The identifier node: one per distinct identifier spelling, made by the
// identifier table on first lookup and never moved or freed while the table
// lives, so the reader compares identifiers by node pointer. The text and
// the length are the identifier table's own record (the hash lies in the
// table's slot); the rest carry the meaning the reader gives the name
// (directive, named operator, macro, parameter). A node takes three words,
// and the reader's nodes are followed by their spelling in one block: a unit
// of a million macro names has a million of them.
#pragma once

#include <cstdint>

namespace orv {

struct macro_record;

// The kind field: bit 1 set marks a macro.
enum : uint8_t {
    IDENT_PLAIN = 0,
    IDENT_MACRO_ARG = 1,
    IDENT_USER_MACRO = 2,
    IDENT_BUILTIN_MACRO = 3,
};

// The flags field.
enum : uint8_t {
    IDENT_NAMED_OPERATOR = 0x01,
    IDENT_POISONED = 0x02,
    IDENT_DIAGNOSE_WHEN_LEXED = 0x04,
    IDENT_WARN_IF_REDEFINED = 0x08,
    IDENT_DISABLED = 0x10,
    IDENT_USED = 0x20,
    IDENT_CONDITIONAL_MACRO = 0x40,
    IDENT_WARN_NAMED_OPERATOR = 0x80,
};

struct ident_node {
    const char *text;  // NUL-terminated spelling, placed by the identifier table
    uint32_t length;
    // With is_directive set: the row of the directive table; for a named
    // operator: the token kind it stands for.
    uint8_t is_directive : 1;
    uint8_t directive_or_operator : 7;
    uint8_t keyword;  // the client's keyword number
    uint8_t kind;     // IDENT_PLAIN ... IDENT_BUILTIN_MACRO
    uint8_t flags;    // IDENT_NAMED_OPERATOR ...
    union {
        macro_record *macro;    // IDENT_USER_MACRO
        uintptr_t builtin;      // IDENT_BUILTIN_MACRO: the built-in kind
        uintptr_t arg_index;    // IDENT_MACRO_ARG
        macro_record *answers;  // a plain name used as an #assert predicate
    } value;
};

static_assert(sizeof(ident_node) <= 3 * sizeof(void *));

inline bool ident_is_macro(const ident_node *node)
{
    return (node->kind & 2) != 0;
}

}  // namespace orv
