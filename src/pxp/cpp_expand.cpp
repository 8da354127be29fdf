// Macro expansion: token contexts, the expanded token stream and the start
// of each macro's expansion.

#include "pxp/cpp_expand.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

ident_node *context_macro(const token_context *context)
{
    if (context->kind == CONTEXT_TRACKED)
        return context->macro.tracking != nullptr ? context->macro.tracking->macro : nullptr;
    return context->macro.node;
}

bool cpp_expanding_system_macro(cpp_session *reader)
{
    const ident_node *node = context_macro(reader->context);
    return node != nullptr && node->kind == IDENT_USER_MACRO && node->value.macro->system_header;
}

// Makes the next context of the chain current (a new zeroed one when
// there is none) and gives it KIND and BUFFER.
static token_context *next_context(cpp_session *reader, int kind, pool_buffer *buffer)
{
    token_context *context = reader->context->next;
    if (context == nullptr) {
        context = static_cast<token_context *>(calloc_or_exit(1, sizeof(token_context)));
        context->previous = reader->context;
        reader->context->next = context;
    }
    reader->context = context;
    reader->context_depth++;
    context->kind = kind;
    context->buffer = buffer;
    context->counted = 0;
    context->nesting_base = nullptr;
    context->nesting = {nullptr, nullptr};
    context->object_like_contexts = context->previous->object_like_contexts;
    return context;
}

// Counts CONTEXT, made current with its macro set, among the contexts that
// expand a macro.
static void count_macro_context(token_context *context)
{
    context->macro_contexts =
        context->previous->macro_contexts + (context_macro(context) != nullptr ? 1 : 0);
}

void push_direct_context(cpp_session *reader, ident_node *macro, const lexed_token *first,
                         unsigned count)
{
    if (macro == nullptr)
        macro = context_macro(reader->context);
    token_context *context = next_context(reader, CONTEXT_DIRECT, nullptr);
    context->macro.node = macro;
    context->first.token = first;
    context->last.token = first + count;
    count_macro_context(context);
}

// The pointer kinds: indirect and tracked.
static token_context *push_pointer_context(cpp_session *reader, int kind, pool_buffer *buffer,
                                           const lexed_token **first, unsigned count)
{
    token_context *context = next_context(reader, kind, buffer);
    context->first.pointer = first;
    context->last.pointer = first + count;
    return context;
}

void push_token_pointer_context(cpp_session *reader, ident_node *macro, pool_buffer *buffer,
                                const lexed_token **first, unsigned count)
{
    token_context *context = push_pointer_context(reader, CONTEXT_INDIRECT, buffer, first, count);
    context->macro.node = macro;
    count_macro_context(context);
}

void push_tracked_context(cpp_session *reader, ident_node *macro, pool_buffer *buffer,
                          location_t *virtual_locations, const lexed_token **first, unsigned count)
{
    token_context *context = push_pointer_context(reader, CONTEXT_TRACKED, buffer, first, count);
    context->tracked = {macro, virtual_locations, virtual_locations};
    context->macro.tracking = &context->tracked;
    count_macro_context(context);
}

token_context *push_inline_tracked_context(cpp_session *reader, ident_node *macro, unsigned count)
{
    ORV_ASSERT(count <= CONTEXT_INLINE_TOKENS);
    token_context *context = next_context(reader, CONTEXT_TRACKED, nullptr);
    context->first.pointer = context->inline_tokens;
    context->last.pointer = context->inline_tokens + count;
    context->tracked = {macro, context->inline_locations, context->inline_locations};
    context->macro.tracking = &context->tracked;
    count_macro_context(context);
    return context;
}

void _cpp_pop_context(cpp_session *reader)
{
    token_context *context = reader->context;
    ORV_ASSERT_IN(context->previous != nullptr, "_cpp_pop_context");
    ident_node *macro = context_macro(context);
    if (macro != nullptr && macro != context_macro(context->previous))
        macro->flags &= ~IDENT_DISABLED;
    if (context == reader->runaway_expansion)
        reader->runaway_expansion = nullptr;
    release_expansion_tokens(reader, context->counted);
    release_pool_buffers(reader, context->buffer);
    context->buffer = nullptr;
    reader->context = context->previous;
    // The outermost expansion ends with its last context: the tokens it
    // handed on no longer drop what a later context holds.
    if (--reader->context_depth == 0)
        reader->expansion_output = 0;
}

