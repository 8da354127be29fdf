// The pragma registry: pragmas run at once inside the library (the built-in
// ones) or deferred to the client as PRAGMA tokens, grouped in namespaces
// one level deep; and the save list of #pragma push_macro.
#pragma once

#include <cstdint>

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct lexed_token;
struct pushed_macro;

using pragma_handler = void (*)(cpp_session *reader);

// From the reader's aligned pool; never freed on its own.
struct pragma_record {
    pragma_record *next;  // new entries go to the head of their level's list
    ident_node *name;
    bool is_namespace;
    bool is_internal;
    bool is_deferred;
    // A pragma's operands, or the name after a namespace, are macro-expanded.
    bool allow_expansion;
    union {
        pragma_handler handler;   // run at once
        pragma_record *children;  // a namespace
        uint32_t number;          // deferred: the client's pragma number
    } value;
};

// One definition saved by #pragma push_macro; malloc'd, newest first.
struct pushed_macro {
    pushed_macro *next;
    char *name;
    // The definition as written after #define, a new-line and a NUL; null
    // when the name was undefined or built-in.
    char *definition;
    location_t line;
    uint8_t system_header : 1;
    uint8_t used : 1;
    uint8_t was_undefined : 1;
    uint8_t was_builtin : 1;
};

// Registers "once", "push_macro", "pop_macro" and, in the "ORV"
// namespace, "poison", "system_header", "dependency", "warning", "error".
void register_builtin_pragmas(cpp_session *reader);
// NAMESPACE may be null. Errors in registering are internal errors and
// leave the registry as it was.
void cpp_add_pragma(cpp_session *reader, const char *name_space, const char *name,
                    pragma_handler handler, bool allow_expansion);
void cpp_add_deferred_pragma(cpp_session *reader, const char *name_space, const char *name,
                             uint32_t number, bool allow_expansion, bool allow_name_expansion);
// The entry named NAME in LIST, or null.
pragma_record *lookup_pragma(pragma_record *list, const ident_node *name);

// The names of every entry, depth first (a namespace's children before it),
// as owned texts; import rebinds the entries to the texts' nodes in the
// reader's identifier table and frees them.
char **cpp_export_pragma_names(cpp_session *reader);
void cpp_import_pragma_names(cpp_session *reader, char **names);

// The handler of the #pragma directive.
void run_pragma_directive(cpp_session *reader);
// Reads "(", a string literal and ")", macro-expanded, padding skipped;
// returns the string, or null (nothing reported) when they are not there.
const lexed_token *read_pragma_string_operand(cpp_session *reader);
// STRING's text without its prefix and quotes, with \\ and \" undone and,
// with NEWLINE, a new-line appended; malloc'd and NUL-terminated. *LENGTH,
// when given, gets its length: the text may hold NUL characters.
char *destringize_pragma_text(const lexed_token *string, bool newline, size_t *length = nullptr);
// Gives the name of SAVED the definition (or none) it had when pushed.
void cpp_pop_definition(cpp_session *reader, pushed_macro *saved);

// The _Pragma operator, its name just read; EXPANSION is where it was
// expanded. 1 when its pragma was run or its tokens pushed, 0 after an error.
int cpp_pragma_operator(cpp_session *reader, location_t expansion);

void pragma_once_handler(cpp_session *reader);
void pragma_push_macro_handler(cpp_session *reader);
void pragma_pop_macro_handler(cpp_session *reader);
void pragma_poison_handler(cpp_session *reader);
void pragma_system_header_handler(cpp_session *reader);
void pragma_dependency_handler(cpp_session *reader);
void pragma_warning_handler(cpp_session *reader);
void pragma_error_handler(cpp_session *reader);

}  // namespace orv
