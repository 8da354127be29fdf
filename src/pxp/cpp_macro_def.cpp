// Macro definitions: parsing the parameter list and the replacement list of
// a #define line into a macro record, and installing the record.

#include "pxp/cpp_macro_def.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/cpp_traditional.h"
#include "support/xalloc.h"

namespace orv {

// Shared by the leading and the trailing "##" errors.
static const char paste_at_end[] = "'##' cannot appear at either end of a macro expansion";

// Records are sized from the offset of the inline token array, so the one-element array can hold
// TOKEN_COUNT tokens.
static size_t record_size(unsigned token_count)
{
    return offsetof(macro_record, replacement.tokens) + token_count * sizeof(lexed_token);
}

// Whether the token after the macro name lacks the white space the
// standard asks for, and how loudly to say so.
static void check_space_after_name(cpp_session *reader, const lexed_token *token)
{
    // The end of the line, or a comment kept in macros, needs no space before it.
    if (token->kind == TOKEN_EOF ||
        (token->kind == TOKEN_COMMENT && !reader->settings.drop_comments_in_macros))
        return;
    if (reader->settings.c99_mode) {
        cpp_report_pedantic(reader, CPP_W_NONE,
                            reader->settings.cxx_mode
                                ? "ISO C++11 requires whitespace after the macro name"
                                : "ISO C99 requires whitespace after the macro name");
        return;
    }
    // Before C99, an @ token, an Objective-C token, or an OTHER token whose first byte is none of
    // the listed punctuation is a pedantic warning; anything else is a plain warning.
    bool pedantic = token->kind == OP_ATSIGN || token->kind == TOKEN_AT_NAME ||
                    token->kind == TOKEN_OBJC_STRING ||
                    (token->kind == TOKEN_OTHER && strchr("!\"#%&'()*+,-./:;<=>?[\\]^{|}~",
                                                          token->value.literal.text[0]) == nullptr);
    int level = pedantic ? CPP_DL_PEDWARN : CPP_DL_WARNING;
    cpp_report(reader, level, "missing whitespace after the macro name");
}

// What the last accepted token of a parameter list was.
enum { PARAM_START, PARAM_COMMA, PARAM_NAME, PARAM_ELLIPSIS };

// Reads the parameter list after "(" into the aligned pool; *COUNT gets the
// number of parameters saved, which the caller restores in every case.
static bool parse_parameters(cpp_session *reader, unsigned *count, bool *variadic)
{
    // Comments kept in macros are passed over. With comments dropped in macros, a comment token
    // falls to the error below.
    int previous = PARAM_START;
    for (;;) {
        const lexed_token *token = _cpp_lex_token(reader);
        switch (token->kind) {
        case TOKEN_COMMENT:
            if (!reader->settings.drop_comments_in_macros)
                continue;
            break;
        case TOKEN_NAME:
            // A name straight after a name or after "..." is an error.
            if (previous == PARAM_NAME || previous == PARAM_ELLIPSIS)
                break;
            // COUNT grows only after a successful save, so the caller restores exactly the
            // parameters that were saved.
            if (!save_macro_parameter(reader, *count, token->value.name.node,
                                      token->value.name.spelling))
                return false;
            ++*count;
            previous = PARAM_NAME;
            continue;
        case OP_CLOSE_PAREN:
            // ")" ends the list after a name, after "..." or at once (no parameters), but not
            // after a comma.
            if (previous == PARAM_NAME || previous == PARAM_ELLIPSIS || previous == PARAM_START)
                return true;
            break;
        case OP_COMMA:
            if (previous != PARAM_NAME)
                break;
            previous = PARAM_COMMA;
            continue;
        case OP_ELLIPSIS:
            // "name..." makes that name the variadic parameter, reported only when pedantic. A
            // bare "..." saves __VA_ARGS__ and allows its use until build_macro_definition clears
            // the flag. A second "..." is an error.
            if (previous == PARAM_NAME) {
                if (reader->settings.pedantic && reader->settings.warn_variadic)
                    cpp_report_pedantic(reader, CPP_W_VARIADIC_MACROS,
                                        reader->settings.cxx_mode
                                            ? "ISO C++ does not permit named variadic macros"
                                            : "ISO C does not permit named variadic macros");
            } else if (previous != PARAM_ELLIPSIS) {
                if (!save_macro_parameter(reader, *count, reader->spec_va_args,
                                          reader->spec_va_args))
                    return false;
                ++*count;
                reader->state.va_args_ok = 1;
                if (!reader->settings.c99_mode && reader->settings.pedantic &&
                    reader->settings.warn_variadic)
                    cpp_report_pedantic(reader, CPP_W_VARIADIC_MACROS,
                                        reader->settings.cxx_mode
                                            ? "anonymous variadic macros were introduced in C++11"
                                            : "anonymous variadic macros were introduced in C99");
                else if (reader->settings.warn_c90_c99 > 0 && !reader->settings.cxx_mode)
                    cpp_report_warning(reader, CPP_W_C90_C99_COMPAT,
                                       "anonymous variadic macros were introduced in C99");
            } else {
                break;
            }
            *variadic = true;
            previous = PARAM_ELLIPSIS;
            continue;
        default:
            break;
        }
        // The message depends on what came before: after "..." only ")" may follow.
        if (previous == PARAM_ELLIPSIS)
            cpp_report(reader, CPP_DL_ERROR, "expected ')' after \"...\"");
        else if (token->kind == TOKEN_EOF)
            cpp_report(reader, CPP_DL_ERROR,
                       previous == PARAM_NAME ? "expected ')' before end of line"
                                              : "expected parameter name before end of line");
        else
            cpp_report(reader, CPP_DL_ERROR,
                       previous == PARAM_NAME ? "expected ',' or ')', found \"%s\""
                                              : "expected parameter name, found \"%s\"",
                       token_text_of(reader, token));
        return false;
    }
}

static bool is_identifier_byte(const cpp_session *reader, unsigned char c)
{
    // Identifier bytes are ASCII letters, digits and '_', plus '$' when the settings allow it in
    // identifiers.
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c == '$' && reader->settings.dollars_in_identifiers);
}