void pop_contexts_to(cpp_session *reader, const token_context *base)
{
    while (reader->context != base)
        _cpp_pop_context(reader);
}

void free_token_contexts(cpp_session *reader, token_context *base)
{
    // A run that ended inside a _Pragma (which reads through a chain of its
    // own) or while a traditional call cut the chain leaves the current
    // context outside BASE's chain: nothing of it can be popped then.
    for (const token_context *context = reader->context; context != nullptr;
         context = context->previous) {
        if (context == base) {
            pop_contexts_to(reader, base);
            break;
        }
    }
    for (token_context *context = base->next; context != nullptr;) {
        token_context *next = context->next;
        free(context);
        context = next;
    }
    base->next = nullptr;
}

// The bounds of one outermost expansion: how deep macro contexts nest
// (argument pre-expansion included; every level holds C stack while an
// argument is pre-expanded), leaving out the replacements of macros
// without parameters, which hold none; how many tokens it hands on as its
// result (a setting); and how many its contexts and pre-expanded
// arguments hold at once, a few times the result's, so that a result
// substituted more than once on the way fits while memory stays bounded.
// The tokens that nested expansions push and their readers consume on the
// way count only while they are held, so deep but small expansions pass.
constexpr unsigned MACRO_NESTING_LIMIT = 4000;
constexpr size_t MACRO_HELD_PER_RESULT_TOKEN = 4;

static size_t held_token_limit(const cpp_session *reader)
{
    return size_t(reader->settings.max_expansion_tokens) * MACRO_HELD_PER_RESULT_TOKEN;
}

static void report_token_bound(cpp_session *reader, const ident_node *node, location_t location)
{
    cpp_report_at(reader, CPP_DL_ERROR, location,
                  "expansion of macro \"%s\" makes more than %u tokens", node->text,
                  unsigned(reader->settings.max_expansion_tokens));
    reader->expansion_stopped = true;
}

// Counts one more token handed on as the outermost expansion's result.
static void count_handed_on(cpp_session *reader)
{
    if (reader->argument_reads != 0 || reader->expansion_stopped)
        return;
    if (++reader->expansion_output > reader->settings.max_expansion_tokens)
        report_token_bound(reader, reader->outermost_macro, reader->outermost_location);
}

// Whether NODE may expand here. A bound exceeded is reported once and
// stops the outermost expansion; a new one starts with fresh counts.
static bool expansion_allowed(cpp_session *reader, const ident_node *node, location_t location)
{
    if (reader->context_depth == 0) {
        reader->expansion_tokens = 0;
        reader->expansion_output = 0;
        reader->expansion_text = 0;
        reader->outermost_macro = node;
        reader->outermost_location = location;
        reader->expansion_stopped = false;
    }
    if (reader->expansion_stopped)
        return false;
    if (reader->context_depth - reader->context->object_like_contexts >= MACRO_NESTING_LIMIT) {
        cpp_report_at(reader, CPP_DL_ERROR, location,
                      "macro \"%s\" expands inside more than %u nested macro expansions",
                      node->text, MACRO_NESTING_LIMIT);
        reader->expansion_stopped = true;
        return false;
    }
    return true;
}

bool expansion_tokens_fit(cpp_session *reader, const ident_node *node, location_t location,
                          size_t count)
{
    if (reader->expansion_stopped)
        return false;
    size_t limit = held_token_limit(reader);
    if (count <= limit && reader->expansion_tokens <= limit - count) {
        reader->expansion_tokens += count;
        return true;
    }
    cpp_report_at(reader, CPP_DL_ERROR, location,
                  "expansion of macro \"%s\" holds more than %llu tokens at once", node->text,
                  static_cast<unsigned long long>(limit));
    reader->expansion_stopped = true;
    return false;
}

// The text that '#' and '##' make, in bytes, per token of the result's
// bound: the bytes of the strings and pasted spellings they make (not the
// room taken to make them), which stay with the reader to its end; a few
// tokens that stringize or paste their own result again double it at each
// step. Whatever the token bound, it stays below what a token's length
// holds.
constexpr size_t MACRO_TEXT_PER_TOKEN = 16;
constexpr size_t MACRO_TEXT_CAP = size_t(1) << 30;

