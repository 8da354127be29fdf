// The directive table, the dispatch of a directive line, and the directives
// that define, undefine and report.

#include "pxp/cpp_directives.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "locations/rich_location.h"
#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/cpp_traditional.h"
#include "pxp/pxp.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Indexed by the DIRECTIVE_* constants (directive_table[DIRECTIVE_DEFINE] and so on), so the order
// must match them. Each entry holds the handler, the name, its length, its origin and its flag
// bits; "sccs" uses the #ident handler.
const directive_descriptor directive_table[DIRECTIVE_COUNT] = {
    {directive_define, "define", 6, DIRECTIVE_CLASSIC, 0x08},
    {directive_include, "include", 7, DIRECTIVE_CLASSIC, 0x14},
    {directive_endif, "endif", 5, DIRECTIVE_CLASSIC, 0x01},
    {directive_ifdef, "ifdef", 5, DIRECTIVE_CLASSIC, 0x03},
    {directive_if, "if", 2, DIRECTIVE_CLASSIC, 0x13},
    {directive_else, "else", 4, DIRECTIVE_CLASSIC, 0x01},
    {directive_ifndef, "ifndef", 6, DIRECTIVE_CLASSIC, 0x03},
    {directive_undef, "undef", 5, DIRECTIVE_CLASSIC, 0x08},
    {directive_line, "line", 4, DIRECTIVE_CLASSIC, 0x10},
    {directive_elif, "elif", 4, DIRECTIVE_C89, 0x11},
    {directive_error, "error", 5, DIRECTIVE_C89, 0x00},
    {run_pragma_directive, "pragma", 6, DIRECTIVE_C89, 0x08},
    {directive_warning, "warning", 7, DIRECTIVE_EXTENSION, 0x00},
    {directive_include_next, "include_next", 12, DIRECTIVE_EXTENSION, 0x14},
    {directive_ident, "ident", 5, DIRECTIVE_EXTENSION, 0x08},
    {directive_import, "import", 6, DIRECTIVE_EXTENSION, 0x14},
    {directive_assert, "assert", 6, DIRECTIVE_EXTENSION, 0x20},
    {directive_unassert, "unassert", 8, DIRECTIVE_EXTENSION, 0x20},
    {directive_ident, "sccs", 4, DIRECTIVE_EXTENSION, 0x08},
};

// Used for lines like # 33 "file", which begin with a number instead of a name; it is not in
// directive_table, so register_directive_names does not register it.
const directive_descriptor linemarker_directive = {directive_linemarker, "#", 1, DIRECTIVE_CLASSIC,
                                                   0x08};

// The same names in the same order as directive_table, null-terminated for the suggestion hook.
const char *const directive_names[DIRECTIVE_COUNT + 1] = {
    "define", "include", "endif",  "ifdef",    "if",     "else",    "ifndef",
    "undef",  "line",    "elif",   "error",    "pragma", "warning", "include_next",
    "ident",  "import",  "assert", "unassert", "sccs",   nullptr,
};

// Each directive name is interned once and its node keeps the table index that dispatch_directive
// uses to find the descriptor.
void register_directive_names(cpp_session *reader)
{
    for (int i = 0; i < DIRECTIVE_COUNT; i++) {
        ident_node *node =
            cpp_find_identifier(reader, directive_table[i].name, directive_table[i].length);
        node->is_directive = 1;
        node->directive_or_operator = uint8_t(i);
    }
}

// The token lexed last: the slot before the current one.
static const lexed_token *last_lexed_token(const cpp_session *reader)
{
    if (reader->cur_token != reader->cur_run->base)
        return reader->cur_token - 1;
    if (reader->cur_run->previous != nullptr)
        return reader->cur_run->previous->limit - 1;
    return nullptr;
}

// The end of a directive line is lexed as an EOF token.
bool seen_end_of_line(const cpp_session *reader)
{
    const lexed_token *last = last_lexed_token(reader);
    return last != nullptr && last->kind == TOKEN_EOF;
}