// Traditional C replaced parameters inside string and character literals.
static void warn_parameters_in_literal(cpp_session *reader, const macro_record *macro,
                                       const lexed_token *token)
{
    const unsigned char *text = token->value.literal.text;
    const unsigned char *end = text + token->value.literal.length;
    // The spelling is split into maximal identifier runs, and each run is compared with every
    // parameter name. For example, with parameter x, "x+1" warns but "x1" does not; each matching
    // run warns once.
    while (text < end) {
        if (!is_identifier_byte(reader, *text)) {
            text++;
            continue;
        }
        const unsigned char *start = text;
        while (text < end && is_identifier_byte(reader, *text))
            text++;
        size_t length = size_t(text - start);
        for (unsigned i = 0; i < macro->param_count; i++) {
            const ident_node *param = macro->params.params[i];
            if (param->length == length && memcmp(param->text, start, length) == 0) {
                cpp_report_warning(reader, CPP_W_TRADITIONAL,
                                   "macro argument \"%s\" would be stringified in traditional C",
                                   param->text);
                break;
            }
        }
    }
}

// Lexes the next replacement token directly into the record at the aligned
// pool's cursor (which may move); returns the record.
static macro_record *lex_replacement_token(cpp_session *reader, macro_record *macro)
{
    // Reserves room for one more token. The reservation may move, so the refreshed record pointer
    // is returned and must replace the caller's.
    macro = reinterpret_cast<macro_record *>(
        pool_reserve(reader, &reader->aligned_pool, record_size(macro->count + 1)));
    // The lexer writes into the slot at CUR_TOKEN, so it is pointed at the record's next token for
    // this one call and then restored.
    lexed_token *saved = reader->cur_token;
    reader->cur_token = &macro->replacement.tokens[macro->count];
    lexed_token *token = lex_one_token(reader);
    reader->cur_token = saved;
    // A name bound to a parameter becomes a TOKEN_MACRO_ARG that carries the parameter's index and
    // keeps its spelling.
    if (token->kind == TOKEN_NAME && token->value.name.node->kind == IDENT_MACRO_ARG) {
        ident_node *spelling = token->value.name.spelling;
        token->kind = TOKEN_MACRO_ARG;
        token->value.macro_arg.index = uint32_t(token->value.name.node->value.arg_index);
        token->value.macro_arg.spelling = spelling;
    }
    return macro;
}

// Second and later "##" of a run stay, in their order, at the end.
static void move_extra_tokens(macro_record *macro, unsigned extra)
{
    // Keeps the other tokens in order and moves every remaining "##" after them. Only extra ones
    // are still in the list, because the first "##" of each run became TF_PASTE_LEFT. For example,
    // a ## ## b becomes a b ##, with paste_index 1.
    lexed_token *tokens = macro->replacement.tokens;
    lexed_token *moved = static_cast<lexed_token *>(malloc_or_exit(extra * sizeof(lexed_token)));
    unsigned kept = 0, moved_count = 0;
    for (unsigned i = 0; i < macro->count; i++) {
        if (tokens[i].kind == OP_PASTE)
            moved[moved_count++] = tokens[i];
        else
            tokens[kept++] = tokens[i];
    }
    memcpy(&tokens[kept], moved, extra * sizeof(lexed_token));
    free(moved);
    macro->extra_tokens = 1;
}

