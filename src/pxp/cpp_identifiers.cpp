// Identifier nodes of the reader and the built-in macros.

#include "pxp/cpp_identifiers.h"

#include <cstring>

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_session.h"

namespace orv {

// register_builtin_macros enters only a prefix of these rows, so their order matters: the first 13
// rows are always candidates, then _Pragma, then __STDC__. The last field says whether redefining
// the name always warns.
const builtin_macro builtin_macro_table[15] = {
    {"__TIMESTAMP__", 13, BUILTIN_TIMESTAMP, false},
    {"__TIME__", 8, BUILTIN_TIME, false},
    {"__DATE__", 8, BUILTIN_DATE, false},
    {"__FILE__", 8, BUILTIN_FILE, false},
    {"__BASE_FILE__", 13, BUILTIN_BASE_FILE, false},
    {"__LINE__", 8, BUILTIN_LINE, true},
    {"__INCLUDE_LEVEL__", 17, BUILTIN_INCLUDE_LEVEL, true},
    {"__COUNTER__", 11, BUILTIN_COUNTER, true},
    {"__has_attribute", 15, BUILTIN_HAS_ATTRIBUTE, true},
    {"__has_cpp_attribute", 19, BUILTIN_HAS_ATTRIBUTE, true},
    {"__has_builtin", 13, BUILTIN_HAS_BUILTIN, true},
    {"__has_include", 13, BUILTIN_HAS_INCLUDE, true},
    {"__has_include_next", 18, BUILTIN_HAS_INCLUDE_NEXT, true},
    {"_Pragma", 7, BUILTIN_PRAGMA, true},
    {"__STDC__", 8, BUILTIN_STDC, true},
};

// Serves as a table's node allocator only when the table's owner is a cpp_session. Only the node
// itself is zeroed; the TEXT_SIZE bytes after it are left for the table to fill with the spelling
// and its NUL.
ident_node *new_ident_node(ident_table *table, size_t text_size)
{
    // The spelling follows the node, so that a look-up that finds the node
    // reads its text from the same block.
    cpp_session *reader = static_cast<cpp_session *>(table->owner);
    void *block = obstack_alloc(&reader->ident_obstack, sizeof(ident_node) + text_size);
    ident_node *node = static_cast<ident_node *>(memset(block, 0, sizeof(ident_node)));
    // A non-null text tells the table that the spelling's room is in this block.
    node->text = reinterpret_cast<char *>(node + 1);
    return node;
}

ident_node *cpp_find_identifier(cpp_session *reader, const char *text, size_t length)
{
    return ident_table_lookup(reader->idents, text, length, true);
}

int cpp_is_macro_defined(cpp_session *reader, const char *text, size_t length)
{
    // The lookup does not insert, so asking about an unknown name never enters it in the table.
    const ident_node *node = ident_table_lookup(reader->idents, text, length, false);
    return node != nullptr && ident_is_macro(node);
}

namespace {

struct identifier_walk {
    int (*callback)(cpp_session *, ident_node *, void *);
    void *data;
};

}  // namespace

void cpp_for_each_identifier(cpp_session *reader,
                             int (*callback)(cpp_session *, ident_node *, void *), void *data)
{
    // The lambda captures nothing, so it converts to the plain ident_callback pointer. The
    // client's callback and data travel through WALK, and the table's owner is cast back to the
    // reader. A callback returning 0 stops the walk.
    identifier_walk walk = {callback, data};
    ident_table_for_each(
        reader->idents,
        [](void *owner, ident_node *node, void *argument) {
            const identifier_walk *w = static_cast<const identifier_walk *>(argument);
            return w->callback(static_cast<cpp_session *>(owner), node, w->data);
        },
        &walk);
}

static void make_builtin(cpp_session *reader, const builtin_macro &row)
{
    // Enters the name if absent and overwrites its kind and value. Flags already set on the node
    // are kept; the warning flag is only ever added.
    ident_node *node = cpp_find_identifier(reader, row.name, row.length);
    node->kind = IDENT_BUILTIN_MACRO;
    node->value.builtin = row.kind;
    if (row.always_warn_if_redefined)
        node->flags |= IDENT_WARN_IF_REDEFINED;
}

void register_builtin_macros(cpp_session *reader)
{
    const cpp_settings &s = reader->settings;
    // Worked cases: traditional gives 13 rows, leaving out _Pragma and __STDC__. With
    // stdc_zero_in_system_headers and no strict_std it gives all 15. Otherwise it gives 14, which
    // adds _Pragma only.
    size_t rows = s.traditional ? 13 : s.stdc_zero_in_system_headers && !s.strict_std ? 15 : 14;
    for (size_t i = 0; i < rows; i++) {
        const builtin_macro &row = builtin_macro_table[i];
        // This skips the three rows __has_attribute, __has_cpp_attribute and __has_builtin for
        // assembler, or when the client gave no has_attribute hook.
        if ((row.kind == BUILTIN_HAS_ATTRIBUTE || row.kind == BUILTIN_HAS_BUILTIN) &&
            (s.language == CPP_LANG_ASM || reader->hooks.has_attribute == nullptr))
            continue;
        make_builtin(reader, row);
    }
}

void restore_builtin_macro(cpp_session *reader, const pushed_macro *saved)
{
    size_t length = strlen(saved->name);
    for (const builtin_macro &row : builtin_macro_table)
        if (row.length == length && memcmp(row.name, saved->name, length + 1) == 0) {
            make_builtin(reader, row);
            return;
        }
}

}  // namespace orv