// Unlike _cpp_lex_token this goes through cpp_next_token, which the callers use for operands that
// expand macros.
const lexed_token *next_real_token(cpp_session *reader)
{
    const lexed_token *token;
    do
        token = cpp_next_token(reader);
    while (token->kind == TOKEN_PADDING);
    return token;
}

void skip_rest_of_line(cpp_session *reader)
{
    // Macro contexts are popped first, so the tokens left come from the line itself and not from
    // an expansion.
    while (reader->context->previous != nullptr)
        _cpp_pop_context(reader);
    // If the line's end has already been lexed, lexing again would run into the next line.
    if (seen_end_of_line(reader))
        return;
    reader->state.skipping_line_rest = reader->state.skipping;
    while (_cpp_lex_token(reader)->kind != TOKEN_EOF) {
    }
    reader->state.skipping_line_rest = 0;
}

// Only the next token is checked. EXPAND chooses between expanded and raw lexing, and REASON is
// the warning option of the pedantic report (CPP_W_NONE when none).
void check_end_of_directive(cpp_session *reader, bool expand, int reason)
{
    if (seen_end_of_line(reader))
        return;
    const lexed_token *token = expand ? next_real_token(reader) : _cpp_lex_token(reader);
    if (token->kind != TOKEN_EOF)
        cpp_report_pedantic(reader, reason, "extra tokens at end of #%s directive",
                            reader->directive->name);
}

// In traditional mode a directive other than #define reads its line as
// scanned into the output buffer (macros expanded as text unless the
// directive does not expand its operands), overlaid on the input; then
// nothing more is expanded.
static void prepare_traditional_line(cpp_session *reader)
{
    // #define is left out of the rescan; it still gets the expansion block at the end.
    const directive_descriptor *dir = reader->directive;
    if (dir != &directive_table[DIRECTIVE_DEFINE]) {
        // An unknown or dropped directive (null) is scanned with expansion.
        bool no_expand = dir != nullptr && !(dir->flags & DIRECTIVE_EXPAND);
        uint8_t was_skipping = reader->state.skipping;
        // #if and #elif have skipping cleared for the scan, which is restored afterwards.
        reader->state.in_expression =
            dir == &directive_table[DIRECTIVE_IF] || dir == &directive_table[DIRECTIVE_ELIF];
        if (reader->state.in_expression)
            reader->state.skipping = 0;
        if (no_expand)
            reader->state.prevent_expansion++;
        trad_scan_logical_line(reader, nullptr, false);
        if (no_expand)
            reader->state.prevent_expansion--;
        reader->state.skipping = was_skipping;
        overlay_current_buffer(reader, reader->out.base,
                               size_t(reader->out.cur - reader->out.base));
    }
    reader->state.prevent_expansion++;
}

void start_directive(cpp_session *reader)
{
    reader->state.in_directive = 1;
    reader->state.save_comments = 0;
    // A padding result means the directive has not produced a token yet.
    reader->directive_result.kind = TOKEN_PADDING;
    // The directive's location, used by the hooks and reports of its handler.
    reader->directive_line = reader->line_table->top_line_location;
}

void end_directive(cpp_session *reader, bool skip_line)
{
    // In traditional mode, the scanned-line overlay that prepare_traditional_line made for every
    // directive but #define is taken off.
    if (reader->settings.traditional) {
        if (!reader->state.in_deferred_pragma)
            reader->state.prevent_expansion--;
        if (reader->directive != &directive_table[DIRECTIVE_DEFINE])
            remove_buffer_overlay(reader);
    } else if (!reader->state.in_deferred_pragma && skip_line) {
        skip_rest_of_line(reader);
        // With no tokens to keep, the token store goes back to its first run and its slots are
        // reused.
        if (reader->keep_tokens == 0) {
            reader->cur_run = &reader->base_run;
            reader->cur_token = reader->base_run.base;
        }
    }
    // Comment saving goes back to what the settings ask for outside directives.
    reader->state.save_comments = !reader->settings.drop_comments;
    reader->state.in_directive = 0;
    reader->state.in_expression = 0;
    reader->state.angled_headers = 0;
    reader->directive = nullptr;
}

