// The pragmas built into the reader: once, push_macro, pop_macro and, in
// the ORV namespace, poison, system_header, dependency, warning and error.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_buffer.h"
#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_ident.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_literal.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

static bool in_main_file(const cpp_session *reader)
{
    // An include depth of 1 means the main file; once and system_header both treat it as "not an
    // included file".
    return reader->line_table->include_depth == 1;
}

void pragma_once_handler(cpp_session *reader)
{
    // Only a warning: the main file is still checked for trailing tokens and marked once-only.
    if (in_main_file(reader))
        cpp_report(reader, CPP_DL_WARNING, "#pragma once in main file");
    check_end_of_directive(reader, false, CPP_W_NONE);
    cpp_mark_once_only(reader, reader->buffer->file);
}

void pragma_poison_handler(cpp_session *reader)
{
    // poisoned_ok is raised only while the operands are lexed and lowered on both exits from the
    // loop.
    reader->state.poisoned_ok = 1;
    for (;;) {
        const lexed_token *token = _cpp_lex_token(reader);
        if (token->kind == TOKEN_EOF)
            break;
        // The first token that is not a name ends the loop with an error; names before it stay
        // poisoned.
        if (token->kind != TOKEN_NAME) {
            cpp_report(reader, CPP_DL_ERROR, "invalid #pragma ORV poison directive");
            break;
        }
        ident_node *node = token->value.name.node;
        // An already poisoned name is skipped, so repeating it is harmless.
        if (node->flags & IDENT_POISONED)
            continue;
        if (ident_is_macro(node))
            cpp_report(reader, CPP_DL_WARNING, "poisoning existing macro \"%s\"", node->text);
        // A macro of that name is warned about, then its definition is freed before the flags are
        // set, so the name stops being a macro.
        free_macro_definition(node);
        node->flags |= IDENT_POISONED | IDENT_DIAGNOSE_WHEN_LEXED;
    }
    reader->state.poisoned_ok = 0;
}

void pragma_system_header_handler(cpp_session *reader)
{
    // The main file case returns before any end-of-directive check, leaving the rest of the line
    // unread here.
    if (in_main_file(reader)) {
        cpp_report(reader, CPP_DL_WARNING, "#pragma system_header ignored outside include file");
        return;
    }
    // Trailing tokens are diagnosed and the line skipped before the buffer is switched to
    // system-header mode.
    check_end_of_directive(reader, false, CPP_W_NONE);
    skip_rest_of_line(reader);
    cpp_enter_system_header(reader, true, false);
}

void pragma_dependency_handler(cpp_session *reader)
{
    int angled;
    location_t location;
    const char *name = read_include_operand(reader, &angled, &location);
    // read_include_operand gives a held name or null; the held name is dropped at the end on every
    // later path.
    if (name == nullptr)
        return;
    // The sign decides the case: negative reports a missing file, positive a current file older
    // than NAME, zero nothing.
    int ordering = cpp_compare_file_times(reader, name, angled != 0);
    if (ordering < 0) {
        cpp_report(reader, CPP_DL_WARNING, "cannot find source file %s", name);
    } else if (ordering > 0) {
        cpp_report(reader, CPP_DL_WARNING, "current file is older than %s", name);
        // Tokens after the file name are peeked; if any, the peeked one is backed up so
        // token_line_to_string spells it too, unexpanded, as a second warning.
        if (cpp_next_token(reader)->kind != TOKEN_EOF) {
            _cpp_backup_tokens(reader, 1);
            reader->state.prevent_expansion++;
            char *rest = token_line_to_string(reader, nullptr);
            reader->state.prevent_expansion--;
            cpp_report(reader, CPP_DL_WARNING, "%s", rest);
            drop_held_block(reader->held, rest);
        }
    }
    drop_held_block(reader->held, const_cast<char *>(name));
}

// #pragma ORV warning "text" and #pragma ORV error "text".
static void report_pragma_text(cpp_session *reader, int level, const char *which)
{
    // Only a plain TOKEN_STRING is decoded; any other token leaves text null.
    const lexed_token *token = _cpp_lex_token(reader);
    cpp_string text = {nullptr, 0};
    if (token->kind == TOKEN_STRING) {
        cpp_string from = {token->value.literal.text, token->value.literal.length};
        // A failed decode also leaves text null, so it ends in the same invalid-directive error.
        if (!cpp_decode_string_untranslated(reader, &from, 1, &text))
            text.text = nullptr;
        hold_block(reader->held, const_cast<unsigned char *>(text.text));
    }
    // A decoded text of length 0 or 1 is rejected too; otherwise the text is reported at LEVEL,
    // warning or error.
    if (text.text == nullptr || text.length <= 1) {
        cpp_report(reader, CPP_DL_ERROR, "invalid \"#pragma ORV %s\" directive", which);
    } else {
        cpp_report(reader, level, "%s", text.text);
    }
    drop_held_block(reader->held, const_cast<unsigned char *>(text.text));
}

void pragma_warning_handler(cpp_session *reader)
{
    report_pragma_text(reader, CPP_DL_WARNING, "warning");
}

void pragma_error_handler(cpp_session *reader)
{
    report_pragma_text(reader, CPP_DL_ERROR, "error");
}