// The replacement list, lexed into the record; null (reported) on error.
static macro_record *parse_replacement(cpp_session *reader, macro_record *macro,
                                       const lexed_token *first)
{
    // EXTRA counts "##" tokens that directly follow another "##"; AFTER_PASTE tells whether the
    // last token was "##".
    unsigned extra = 0;
    bool after_paste = false;
    va_opt_tracker tracker;
    va_opt_tracker_init(&tracker, reader, macro->variadic, nullptr);
    // An object-like macro's first token was lexed already while looking for "(", and the record
    // has room for it.
    if (first != nullptr) {
        macro->replacement.tokens[0] = *first;
        macro->count = 1;
    }
    for (;;) {
        if (first == nullptr) {
            macro = lex_replacement_token(reader, macro);
            macro->count++;
        }
        first = nullptr;
        lexed_token *token = &macro->replacement.tokens[macro->count - 1];
        // The end-of-line token is dropped from the count. A trailing "##" or an unclosed
        // __VA_OPT__ makes the definition fail.
        if (token->kind == TOKEN_EOF) {
            macro->count--;
            if (after_paste) {
                cpp_report(reader, CPP_DL_ERROR, paste_at_end);
                return nullptr;
            }
            if (!va_opt_tracker_completed(&tracker))
                return nullptr;
            break;
        }
        // "#param" is merged into one TF_STRINGIFY token in the "#" slot. It takes the "#"'s
        // leading space, turns the parameter's own space into TF_SPACE_BEFORE_PASTE, and marks a
        // "%:" digraph. In assembly language, a "#" before anything else is kept.
        if (macro->function_like && macro->count > 1 && token[-1].kind == OP_HASH) {
            // "#__VA_OPT__(...)" stringifies what the group gives.
            bool va_opt = macro->variadic && token->kind == TOKEN_NAME &&
                          token->value.name.node == reader->spec_va_opt;
            if (token->kind == TOKEN_MACRO_ARG || va_opt) {
                uint16_t flags = TF_STRINGIFY | (token[-1].flags & TF_SPACE_BEFORE);
                if (token->flags & TF_SPACE_BEFORE)
                    flags |= TF_SPACE_BEFORE_PASTE;
                if (token[-1].flags & TF_DIGRAPH)
                    flags |= TF_HASH_DIGRAPH;
                token[-1] = *token;
                token[-1].flags = uint16_t((token->flags & ~TF_SPACE_BEFORE) | flags);
                macro->count--;
                token--;
            } else if (reader->settings.language != CPP_LANG_ASM) {
                cpp_report(reader, CPP_DL_ERROR, "'#' is not followed by a macro parameter");
                return nullptr;
            }
        }
        if (reader->settings.warn_traditional && macro->param_count > 0 &&
            (token->kind == TOKEN_STRING || token->kind == TOKEN_CHAR))
            warn_parameters_in_literal(reader, macro, token);
        if (va_opt_tracker_update(&tracker, token) == VA_OPT_ERROR)
            return nullptr;
        if (token->kind == OP_PASTE) {
            // "##" as the first token is an error.
            if (macro->count == 1) {
                cpp_report(reader, CPP_DL_ERROR, paste_at_end);
                return nullptr;
            }
            if (after_paste) {
                extra++;
                token->value.paste_index = macro->count - 1;
            } else {
                // The first "##" of a run is removed and sets TF_PASTE_LEFT on its left operand,
                // which also records a digraph spelling and any space before the "##".
                macro->count--;
                token[-1].flags |= TF_PASTE_LEFT;
                if (token->flags & TF_DIGRAPH)
                    token[-1].flags |= TF_HASH_DIGRAPH;
                if (token->flags & TF_SPACE_BEFORE)
                    token[-1].flags |= TF_SPACE_BEFORE_PASTE;
            }
            after_paste = true;
        } else {
            after_paste = false;
        }
    }
    // The list never starts with the space that separated it from the macro name.
    if (macro->count > 0)
        macro->replacement.tokens[0].flags &= ~TF_SPACE_BEFORE;
    if (extra > 0)
        move_extra_tokens(macro, extra);
    // Commits the record at its final size.
    return reinterpret_cast<macro_record *>(commit_aligned_pool(reader, record_size(macro->count)));
}