// The warnings about directives that are extensions, deprecated, or that
// traditional C treats differently.
static void directive_diagnostics(cpp_session *reader, const directive_descriptor *dir,
                                  bool indented)
{
    const cpp_settings &s = reader->settings;
    bool is_import = dir == &directive_table[DIRECTIVE_IMPORT];
    // Extension and deprecation reports are given only outside skipped groups; the traditional
    // warnings below come even inside them.
    if (!reader->state.skipping) {
        // #import is not reported as an extension in Objective-C mode; outside it, it gets the
        // deprecation warning.
        if (dir->origin == DIRECTIVE_EXTENSION && s.pedantic && !(is_import && s.objc_mode))
            cpp_report(reader, CPP_DL_PEDWARN, "#%s is a ORV extension", dir->name);
        else if (((dir->flags & DIRECTIVE_DEPRECATED) || (is_import && !s.objc_mode)) &&
                 s.warn_deprecated)
            cpp_report_warning(reader, CPP_W_DEPRECATED, "#%s is a deprecated ORV extension",
                               dir->name);
    }
    if (!s.warn_traditional)
        return;
    // The chain gives each directive at most one traditional warning: #elif always, a classic
    // directive only when the # is indented, and any other directive only when it is not.
    if (dir == &directive_table[DIRECTIVE_ELIF])
        cpp_report_warning(reader, CPP_W_TRADITIONAL, "suggest not using #elif in traditional C");
    else if (indented && dir->origin == DIRECTIVE_CLASSIC)
        cpp_report_warning(reader, CPP_W_TRADITIONAL,
                           "traditional C ignores #%s with the # indented", dir->name);
    else if (!indented && dir->origin != DIRECTIVE_CLASSIC)
        cpp_report_warning(reader, CPP_W_TRADITIONAL,
                           "suggest hiding #%s from traditional C with an indented #", dir->name);
}

// An unknown directive name: reported, with a suggestion when the client
// has one.
static void report_invalid_directive(cpp_session *reader, const lexed_token *name)
{
    // The hook gets the spelling and the null-terminated directive_names to pick a suggestion
    // from.
    const unsigned char *text = token_text_of(reader, name);
    const char *hint = nullptr;
    if (reader->hooks.suggestion != nullptr)
        hint =
            reader->hooks.suggestion(reader, reinterpret_cast<const char *>(text), directive_names);
    if (hint == nullptr) {
        cpp_report(reader, CPP_DL_ERROR, "invalid preprocessing directive #%s", text);
        return;
    }
    // The suggestion becomes a fix-it that replaces the misspelt name.
    annotated_location where(reader->line_table, name->location, nullptr);
    where.fixit_replace(name->location, hint);
    cpp_report_at_rich(reader, CPP_DL_ERROR, &where,
                       "invalid preprocessing directive #%s; did you mean #%s?", text, hint);
}