bool expansion_text_fits(cpp_session *reader, size_t length)
{
    size_t limit = size_t(reader->settings.max_expansion_tokens) * MACRO_TEXT_PER_TOKEN;
    if (limit > MACRO_TEXT_CAP)
        limit = MACRO_TEXT_CAP;
    if (length <= limit && reader->expansion_text <= limit - length)
        return true;
    if (!reader->expansion_stopped)
        cpp_report_at(reader, CPP_DL_ERROR, reader->outermost_location,
                      "expansion of macro \"%s\" makes more than %u bytes of text with '#' "
                      "and '##'",
                      reader->outermost_macro->text, unsigned(limit));
    reader->expansion_stopped = true;
    return false;
}

void count_expansion_text(cpp_session *reader, size_t length)
{
    reader->expansion_text += length;
}

bool expansion_tokens_fit_outermost(cpp_session *reader, size_t count)
{
    return expansion_tokens_fit(reader, reader->outermost_macro, reader->outermost_location, count);
}

size_t expansion_tokens_left(const cpp_session *reader)
{
    size_t limit = held_token_limit(reader);
    return reader->expansion_stopped || reader->expansion_tokens > limit
               ? 0
               : limit - reader->expansion_tokens;
}

void release_expansion_tokens(cpp_session *reader, size_t count)
{
    reader->expansion_tokens -= count < reader->expansion_tokens ? count : reader->expansion_tokens;
}

// Whether TOKEN lies in a slot of the token runs that is handed out: before
// the cursor, in the current run or an earlier one. Slots after it are
// free and get written again.
static bool token_slot_in_use(const cpp_session *reader, const lexed_token *token)
{
    const token_block *run = reader->cur_run;
    if (reader->cur_token < run->base || reader->cur_token > run->limit)
        return false;  // the cursor lies elsewhere (a definition being read)
    if (token >= run->base && token < reader->cur_token)
        return true;
    for (run = run->previous; run != nullptr; run = run->previous)
        if (token >= run->base && token < run->limit)
            return true;
    return false;
}

// Paddings are never changed once made, so the padding made last for the
// same source serves again while its slot is in use and still holds it.
// Deep metaprograms make millions of paddings from a few thousand sources
// (the tokens of replacement lists and of macro names).
const lexed_token *padding_token(cpp_session *reader, const lexed_token *source)
{
    auto &memo = reader->paddings[(uintptr_t(source) / alignof(lexed_token)) %
                                  (sizeof reader->paddings / sizeof reader->paddings[0])];
    if (memo.source == source && memo.padding->kind == TOKEN_PADDING &&
        memo.padding->value.source == source && memo.padding->flags == 0 &&
        token_slot_in_use(reader, memo.padding))
        return memo.padding;
    lexed_token *padding = new_temporary_token(reader);
    padding->kind = TOKEN_PADDING;
    padding->value.source = source;
    padding->flags = 0;
    memo.source = source;
    memo.padding = padding;
    return padding;
}

void _cpp_notify_macro_use(cpp_session *reader, ident_node *node, location_t location)
{
    node->flags |= IDENT_USED;
    switch (node->kind) {
    case IDENT_USER_MACRO:
        if (node->value.macro->lazy != 0) {
            reader->hooks.lazy_macro(reader, node->value.macro, node->value.macro->lazy - 1u);
            node->value.macro->lazy = 0;
        }
        [[fallthrough]];
    case IDENT_BUILTIN_MACRO:
        if (reader->hooks.used_define != nullptr)
            reader->hooks.used_define(reader, location, node);
        break;
    case IDENT_PLAIN:
        if (reader->hooks.used_undef != nullptr)
            reader->hooks.used_undef(reader, location, node);
        break;
    default:
        ORV_ASSERT_IN(false, "_cpp_notify_macro_use");
    }
}

bool check_macro_argument_count(cpp_session *reader, const macro_record *macro,
                                const ident_node *node, unsigned count)
{
    if (count == macro->param_count)
        return true;
    if (count + 1 == macro->param_count && macro->variadic) {
        if (reader->settings.pedantic && !reader->settings.va_opt && !macro->system_header)
            cpp_report(
                reader, CPP_DL_PEDWARN,
                reader->settings.cxx_mode
                    ? "ISO C++11 requires at least one argument for the \"...\" in a variadic macro"
                    : "ISO C99 requires at least one argument for the \"...\" in a variadic macro");
        return true;
    }
    if (count < macro->param_count)
        cpp_report(reader, CPP_DL_ERROR, "macro \"%s\" requires %u arguments, but only %u given",
                   node->text, unsigned(macro->param_count), count);
    else
        cpp_report(reader, CPP_DL_ERROR, "macro \"%s\" passed %u arguments, but takes just %u",
                   node->text, count, unsigned(macro->param_count));
    if (macro->line > 2)
        cpp_report_with_line(reader, CPP_DL_NOTE, macro->line, 0, "macro \"%s\" defined here",
                             node->text);
    return false;
}