// The macro name operand of push_macro and pop_macro, held by the reader
// until the caller drops it; null (reported, the line skipped) when
// malformed.
static char *read_macro_name_operand(cpp_session *reader, const char *error)
{
    // Both paths check for trailing tokens and skip the rest of the line, so the caller has
    // nothing left to read. Destringized without a new-line, the name is just the macro's text.
    const lexed_token *string = read_pragma_string_operand(reader);
    if (string == nullptr) {
        cpp_report(reader, CPP_DL_ERROR, "%s", error);
        check_end_of_directive(reader, false, CPP_W_NONE);
        skip_rest_of_line(reader);
        return nullptr;
    }
    char *name =
        static_cast<char *>(hold_block(reader->held, destringize_pragma_text(string, false)));
    check_end_of_directive(reader, false, CPP_W_NONE);
    skip_rest_of_line(reader);
    return name;
}

void pragma_push_macro_handler(cpp_session *reader)
{
    char *name = read_macro_name_operand(reader, "invalid #pragma push_macro directive");
    if (name == nullptr)
        return;
    pushed_macro *entry = static_cast<pushed_macro *>(calloc_or_exit(1, sizeof(pushed_macro)));
    // The name leaves the reader's hold and is owned by the entry from here on; the pointer stays
    // valid for the lookup below.
    entry->name = static_cast<char *>(unhold_block(reader->held, name));
    // Linked at the head, so pop_macro finds the newest push of a name first.
    entry->next = reader->pushed_macros;
    reader->pushed_macros = entry;
    ident_node *node = lex_identifier_from_text(reader, reinterpret_cast<unsigned char *>(name));
    // A built-in is only flagged; a name that is neither built-in nor a user macro counts as
    // undefined; only a user macro has its definition copied.
    if (node->kind == IDENT_BUILTIN_MACRO) {
        entry->was_builtin = 1;
    } else if (node->kind != IDENT_USER_MACRO) {
        entry->was_undefined = 1;
    } else {
        const macro_record *macro = node->value.macro;
        const char *text =
            reinterpret_cast<const char *>(macro_definition_text(reader, node, macro));
        size_t length = strlen(text);
        // Two extra bytes for the new-line and NUL that cpp_pop_definition reads up to: "X 1" of
        // length 3 becomes the 5 bytes "X 1\n\0".
        entry->definition = static_cast<char *>(malloc_or_exit(length + 2));
        memcpy(entry->definition, text, length);
        entry->definition[length] = '\n';
        entry->definition[length + 1] = 0;
        // Line, system-header and used flags are saved so popping restores them on the rebuilt
        // macro.
        entry->line = macro->line;
        entry->system_header = macro->system_header;
        entry->used = macro->used;
    }
}

void pragma_pop_macro_handler(cpp_session *reader)
{
    char *name = read_macro_name_operand(reader, "invalid #pragma pop_macro directive");
    if (name == nullptr)
        return;
    // Only the first, newest matching entry is popped; a name never pushed does nothing.
    for (pushed_macro **link = &reader->pushed_macros; *link != nullptr; link = &(*link)->next) {
        pushed_macro *saved = *link;
        if (strcmp(saved->name, name) != 0)
            continue;
        *link = saved->next;
        // No longer the reader's list's, held while the definition comes back.
        hold_block(reader->held, saved);
        hold_block(reader->held, saved->name);
        hold_block(reader->held, saved->definition);
        // The entry is unlinked first, so restoring cannot find it on the list again.
        cpp_pop_definition(reader, saved);
        drop_held_block(reader->held, saved->definition);
        drop_held_block(reader->held, saved->name);
        drop_held_block(reader->held, saved);
        break;
    }
    drop_held_block(reader->held, name);
}

void cpp_pop_definition(cpp_session *reader, pushed_macro *saved)
{
    ident_node *node =
        lex_identifier_from_text(reader, reinterpret_cast<unsigned char *>(saved->name));
    if (reader->hooks.before_define != nullptr)
        reader->hooks.before_define(reader);
    // Any current definition is removed first, with the undef hook and the unused-macro check,
    // whether or not a definition comes back.
    if (ident_is_macro(node)) {
        if (reader->hooks.undef != nullptr)
            reader->hooks.undef(reader, reader->directive_line, node);
        if (reader->settings.warn_unused_macros)
            warn_unused_macro(reader, node, nullptr);
        free_macro_definition(node);
    }
    // An undefined save ends here, leaving the name with no definition.
    if (saved->was_undefined)
        return;
    if (saved->was_builtin) {
        restore_builtin_macro(reader, saved);
        return;
    }
    // The saved text starts with the macro's name; skipping to the first '(', space or new-line
    // leaves the parameters and body. "F(a) a\n" gives "(a) a\n" and a buffer of "(a) a"; "X 1\n"
    // gives a buffer of " 1".
    const char *rest = saved->definition + strcspn(saved->definition, "( \n");
    source_buffer *buffer = cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(rest),
                                             strcspn(rest, "\n"), true);
    clean_physical_line(reader);
    buffer->system_level = 1;
    // The definition is built from a system-level buffer of its own, left before the result is
    // checked.
    bool built = build_macro_definition(reader, node);
    cpp_leave_buffer(reader);
    if (!built)
        report_failed_assertion("libpxp/directives", 2489, "cpp_pop_definition");
    // Location and flags come from the save, not from this rebuild.
    macro_record *macro = node->value.macro;
    macro->line = saved->line;
    macro->system_header = saved->system_header;
    macro->used = saved->used;
}

}  // namespace orv