// Returns 1 when the line was taken as a directive and its rest discarded, 0 when the name token
// is backed up so that the line goes on as ordinary tokens (preprocessed input or assembly).
int dispatch_directive(cpp_session *reader, bool indented)
{
    const cpp_settings &s = reader->settings;
    const directive_descriptor *dir = nullptr;
    int skip = 1;
    uint8_t was_parsing_args = reader->state.parsing_args;
    uint8_t was_discarding_output = reader->state.discarding_output;

    // While output is discarded, expansion is let through for the directive and blocked again at
    // the end.
    if (was_discarding_output)
        reader->state.prevent_expansion = 0;
    if (was_parsing_args) {
        if (s.pedantic)
            cpp_report(reader, CPP_DL_PEDWARN,
                       "embedding a directive within macro arguments is not portable");
        reader->state.parsing_args = 0;
        reader->state.prevent_expansion = 0;
    }
    start_directive(reader);
    // In a failed group only an #else or #elif reports on its name (any
    // directive may under -Wtraditional): the lexer records the range of no
    // other one's.
    reader->state.skipping_directive_name = reader->state.skipping && !s.warn_traditional;
    const lexed_token *name = _cpp_lex_token(reader);
    reader->state.skipping_directive_name = 0;

    if (name->kind == TOKEN_NAME) {
        // A name that is not a registered directive leaves dir null and is reported as invalid
        // below.
        if (name->value.name.node->is_directive)
            dir = &directive_table[name->value.name.node->directive_or_operator];
    } else if (name->kind == TOKEN_NUMBER && s.language != CPP_LANG_ASM) {
        dir = &linemarker_directive;
        if (s.pedantic && !s.preprocessed_input && !reader->state.skipping)
            cpp_report(reader, CPP_DL_PEDWARN, "style of line directive is a ORV extension");
    }

    if (dir != nullptr) {
        // A directive without the DIRECTIVE_IF_COND flag clears guard_valid, so no include guard
        // is recorded for this file at the outer #endif.
        if (!(dir->flags & DIRECTIVE_IF_COND))
            reader->guard_valid = false;
        // In preprocessed input (not directives-only), an indented directive or one without
        // DIRECTIVE_IN_PREPROCESSED is not run, and its line is passed back as tokens.
        if (s.preprocessed_input && !s.directives_only &&
            (indented || !(dir->flags & DIRECTIVE_IN_PREPROCESSED))) {
            skip = 0;
            dir = nullptr;
        } else {
            // Directives with DIRECTIVE_INCLUDE have their operand lexed with angled header names
            // and with padding.
            reader->state.angled_headers = (dir->flags & DIRECTIVE_INCLUDE) != 0;
            reader->state.directive_wants_padding = (dir->flags & DIRECTIVE_INCLUDE) != 0;
            if (!s.preprocessed_input)
                directive_diagnostics(reader, dir, indented);
            // In a skipped group only directives flagged DIRECTIVE_CONDITIONAL run; the others are
            // recognised and then dropped.
            if (reader->state.skipping && !(dir->flags & DIRECTIVE_CONDITIONAL))
                dir = nullptr;
        }
    } else if (name->kind != TOKEN_EOF) {
        // In assembly an unknown name after # is not reported, and the line is passed back as
        // tokens.
        if (s.language == CPP_LANG_ASM)
            skip = 0;
        else if (!reader->state.skipping)
            report_invalid_directive(reader, name);
    }

    reader->directive = dir;
    if (s.traditional)
        prepare_traditional_line(reader);
    if (dir != nullptr)
        dir->handler(reader);
    else if (skip == 0)
        _cpp_backup_tokens(reader, 1);
    // Every path ends the directive, and skip decides whether the rest of the line is discarded.
    end_directive(reader, skip != 0);

    if (was_parsing_args && !reader->state.in_deferred_pragma) {
        reader->state.prevent_expansion = 1;
        reader->state.parsing_args = 2;
    }
    if (was_discarding_output)
        reader->state.prevent_expansion = 1;
    return skip;
}

// A null return follows a report, except for a poisoned name.
ident_node *read_macro_name(cpp_session *reader, bool is_def_or_undef)
{
    const lexed_token *token = _cpp_lex_token(reader);
    if (token->kind == TOKEN_NAME) {
        ident_node *node = token->value.name.node;
        // The node for "defined" may be tested but not defined or undefined.
        if (is_def_or_undef && node == reader->spec_defined)
            cpp_report(reader, CPP_DL_ERROR, "\"%s\" cannot be used as a macro name", node->text);
        else if (!(node->flags & IDENT_POISONED))
            return node;
    } else if (token->flags & TF_NAMED_OPERATOR) {
        cpp_report(reader, CPP_DL_ERROR,
                   "\"%s\" cannot be used as a macro name as it is an operator in C++",
                   token->value.name.node->text);
    } else if (token->kind == TOKEN_EOF) {
        cpp_report(reader, CPP_DL_ERROR, "no macro name given in #%s directive",
                   reader->directive->name);
    } else {
        cpp_report(reader, CPP_DL_ERROR, "macro names must be identifiers");
    }
    return nullptr;
}