unsigned macro_real_token_count(const macro_record *macro)
{
    unsigned count = macro->count;
    if (macro->extra_tokens)
        while (count > 0 && macro->replacement.tokens[count - 1].kind == OP_PASTE)
            count--;
    return count;
}

// Looks past padding for the "(" of an invocation; true when it was found.
// Otherwise one padding takes the place of those read: the one whose
// source gives the next token the spacing that all of them together give
// it (readers of paddings keep the first source, and let a later padding
// without a source replace one that has no white space before it), so
// that the spacing never depends on how often a token was looked past.
static bool find_open_paren(cpp_session *reader)
{
    bool padded = false;
    const lexed_token *source = nullptr;
    const lexed_token *token;
    for (;;) {
        token = cpp_next_token(reader);
        if (token->kind != TOKEN_PADDING)
            break;
        if (source == nullptr ||
            (!(source->flags & TF_SPACE_BEFORE) && token->value.source == nullptr))
            source = token->value.source;
        padded = true;
    }
    if (token->kind == OP_OPEN_PAREN) {
        reader->state.parsing_args = 2;
        return true;
    }
    if (token->kind != TOKEN_EOF || token == &reader->end_arg) {
        _cpp_backup_tokens(reader, 1);
        if (padded)
            push_direct_context(
                reader, nullptr,
                source != nullptr ? padding_token(reader, source) : &reader->avoid_paste, 1);
    }
    return false;
}

expansion_line_map *new_expansion_map(cpp_session *reader, const ident_node *node,
                                      location_t location, unsigned count)
{
    if (!reader->settings.track_macro_expansion)
        return nullptr;
    expansion_line_map *map = linemap_new_expansion_map(reader->line_table, node, location, count);
    if (map == nullptr)
        reader->settings.track_macro_expansion = 0;
    return map;
}

// Pushes the tokens of a macro without parameters.
static void push_replacement(cpp_session *reader, ident_node *node, macro_record *macro,
                             location_t location)
{
    unsigned count = macro_real_token_count(macro);
    expansion_line_map *map = new_expansion_map(reader, node, location, count);
    if (map != nullptr && count <= CONTEXT_INLINE_TOKENS) {
        token_context *context = push_inline_tracked_context(reader, node, count);
        for (unsigned i = 0; i < count; i++) {
            const lexed_token *token = &macro->replacement.tokens[i];
            context->inline_tokens[i] = token;
            context->inline_locations[i] = linemap_set_macro_token(
                reader->line_table, map, i, token->location, token->location);
        }
        linemap_trim_expansion_map(reader->line_table, map, count);
    } else if (map != nullptr) {
        location_t *locations;
        pool_buffer *buffer = tokens_buffer_new(reader, count, &locations);
        for (unsigned i = 0; i < count; i++) {
            const lexed_token *token = &macro->replacement.tokens[i];
            tokens_buffer_add(reader, buffer, locations, token, token->location, token->location,
                              map, i);
        }
        linemap_trim_expansion_map(reader->line_table, map, count);
        push_tracked_context(reader, node, buffer, locations,
                             reinterpret_cast<const lexed_token **>(buffer->base), count);
    } else {
        push_direct_context(reader, node, macro->replacement.tokens, count);
    }
    reader->context->counted = count;
    reader->context->object_like_contexts++;
    pxp_macro_token_count += count;
}