static macro_record *create_definition(cpp_session *reader, unsigned *param_count)
{
    const lexed_token *first = _cpp_lex_token(reader);
    bool function_like = false, variadic = false;
    ident_node **params = nullptr;
    // Only a "(" with no space before it makes the macro function-like; after a space, "(" is the
    // first replacement token.
    if (first->kind == OP_OPEN_PAREN && !(first->flags & TF_SPACE_BEFORE)) {
        function_like = true;
        if (!parse_parameters(reader, param_count, &variadic))
            return nullptr;
        // The parameter array is committed before the record is reserved from the same aligned
        // pool. FIRST is cleared because the ")" was consumed, so the list must be lexed afresh.
        params = reinterpret_cast<ident_node **>(
            commit_aligned_pool(reader, *param_count * sizeof(ident_node *)));
        first = nullptr;
    } else if (!(first->flags & TF_SPACE_BEFORE)) {
        check_space_after_name(reader, first);
    }
    macro_record *macro = new_macro_record(
        reader, MACRO_ORDINARY, pool_reserve(reader, &reader->aligned_pool, record_size(1)));
    if (function_like) {
        macro->function_like = 1;
        macro->variadic = variadic;
        macro->param_count = uint16_t(*param_count);
        macro->params.params = params;
    }
    return parse_replacement(reader, macro, first);
}

// Whether redefining NODE (a macro) as MACRO must be reported.
static bool redefinition_reported(cpp_session *reader, ident_node *node, const macro_record *macro)
{
    // Flagged names are always reported, builtins per their setting, and conditional macros never.
    if (node->flags & IDENT_WARN_IF_REDEFINED)
        return true;
    if (node->kind == IDENT_BUILTIN_MACRO)
        return reader->settings.warn_builtin_redefined;
    if (node->flags & IDENT_CONDITIONAL_MACRO)
        return false;
    macro_record *old = node->value.macro;
    // A definition the client has not yet materialised is built through the lazy_macro hook, with
    // the stored number minus one, before the two definitions are compared.
    if (old->lazy != 0) {
        reader->hooks.lazy_macro(reader, old, old->lazy - 1u);
        old->lazy = 0;
    }
    return macros_differ(old, macro);
}

static void install_definition(cpp_session *reader, ident_node *node, macro_record *macro)
{
    if (ident_is_macro(node)) {
        if (reader->settings.warn_unused_macros)
            warn_unused_macro(reader, node, nullptr);
        if (redefinition_reported(reader, node, macro)) {
            // Redefining a builtin has its own warning reason unless the name is flagged to warn
            // when redefined.
            int reason =
                node->kind == IDENT_BUILTIN_MACRO && !(node->flags & IDENT_WARN_IF_REDEFINED)
                    ? CPP_W_BUILTIN_MACRO_REDEFINED
                    : CPP_W_NONE;
            bool emitted = cpp_report_pedantic_with_line(reader, reason, reader->directive_line, 0,
                                                         "\"%s\" redefined", node->text);
            // The note is added only when the report was emitted and only for user macros, whose
            // record gives the earlier line.
            if (emitted && node->kind == IDENT_USER_MACRO)
                cpp_report_with_line(reader, CPP_DL_NOTE, node->value.macro->line, 0,
                                     "this is the location of the previous definition");
        }
        free_macro_definition(node);
    }
    node->kind = IDENT_USER_MACRO;
    node->value.macro = macro;
    // Names that start with __STDC_, apart from the three listed, are flagged so that any later
    // redefinition is reported.
    if (strncmp(node->text, "__STDC_", 7) == 0 && strcmp(node->text, "__STDC_FORMAT_MACROS") != 0 &&
        strcmp(node->text, "__STDC_LIMIT_MACROS") != 0 &&
        strcmp(node->text, "__STDC_CONSTANT_MACROS") != 0)
        node->flags |= IDENT_WARN_IF_REDEFINED;
    node->flags &= ~IDENT_CONDITIONAL_MACRO;
}

bool build_macro_definition(cpp_session *reader, ident_node *node)
{
    macro_record *macro;
    if (reader->settings.traditional) {
        macro = trad_build_definition(reader);
    } else {
        unsigned param_count = 0;
        macro = create_definition(reader, &param_count);
        // The __VA_ARGS__ permission and the saved parameters are reset before the null check, so
        // this happens on failure too.
        reader->state.va_args_ok = 0;
        restore_macro_parameters(reader, param_count);
    }
    // On failure NODE keeps its earlier definition, if any.
    if (macro == nullptr)
        return false;
    install_definition(reader, node, macro);
    return true;
}

}  // namespace orv
