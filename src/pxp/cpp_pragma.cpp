// The pragma registry.

#include "pxp/cpp_pragma.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

// Walks one level only: a namespace's children need a second call on value.children. Names match
// by identifier-node pointer, so two entries match only when they share a node. An empty LIST or
// no match gives null.
pragma_record *lookup_pragma(pragma_record *list, const ident_node *name)
{
    while (list != nullptr && list->name != name)
        list = list->next;
    return list;
}

// Zeroing clears every flag and the value union, so a new entry is neither a namespace nor
// deferred nor internal until the caller sets them. Linking at the head makes it the first entry
// lookup_pragma finds at this level.
static pragma_record *new_pragma_record(cpp_session *reader, pragma_record **list, ident_node *name)
{
    pragma_record *entry =
        reinterpret_cast<pragma_record *>(aligned_pool_alloc(reader, sizeof(pragma_record)));
    memset(entry, 0, sizeof(pragma_record));
    entry->name = name;
    entry->next = *list;
    *list = entry;
    return entry;
}

// Names are interned in the identifier table so that lookup_pragma can compare node pointers; TEXT
// must be NUL-terminated for strlen.
static ident_node *pragma_name(cpp_session *reader, const char *text)
{
    return cpp_find_identifier(reader, text, strlen(text));
}

// A new entry for NAME, in NAME_SPACE when given; null after an internal
// error.
static pragma_record *add_pragma_record(cpp_session *reader, const char *name_space,
                                        const char *name, bool allow_name_expansion)
{
    // Starts at the top-level list; with a namespace, list is moved to that namespace's children,
    // so the name below is looked up and added at the right level.
    pragma_record **list = &reader->pragmas;
    if (name_space != nullptr) {
        ident_node *node = pragma_name(reader, name_space);
        pragma_record *entry = lookup_pragma(*list, node);
        // A namespace is created on first use and takes the caller's name-expansion setting; every
        // later registration in it must give the same setting or it is refused.
        if (entry == nullptr) {
            entry = new_pragma_record(reader, list, node);
            entry->is_namespace = true;
            entry->allow_expansion = allow_name_expansion;
        } else if (!entry->is_namespace) {
            cpp_report(reader, CPP_DL_ICE,
                       "registering \"%s\" as both a pragma and a pragma namespace", node->text);
            return nullptr;
        } else if (entry->allow_expansion != allow_name_expansion) {
            cpp_report(reader, CPP_DL_ICE,
                       "registering pragmas in namespace \"%s\" with mismatched name expansion",
                       node->text);
            return nullptr;
        }
        list = &entry->value.children;
    } else if (allow_name_expansion) {
        cpp_report(reader, CPP_DL_ICE,
                   "registering pragma \"%s\" with name expansion and no namespace", name);
        return nullptr;
    }
    ident_node *node = pragma_name(reader, name);
    pragma_record *entry = lookup_pragma(*list, node);
    if (entry == nullptr)
        return new_pragma_record(reader, list, node);
    if (entry->is_namespace)
        cpp_report(reader, CPP_DL_ICE, "registering \"%s\" as both a pragma and a pragma namespace",
                   node->text);
    else if (name_space != nullptr)
        cpp_report(reader, CPP_DL_ICE, "#pragma %s %s is already registered", name_space, name);
    else
        cpp_report(reader, CPP_DL_ICE, "#pragma %s is already registered", name);
    return nullptr;
}

static pragma_record *add_run_at_once(cpp_session *reader, const char *name_space, const char *name,
                                      pragma_handler handler, bool allow_expansion)
{
    // Checked before add_pragma_record so that a null handler leaves no entry behind.
    if (handler == nullptr) {
        cpp_report(reader, CPP_DL_ICE, "registering pragma with NULL handler");
        return nullptr;
    }
    // False is passed as the name-expansion flag, so a namespace created here never expands the
    // name after it, and registering into one that does is refused. The entry's own
    // allow_expansion, for its operands, is set only after it exists.
    pragma_record *entry = add_pragma_record(reader, name_space, name, false);
    if (entry != nullptr) {
        entry->allow_expansion = allow_expansion;
        entry->value.handler = handler;
    }
    return entry;
}

void cpp_add_pragma(cpp_session *reader, const char *name_space, const char *name,
                    pragma_handler handler, bool allow_expansion)
{
    add_run_at_once(reader, name_space, name, handler, allow_expansion);
}

void cpp_add_deferred_pragma(cpp_session *reader, const char *name_space, const char *name,
                             uint32_t number, bool allow_expansion, bool allow_name_expansion)
{
    // The union then holds the client's number rather than a handler; is_deferred tells
    // run_pragma_directive which member to read.
    pragma_record *entry = add_pragma_record(reader, name_space, name, allow_name_expansion);
    if (entry == nullptr)
        return;
    entry->is_deferred = true;
    entry->allow_expansion = allow_expansion;
    entry->value.number = number;
}

void register_builtin_pragmas(cpp_session *reader)
{
    struct {
        const char *name_space, *name;
        pragma_handler handler;
    } builtins[] = {
        {nullptr, "once", pragma_once_handler},
        {nullptr, "push_macro", pragma_push_macro_handler},
        {nullptr, "pop_macro", pragma_pop_macro_handler},
        {"ORV", "poison", pragma_poison_handler},
        {"ORV", "system_header", pragma_system_header_handler},
        {"ORV", "dependency", pragma_dependency_handler},
        {"ORV", "warning", pragma_warning_handler},
        {"ORV", "error", pragma_error_handler},
    };
    for (const auto &b : builtins) {
        pragma_record *entry = add_run_at_once(reader, b.name_space, b.name, b.handler, false);
        if (entry != nullptr)
            entry->is_internal = true;
    }
}

// Counts namespaces as well as their children, recursing once per namespace, so the total matches
// what save_pragma_names writes. The built-ins give 4 top-level entries (once, push_macro,
// pop_macro, ORV) plus ORV's 5 children: 9.
static size_t count_pragmas(const pragma_record *list)
{
    size_t count = 0;
    for (; list != nullptr; list = list->next)
        count += 1 + (list->is_namespace ? count_pragmas(list->value.children) : 0);
    return count;
}

// A namespace's children are written before its own name. The return value is the next free slot,
// which lets the recursion continue where the children ended.
static char **save_pragma_names(const pragma_record *list, char **out)
{
    for (; list != nullptr; list = list->next) {
        if (list->is_namespace)
            out = save_pragma_names(list->value.children, out);
        *out++ = strdup_or_exit(list->name->text);
    }
    return out;
}

// Walks in exactly the order save_pragma_names wrote, so the registry must have the same shape as
// at export. Each text is rebound to its node in the current identifier table and then freed.
static char **restore_pragma_names(cpp_session *reader, pragma_record *list, char **names)
{
    for (; list != nullptr; list = list->next) {
        if (list->is_namespace)
            names = restore_pragma_names(reader, list->value.children, names);
        list->name = pragma_name(reader, *names);
        free(*names++);
    }
    return names;
}

char **cpp_export_pragma_names(cpp_session *reader)
{
    size_t count = count_pragmas(reader->pragmas);
    // The texts are owned copies, so the array stays valid apart from the identifier table and can
    // be rebound by cpp_import_pragma_names, which frees texts and array.
    char **names = static_cast<char **>(malloc_or_exit((count + 1) * sizeof(char *)));
    save_pragma_names(reader->pragmas, names);
    return names;
}

void cpp_import_pragma_names(cpp_session *reader, char **names)
{
    restore_pragma_names(reader, reader->pragmas, names);
    free(names);
}

}  // namespace orv