int begin_macro_expansion(cpp_session *reader, ident_node *node, const lexed_token *token,
                          location_t location)
{
    reader->guard_valid = false;
    reader->state.angled_headers = 0;
    if (!expansion_allowed(reader, node, location))
        return 0;
    reader->about_to_expand = true;
    if (node->kind == IDENT_BUILTIN_MACRO) {
        reader->about_to_expand = false;
        // A built-in's text is made for the outermost invocation: __LINE__
        // anywhere inside it, arguments included, is that invocation's line.
        return expand_builtin_macro(reader, node, location, reader->invocation_location);
    }
    macro_record *macro = node->value.macro;
    pool_buffer *pragmas = nullptr;
    if (macro->function_like) {
        reader->state.prevent_expansion++;
        reader->keep_tokens++;
        reader->argument_reads++;
        reader->state.parsing_args = 1;
        pool_buffer *arguments = nullptr;
        unsigned count = 0;
        if (find_open_paren(reader))
            arguments = collect_macro_arguments(reader, node, location, &pragmas, &count);
        reader->state.parsing_args = 0;
        reader->argument_reads--;
        reader->keep_tokens--;
        reader->state.prevent_expansion--;
        if (arguments == nullptr) {
            if (reader->settings.warn_traditional && !macro->system_header)
                cpp_report_warning(
                    reader, CPP_W_TRADITIONAL,
                    "function-like macro \"%s\" must be used with arguments in traditional C",
                    node->text);
            release_pool_buffers(reader, pragmas);
            reader->about_to_expand = false;
            return 0;
        }
        macro_argument *args = reinterpret_cast<macro_argument *>(arguments->base);
        bool substituted =
            macro->param_count == 0 || substitute_arguments(reader, node, macro, args, location);
        release_macro_arguments(reader, arguments,
                                macro->param_count > 0 ? macro->param_count : 1u);
        if (!substituted) {
            release_pool_buffers(reader, pragmas);
            reader->about_to_expand = false;
            return 0;
        }
    }
    if (macro->param_count == 0 &&
        !expansion_tokens_fit(reader, node, location, macro_real_token_count(macro))) {
        release_pool_buffers(reader, pragmas);
        reader->about_to_expand = false;
        return 0;
    }
    node->flags |= IDENT_DISABLED;
    if (!(node->flags & IDENT_USED))
        _cpp_notify_macro_use(reader, node, location);
    if (reader->hooks.used != nullptr)
        reader->hooks.used(reader, location, node);
    macro->used = 1;
    if (macro->param_count == 0)
        push_replacement(reader, node, macro, location);
    if (pragmas != nullptr) {
        if (!reader->state.in_directive)
            push_direct_context(reader, nullptr, padding_token(reader, token), 1);
        for (pool_buffer *buffer = pragmas; buffer != nullptr;) {
            pool_buffer *next = buffer->next;
            buffer->next = nullptr;
            unsigned count = tokens_buffer_count(buffer);
            push_token_pointer_context(reader, nullptr, buffer,
                                       reinterpret_cast<const lexed_token **>(buffer->base), count);
            if (!reader->settings.track_macro_expansion)
                pxp_macro_token_count += count;
            buffer = next;
        }
        reader->about_to_expand = false;
        return 2;
    }
    reader->about_to_expand = false;
    return 1;
}

// Pastes the token *LEFT of the current context with the tokens after it
// for as long as each has TF_PASTE_LEFT; pushes the result.
static void paste_all_tokens(cpp_session *reader, const lexed_token *left)
{
    token_context *context = reader->context;
    ident_node *macro = context_macro(context);
    ORV_ASSERT_IN(macro != nullptr, "paste_all_tokens");
    location_t location = reader->invocation_location;
    if (context->kind == CONTEXT_TRACKED && context->macro.tracking->virtual_locations != nullptr)
        location = context->macro.tracking->current[-1];
    const lexed_token *right;
    do {
        if (context->first.pointer == context->last.pointer)
            break;
        if (context->kind == CONTEXT_DIRECT) {
            right = context->first.token++;
        } else {
            right = *context->first.pointer++;
            if (context->kind == CONTEXT_TRACKED &&
                context->macro.tracking->virtual_locations != nullptr)
                context->macro.tracking->current++;
        }
        ORV_ASSERT_IN(!(right->kind == TOKEN_PADDING && (right->flags & TF_PASTE_LEFT)),
                      "paste_all_tokens");
        if (!paste_token_pair(reader, location, &left, right))
            break;
    } while (right->flags & TF_PASTE_LEFT);
    if (context->kind == CONTEXT_TRACKED) {
        token_context *pasted = push_inline_tracked_context(reader, macro, 1);
        pasted->inline_tokens[0] = left;
        pasted->inline_locations[0] = location;
    } else {
        push_direct_context(reader, nullptr, left, 1);
    }
}