// Sets the used bit of a user macro's definition and, while the node lacks IDENT_USED, calls the
// macro-use notification at the directive's line.
void mark_macro_tested(cpp_session *reader, ident_node *node)
{
    if (node->kind == IDENT_USER_MACRO)
        node->value.macro->used = 1;
    if (!(node->flags & IDENT_USED))
        _cpp_notify_macro_use(reader, node, reader->directive_line);
}

void directive_define(cpp_session *reader)
{
    ident_node *node = read_macro_name(reader, true);
    if (node == nullptr)
        return;
    // The body keeps its comments unless the settings drop comments in macros.
    reader->state.save_comments = !reader->settings.drop_comments_in_macros;
    if (reader->hooks.before_define != nullptr)
        reader->hooks.before_define(reader);
    // The define hook runs only when the definition was built.
    if (build_macro_definition(reader, node) && reader->hooks.define != nullptr)
        reader->hooks.define(reader, reader->directive_line, node);
    // Clearing IDENT_USED makes the next test of the new definition notify again, as
    // mark_macro_tested checks that flag.
    node->flags &= ~IDENT_USED;
}

void directive_undef(cpp_session *reader)
{
    ident_node *node = read_macro_name(reader, true);
    if (node != nullptr) {
        // The hooks run for any valid name, whether or not it is a macro.
        if (reader->hooks.before_define != nullptr)
            reader->hooks.before_define(reader);
        if (reader->hooks.undef != nullptr)
            reader->hooks.undef(reader, reader->directive_line, node);
        // Only macros are reported and freed. A name flagged IDENT_WARN_IF_REDEFINED is always
        // warned about, while a built-in only under warn_builtin_redefined.
        if (ident_is_macro(node)) {
            if (node->flags & IDENT_WARN_IF_REDEFINED)
                cpp_report(reader, CPP_DL_WARNING, "undefining \"%s\"", node->text);
            else if (node->kind == IDENT_BUILTIN_MACRO && reader->settings.warn_builtin_redefined)
                cpp_report_warning_with_line(reader, CPP_W_BUILTIN_MACRO_REDEFINED,
                                             reader->directive_line, 0, "undefining \"%s\"",
                                             node->text);
            if (reader->settings.warn_unused_macros)
                warn_unused_macro(reader, node, nullptr);
            free_macro_definition(node);
        }
    }
    // The end of the line is checked even when no name was read.
    check_end_of_directive(reader, false, CPP_W_NONE);
}

// The rest of the line as the text of #error or #warning, at the location
// of the directive's name.
static char *directive_message(cpp_session *reader, location_t *location)
{
    *location = last_lexed_token(reader)->location;
    // Expansion is blocked so that the message keeps the line's text as written.
    reader->state.prevent_expansion++;
    char *text = token_line_to_string(reader, reader->directive->name);
    reader->state.prevent_expansion--;
    return text;
}

void directive_error(cpp_session *reader)
{
    location_t location;
    char *text = directive_message(reader, &location);
    cpp_report_with_line(reader, CPP_DL_ERROR, location, 0, "%s", text);
    // The message text is released once it has been reported.
    drop_held_block(reader->held, text);
}

void directive_warning(cpp_session *reader)
{
    location_t location;
    char *text = directive_message(reader, &location);
    cpp_report_warning_with_line_syshdr(reader, CPP_W_WARNING_DIRECTIVE, location, 0, "%s", text);
    drop_held_block(reader->held, text);
}

void directive_ident(cpp_session *reader)
{
    // The string is passed to the hook as spelled, quotes included; the error names the directive,
    // since #sccs shares this handler.
    const lexed_token *text = next_real_token(reader);
    if (text->kind != TOKEN_STRING)
        cpp_report(reader, CPP_DL_ERROR, "invalid #%s directive", reader->directive->name);
    else if (reader->hooks.ident != nullptr)
        reader->hooks.ident(reader, reader->directive_line,
                            reinterpret_cast<const char *>(text->value.literal.text));
    check_end_of_directive(reader, false, CPP_W_NONE);
}