static const lexed_token *next_expanded_token(cpp_session *reader, location_t *location)
{
    bool saved_about_to_expand = reader->about_to_expand;
    const lexed_token *result;
    location_t virtual_location = 0;
    bool from_context;
    for (;;) {
        token_context *context = reader->context;
        virtual_location = 0;
        from_context = context->previous != nullptr;
        const lexed_token *token;
        if (!from_context) {
            token = _cpp_lex_token(reader);
            virtual_location = token->location;
        } else if (context->first.pointer != context->last.pointer) {
            reader->context_tokens_read++;
            if (context->kind == CONTEXT_DIRECT) {
                token = context->first.token++;
            } else if (context->kind == CONTEXT_INDIRECT || context->kind == CONTEXT_TRACKED) {
                token = *context->first.pointer++;
                if (context->kind == CONTEXT_TRACKED &&
                    context->macro.tracking->virtual_locations != nullptr)
                    virtual_location = *context->macro.tracking->current++;
            } else {
                ORV_ASSERT_IN(false, "reached_end_of_context");
            }
            // Past the bound of the result, the rest of the outermost
            // expansion is dropped as it is read.
            if (reader->expansion_output > reader->settings.max_expansion_tokens &&
                reader->argument_reads == 0)
                continue;
        } else {
            if (context_macro(context) != nullptr)
                pxp_expanded_macro_count++;
            _cpp_pop_context(reader);
            if (reader->state.in_directive || reader->state.in_deferred_pragma)
                continue;
            result = &reader->avoid_paste;
            break;
        }
        if (virtual_location == 0)
            virtual_location = token->location;

        if (reader->context->previous != nullptr && (token->flags & TF_PASTE_LEFT)) {
            paste_all_tokens(reader, token);
            if (reader->state.in_directive)
                continue;
            result = padding_token(reader, token);
            break;
        }
        if (reader->state.in_directive && token->kind == TOKEN_COMMENT)
            continue;
        result = token;
        if (token->kind != TOKEN_NAME || (token->flags & TF_NO_EXPAND) ||
            !ident_is_macro(token->value.name.node))
            break;
        ident_node *node = token->value.name.node;
        if (node->flags & IDENT_DISABLED) {
            lexed_token *copy = new_temporary_token(reader);
            *copy = *token;
            copy->flags |= TF_NO_EXPAND;
            result = copy;
            break;
        }
        if (!reader->about_to_expand && context_macro(reader->context) == nullptr)
            reader->invocation_location = virtual_location;
        if (reader->state.prevent_expansion)
            break;
        if (node->flags & IDENT_CONDITIONAL_MACRO) {
            if (reader->hooks.macro_to_expand == nullptr)
                break;
            const lexed_token *peek = cpp_look_ahead(reader, 0);
            bool white = peek->kind == TOKEN_PADDING || (peek->flags & TF_SPACE_BEFORE);
            ident_node *chosen = reader->hooks.macro_to_expand(reader, token);
            if (chosen == nullptr) {
                if (white) {
                    peek = cpp_look_ahead(reader, 0);
                    if (peek->kind != TOKEN_PADDING && !(peek->flags & TF_SPACE_BEFORE))
                        push_direct_context(reader, nullptr, padding_token(reader, peek), 1);
                }
                break;
            }
            node = chosen;
        }
        int expanded = begin_macro_expansion(reader, node, token, virtual_location);
        if (expanded == 0)
            break;
        if (reader->state.in_directive || expanded == 2)
            continue;
        result = padding_token(reader, token);
        break;
    }
    if (from_context && result->kind != TOKEN_PADDING)
        count_handed_on(reader);
    if (location != nullptr) {
        *location = virtual_location != 0 ? virtual_location : result->location;
        if (!reader->settings.track_macro_expansion && context_macro(reader->context) != nullptr)
            *location = reader->invocation_location;
        if (reader->settings.traditional && reader->state.in_directive)
            *location = reader->directive_line;
    }
    reader->about_to_expand = saved_about_to_expand;
    return result;
}

const lexed_token *cpp_next_token(cpp_session *reader)
{
    return next_expanded_token(reader, nullptr);
}

const lexed_token *cpp_next_token_with_location(cpp_session *reader, location_t *location)
{
    return next_expanded_token(reader, location);
}

void cpp_scan_without_output(cpp_session *reader)
{
    reader->buffer->flags |= BUFFER_RETURN_AT_END;
    reader->state.discarding_output++;
    reader->state.prevent_expansion++;
    if (reader->settings.traditional)
        while (trad_read_logical_line(reader))
            ;
    else
        while (cpp_next_token(reader)->kind != TOKEN_EOF)
            ;
    reader->state.discarding_output--;
    reader->state.prevent_expansion--;
}

}  // namespace orv