// Runs directive INDEX on TEXT as if it were a line of a source file, in a buffer of its own. The
// steps pair up: start_directive before the handler and end_directive after it, both inside the
// entered buffer, which is left last.
void execute_directive_text(cpp_session *reader, int index, const char *text, size_t length)
{
    cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(text), length, true);
    start_directive(reader);
    clean_physical_line(reader);
    reader->directive = &directive_table[index];
    if (reader->settings.traditional)
        prepare_traditional_line(reader);
    reader->directive->handler(reader);
    end_directive(reader, true);
    cpp_leave_buffer(reader);
}

// Runs directive INDEX on a copy of TEXT with the first '=' replaced by
// EQUALS (kept when 0) and SUFFIX appended, then a new-line.
static void run_on_text(cpp_session *reader, int index, const char *text, char equals,
                        const char *suffix)
{
    // Two extra bytes for the new-line and the NUL. Only the original text is searched for '=',
    // never the suffix.
    size_t length = strlen(text), extra = strlen(suffix);
    char *copy = static_cast<char *>(hold_block(reader->held, malloc_or_exit(length + extra + 2)));
    memcpy(copy, text, length);
    memcpy(copy + length, suffix, extra);
    copy[length + extra] = '\n';
    copy[length + extra + 1] = 0;
    if (equals != 0) {
        char *eq = static_cast<char *>(memchr(copy, '=', length));
        if (eq != nullptr)
            *eq = equals;
    }
    // The length passed counts the new-line but not the NUL.
    execute_directive_text(reader, index, copy, length + extra + 1);
    drop_held_block(reader->held, copy);
}

void cpp_define_macro_text(cpp_session *reader, const char *text)
{
    // "FOO=3" becomes "FOO 3\n", that is #define FOO 3, and "FOO" becomes "FOO 1\n".
    run_on_text(reader, DIRECTIVE_DEFINE, text, ' ', strchr(text, '=') != nullptr ? "" : " 1");
}

void cpp_define_printf(cpp_session *reader, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The formatted text is held while the definition runs and released after.
    char *text = static_cast<char *>(hold_block(reader->held, vasprintf_or_exit(format, args)));
    va_end(args);
    cpp_define_macro_text(reader, text);
    drop_held_block(reader->held, text);
}

void define_builtin_text(cpp_session *reader, const char *text)
{
    // TEXT must already be in #define form, as nothing in it is replaced or added.
    run_on_text(reader, DIRECTIVE_DEFINE, text, 0, "");
}

void cpp_undefine_macro_text(cpp_session *reader, const char *name)
{
    run_on_text(reader, DIRECTIVE_UNDEF, name, 0, "");
}

void cpp_assert_text(cpp_session *reader, const char *text)
{
    // "a=b" becomes "a(b)\n", that is #assert a(b); text without '=' is passed through as it is.
    run_on_text(reader, DIRECTIVE_ASSERT, text, '(', strchr(text, '=') != nullptr ? ")" : "");
}

void cpp_unassert_text(cpp_session *reader, const char *text)
{
    run_on_text(reader, DIRECTIVE_UNASSERT, text, '(', strchr(text, '=') != nullptr ? ")" : "");
}

// Turns any identifier back into a plain name, clearing its poisoned, disabled and used flags.
// Directive registration (is_directive, directive_or_operator) is not touched.
static int make_plain(cpp_session *, ident_node *node, void *)
{
    node->kind = IDENT_PLAIN;
    node->value.macro = nullptr;
    node->flags &= ~(IDENT_POISONED | IDENT_DISABLED | IDENT_USED);
    return 1;
}

void cpp_undefine_all(cpp_session *reader)
{
    cpp_for_each_identifier(reader, make_plain, nullptr);
}

}  // namespace orv
