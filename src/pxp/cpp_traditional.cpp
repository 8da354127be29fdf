// Traditional mode.

#include "pxp/cpp_traditional.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_builtin_text.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_poison.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// A block of a definition with parameters: its text, then the parameter
// (from 1) that follows it, 0 in the last block.
struct text_block {
    uint32_t text_length;
    uint16_t arg_index;
    unsigned char text[2];
};
constexpr size_t BLOCK_HEADER = offsetof(text_block, text);

static size_t block_size(size_t text_length)
{
    return (BLOCK_HEADER + text_length + 3) & ~size_t(3);
}

// A text context keeps its cursor and end in the token pointers.
static const unsigned char *&context_cursor(token_context *context)
{
    return reinterpret_cast<const unsigned char *&>(context->first.token);
}
static const unsigned char *&context_limit(token_context *context)
{
    return reinterpret_cast<const unsigned char *&>(context->last.token);
}

// Room for N more bytes of output, two for closing a comment and a NUL.
// In the sanitizer build the bytes past all the room asked for since the
// buffer last grew are poisoned, so a writer that asked for too little is
// reported where it writes.
static void make_output_room(cpp_session *reader, size_t n)
{
    // A size past half the address space is an end before the cursor.
    ORV_ASSERT_IN(n <= SIZE_MAX / 4, "make_output_room");
    if (n + 3 <= size_t(reader->out.limit - reader->out.cur)) {
        unpoison_bytes(reader->out.cur, n + 3);
        return;
    }
    size_t used = size_t(reader->out.cur - reader->out.base);
    size_t size = (used + n + 3) * 3 / 2;
    unpoison_bytes(reader->out.base, size_t(reader->out.limit - reader->out.base));
    reader->out.base = static_cast<unsigned char *>(realloc_or_exit(reader->out.base, size));
    reader->out.limit = reader->out.base + size;
    reader->out.cur = reader->out.base + used;
    poison_bytes(reader->out.cur + n + 3, size - used - n - 3);
}

// The end of the current line's text: the output never needs more room
// than that for the line itself.
static const unsigned char *line_end(const cpp_session *reader)
{
    const source_buffer *buffer = reader->buffer;
    if (reader->overlaid_buffer == nullptr && buffer->next_line > buffer->cursor &&
        buffer->next_line <= buffer->limit)
        return buffer->next_line;
    return buffer->limit;
}

static void begin_next_line(cpp_session *reader)
{
    linemap_begin_next_line(reader->line_table, 0);
}

enum lex_state {
    LS_NONE,
    LS_FUN_OPEN,
    LS_FUN_CLOSE,
    LS_DEFINED,
    LS_DEFINED_CLOSE,
    LS_HASH,
    LS_PREDICATE,
    LS_ANSWER,
};

// A function-like macro whose arguments are being collected.
struct trad_invocation {
    pool_buffer *buffer;
    size_t *args;  // args[i]: where argument i ends in the output; args[0]: where the first starts
    ident_node *node;
    size_t offset;  // of the macro name in the output
    location_t line;
    unsigned param_count;
    unsigned arg_count;
};

static bool is_function_like(const ident_node *node)
{
    if (node->kind == IDENT_BUILTIN_MACRO)
        return node->value.builtin >= BUILTIN_HAS_ATTRIBUTE &&
               node->value.builtin <= BUILTIN_HAS_INCLUDE_NEXT;
    return node->value.macro->function_like;
}

// Copies the identifier at CUR to the output and looks it up; the current
// context's cursor moves past it.
static ident_node *lex_identifier(cpp_session *reader, const unsigned char *cur)
{
    const unsigned char *start = cur;
    unsigned char *out = reader->out.cur;
    while (char_is_ident_char(*cur))
        *out++ = *cur++;
    reader->out.cur = out;
    context_cursor(reader->context) = cur;
    return cpp_find_identifier(reader, reinterpret_cast<const char *>(start), size_t(cur - start));
}

// A comment in a text context ends at "*/" or, unterminated, at the
// new-line that ends the text; a new-line before that is part of a comment
// kept from a definition's several lines. The buffer's cursor is left after
// the comment.
static bool skip_text_comment(cpp_session *reader)
{
    const unsigned char *cur = reader->buffer->cursor + 1;
    const unsigned char *limit = context_limit(reader->context);
    if (*cur == '/')
        cur++;
    for (;;) {
        if (*cur++ == '/' && cur[-2] == '*') {
            reader->buffer->cursor = cur;
            return false;
        }
        if (cur[-1] == '\n' && cur - 1 >= limit) {
            reader->buffer->cursor = cur - 1;
            return true;
        }
    }
}

// The output holds the comment's '/'; CUR is at its '*'.
static const unsigned char *copy_comment(cpp_session *reader, const unsigned char *cur,
                                         bool in_define)
{
    location_t start_line = reader->line_table->top_line_location;
    source_buffer *buffer = reader->buffer;
    buffer->cursor = cur;
    bool unterminated = reader->context->previous != nullptr ? skip_text_comment(reader)
                                                             : skip_comment_block(reader);
    if (unterminated)
        cpp_report_with_line(reader, CPP_DL_ERROR, start_line, 0, "unterminated comment");
    bool copy = false;
    if (reader->state.in_directive) {
        if (!in_define)
            reader->out.cur[-1] = ' ';
        else if (reader->settings.drop_comments_in_macros)
            reader->out.cur--;
        else
            copy = true;
    } else if (reader->settings.drop_comments) {
        reader->out.cur--;
    } else {
        copy = true;
    }
    if (copy) {
        size_t length = size_t(buffer->cursor - cur);
        make_output_room(reader, length);
        memcpy(reader->out.cur, cur, length);
        reader->out.cur += length;
        if (unterminated) {
            *reader->out.cur++ = '*';
            *reader->out.cur++ = '/';
        }
    }
    return buffer->cursor;
}

// Copies white space (and, with COMMENTS, comments) at CUR to the output;
// returns the first other character's position.
static const unsigned char *skip_white(cpp_session *reader, const unsigned char *cur, bool comments)
{
    unsigned char *out = reader->out.cur;
    for (;;) {
        unsigned char c = *cur++;
        *out++ = c;
        if (char_is_nvspace(c))
            continue;
        if (c == '/' && *cur == '*' && comments) {
            reader->out.cur = out;
            cur = copy_comment(reader, cur, false);
            // A comment of the file may end on a later line, whose rest
            // needs its own room.
            if (reader->context->previous == nullptr)
                make_output_room(reader, size_t(line_end(reader) - cur));
            out = reader->out.cur;
            continue;
        }
        out--;
        break;
    }
    reader->out.cur = out;
    return cur - 1;
}

void push_macro_text_context(cpp_session *reader, ident_node *node, const unsigned char *text,
                             size_t length)
{
    push_direct_context(reader, node, nullptr, 0);
    context_cursor(reader->context) = text;
    context_limit(reader->context) = text + length;
    node->flags |= IDENT_DISABLED;
}

// Whether LENGTH more bytes of NODE's replacement fit the line's bound (the
// replacement text one logical line's expansions may push in all: a macro
// calling itself with a longer argument would otherwise work and produce
// text exponential in the depth it may nest to). Past it, the error is
// reported once, the line expands nothing more and every macro context is
// left: reading goes on after the outermost call.
static bool expansion_fits(cpp_session *reader, ident_node *node, size_t length)
{
    const size_t limit = reader->settings.max_line_expansion;
    if (reader->expanded_bytes <= limit && length <= limit - reader->expanded_bytes) {
        reader->expanded_bytes += length;
        return true;
    }
    if (reader->expanded_bytes <= limit)
        cpp_report(reader, CPP_DL_ERROR, "expansion of macro \"%s\" is too large", node->text);
    reader->expanded_bytes = limit + 1;
    while (reader->context->previous != nullptr)
        _cpp_pop_context(reader);
    return false;
}

// Pushes the replacement of object-like macro NODE.
static void push_replacement_text(cpp_session *reader, ident_node *node)
{
    if (node->kind == IDENT_BUILTIN_MACRO) {
        const unsigned char *text = _cpp_builtin_macro_text(reader, node, 0);
        size_t length = strlen(reinterpret_cast<const char *>(text));
        unsigned char *copy = unaligned_pool_alloc(reader, length + 1);
        memcpy(copy, text, length);
        copy[length] = '\n';
        push_macro_text_context(reader, node, copy, length);
        return;
    }
    macro_record *macro = node->value.macro;
    macro->used = 1;
    if (expansion_fits(reader, node, macro->count))
        push_macro_text_context(reader, node, macro->replacement.text, macro->count);
}

bool trad_check_recursion(cpp_session *reader, ident_node *node)
{
    bool recursing = (node->flags & IDENT_DISABLED) != 0;
    if (is_function_like(node) && (recursing || reader->runaway_expansion != nullptr)) {
        // Arguments may legitimately use the macro again; only deep nesting
        // of its own contexts is taken for recursion. Once a recursion has
        // been found, no macro still being expanded is expanded again until
        // the outermost expansion ends: a replacement calling its own macro
        // twice would otherwise nest every call as deep, which takes time
        // exponential in that depth.
        unsigned depth = 0;
        const token_context *context = reader->context;
        for (; context != nullptr; context = context->previous)
            if (++depth > 20 || reader->runaway_expansion != nullptr)
                if (context->macro.node == node)
                    break;
        recursing = context != nullptr;
        if (recursing && reader->runaway_expansion == nullptr) {
            const token_context *outermost = reader->context;
            while (outermost->previous != nullptr && outermost->previous->previous != nullptr)
                outermost = outermost->previous;
            reader->runaway_expansion = outermost;
        }
    }
    // Built-in argument scans are made by expansions and hide the contexts
    // outside them: a call nested in as many scans as a macro may nest in
    // itself is taken for recursion. Until the outermost scan ends, so is
    // then a call of any macro still being expanded: a replacement calling
    // its own macro twice in a built-in's argument would otherwise nest
    // every call as deep, which takes time exponential in that depth.
    if (is_function_like(node) && reader->builtin_argument_scans != 0 &&
        (reader->builtin_argument_scans > 20 ||
         (reader->builtin_scan_runaway && (node->flags & IDENT_DISABLED)))) {
        recursing = true;
        reader->builtin_scan_runaway = true;
    }
    if (recursing)
        cpp_report(reader, CPP_DL_ERROR, "detected recursion whilst expanding macro \"%s\"",
                   node->text);
    return recursing;
}

static void start_invocation(cpp_session *reader, ident_node *node, const unsigned char *start,
                             trad_invocation *call)
{
    unsigned params = node->kind == IDENT_BUILTIN_MACRO ? 1 : node->value.macro->param_count;
    release_pool_buffers(reader, call->buffer);
    call->buffer = get_pool_buffer(reader, (params + 1) * sizeof(size_t));
    call->args = reinterpret_cast<size_t *>(call->buffer->base);
    call->node = node;
    call->offset = size_t(start - reader->out.base);
    call->param_count = params;
    call->arg_count = 0;
}

static void save_argument(trad_invocation *call, size_t offset)
{
    if (call->arg_count++ < call->param_count)
        call->args[call->arg_count] = offset;
}

// Pushes the replacement of CALL's macro with its arguments in place.
static void substitute_and_push(cpp_session *reader, trad_invocation *call)
{
    macro_record *macro = call->node->value.macro;
    if (macro->param_count == 0) {
        push_replacement_text(reader, call->node);
        return;
    }
    const size_t *args = call->args;
    size_t estimate = 0;
    for (const unsigned char *at = macro->replacement.text;;) {
        const text_block *block = reinterpret_cast<const text_block *>(at);
        estimate += block->text_length;
        if (block->arg_index == 0)
            break;
        estimate += 2 * (args[block->arg_index] - args[block->arg_index - 1] - 1);
        at += block_size(block->text_length);
    }
    if (!expansion_fits(reader, call->node, estimate))
        return;
    pool_buffer *buffer = get_pool_buffer(reader, estimate + 1);
    unsigned char *p = buffer->base;
    bool in_quote = false;
    for (const unsigned char *at = macro->replacement.text;;) {
        const text_block *block = reinterpret_cast<const text_block *>(at);
        // The text runs past the declared array, to the block's own length.
        const unsigned char *text = block->text;
        for (uint32_t i = 0; i < block->text_length; i++) {
            if (text[i] == '"')
                in_quote = !in_quote;
            *p++ = text[i];
        }
        if (block->arg_index == 0)
            break;
        const unsigned char *base = reader->out.base + args[block->arg_index - 1];
        size_t length = args[block->arg_index] - args[block->arg_index - 1] - 1;
        bool argument_quote = false;
        for (const unsigned char *in = base; in < base + length; in++) {
            if (in_quote && *in == '"') {
                if (in > base && in[-1] != '\\')
                    argument_quote = !argument_quote;
                *p++ = '\\';
            } else if (in_quote && argument_quote && *in == '\\') {
                *p++ = '\\';
            }
            *p++ = *in;
        }
        at += block_size(block->text_length);
    }
    *p = '\n';
    push_macro_text_context(reader, call->node, buffer->base, size_t(p - buffer->base));
    reader->context->buffer = buffer;
}

// Expands built-in function-like macro CALL's node: its argument is
// scanned as a line of its own and the answer pushed as text.
static void expand_builtin_call(cpp_session *reader, trad_invocation *call,
                                const unsigned char *cur)
{
    token_context *context = reader->context;
    source_buffer *buffer = reader->buffer;
    size_t length = call->args[1] - call->args[0];
    unsigned char *line = unaligned_pool_alloc(reader, length + 2);
    line[0] = '(';
    memcpy(line + 1, reader->out.base + call->offset, length);
    line[length + 1] = '\n';
    reader->out.cur = reader->out.base + call->offset;

    const unsigned char *saved_limit = context_limit(context);
    const unsigned char *saved_cursor = buffer->cursor, *saved_end = buffer->limit;
    const unsigned char *saved_line_base = buffer->line_base;
    uint8_t saved_flags = buffer->flags;
    source_buffer *saved_overlaid = reader->overlaid_buffer;
    uint8_t saved_in_directive = reader->state.in_directive;
    token_context *saved_previous = context->previous;
    buffer->cursor = buffer->line_base = line;
    buffer->limit = line + length + 1;
    buffer->flags &= ~BUFFER_NEEDS_NEW_LINE;
    reader->overlaid_buffer = buffer;
    reader->state.in_directive = 1;
    context->previous = nullptr;

    reader->builtin_argument_scans++;
    trad_scan_logical_line(reader, nullptr, true);
    if (--reader->builtin_argument_scans == 0)
        reader->builtin_scan_runaway = false;

    make_output_room(reader, 1);
    *reader->out.cur = '\n';
    buffer->cursor = buffer->line_base = reader->out.base + call->offset;
    buffer->limit = reader->out.cur;
    context_cursor(context) = buffer->cursor;
    context_limit(context) = buffer->limit;
    reader->state.prevent_expansion++;
    // Still in a directive, so that reading the operand stops at the end of
    // the argument text rather than going on into the lines after the call.
    const unsigned char *text = _cpp_builtin_macro_text(reader, call->node, 0);
    reader->state.prevent_expansion--;
    // A token the operand reader looked at and gave back (the end of the
    // argument text) is not read again once the buffer is restored.
    while (reader->lookaheads != 0)
        _cpp_lex_token(reader);
    reader->state.in_directive = saved_in_directive;

    context->previous = saved_previous;
    buffer->cursor = saved_cursor;
    buffer->limit = saved_end;
    buffer->line_base = saved_line_base;
    buffer->flags = saved_flags;
    reader->overlaid_buffer = saved_overlaid;
    reader->out.cur = reader->out.base + call->offset;
    context_cursor(context) = cur;
    context_limit(context) = saved_limit;
    size_t text_length = strlen(reinterpret_cast<const char *>(text));
    unsigned char *copy = unaligned_pool_alloc(reader, text_length + 1);
    memcpy(copy, text, text_length);
    copy[text_length] = '\n';
    push_macro_text_context(reader, call->node, copy, text_length);
}

// Stores the output so far as the next block of MACRO, followed by
// parameter ARG_INDEX (0: the last block, or the whole text of a macro
// without parameters).
static void save_replacement_text(cpp_session *reader, macro_record *macro, unsigned arg_index)
{
    size_t length = size_t(reader->out.cur - reader->out.base);
    if (macro->param_count == 0) {
        unsigned char *text = unaligned_pool_alloc(reader, length + 1);
        memcpy(text, reader->out.base, length);
        text[length] = '\n';
        macro->replacement.text = text;
        macro->count = uint32_t(length);
        return;
    }
    size_t size = block_size(length);
    unsigned char *blocks = pool_reserve(reader, &reader->aligned_pool, macro->count + size);
    text_block *block = reinterpret_cast<text_block *>(blocks + macro->count);
    block->text_length = uint32_t(length);
    block->arg_index = uint16_t(arg_index);
    memcpy(block->text, reader->out.base, length);
    reader->out.cur = reader->out.base;
    macro->count += uint32_t(size);
    macro->replacement.text = arg_index == 0 ? commit_aligned_pool(reader, macro->count) : blocks;
}

// One logical line being scanned into the output: the caller's arguments,
// what the scan has seen, and the cursor (CUR) and output position (OUT)
// in the current context, which the steps below move.
struct trad_scan {
    cpp_session *reader;
    macro_record *macro;
    bool builtin_args;
    trad_invocation call;
    unsigned paren_depth;
    unsigned char quote;
    bool result;
    int state;
    bool header_ok;
    source_buffer *buffer;
    const unsigned char *start_of_line;
    token_context *context;
    const unsigned char *cur;
    unsigned char *out;
};

// What the scan does after a character's step.
enum trad_action {
    TRAD_NEXT,         // the next character, the state kept
    TRAD_AFTER_TOKEN,  // the next character, after the state ends a token
    TRAD_NEW_CONTEXT,  // reading goes on in a context pushed or popped
    TRAD_DONE,         // the line is finished
};

// Starts reading the current context.
static void trad_enter_context(trad_scan *scan)
{
    scan->context = scan->reader->context;
    scan->cur = context_cursor(scan->context);
    make_output_room(scan->reader, size_t(context_limit(scan->context) - scan->cur));
    scan->out = scan->reader->out.cur;
}

// The new-line that ends a context or the line; a macro's arguments may go
// on on the next line.
static trad_action trad_new_line(trad_scan *scan)
{
    cpp_session *reader = scan->reader;
    reader->out.cur = scan->out - 1;
    if (scan->context->previous != nullptr) {
        _cpp_pop_context(reader);
        return TRAD_NEW_CONTEXT;
    }
    scan->buffer->cursor = scan->cur;
    if (scan->builtin_args)
        return TRAD_DONE;
    scan->buffer->flags |= BUFFER_NEEDS_NEW_LINE;
    begin_next_line(reader);
    if ((scan->state == LS_FUN_OPEN || scan->state == LS_FUN_CLOSE) &&
        !reader->state.in_directive && fetch_next_line(reader)) {
        // A new-line between a macro's arguments is a space.
        if (scan->state == LS_FUN_CLOSE)
            scan->out[-1] = ' ';
        scan->buffer = reader->buffer;
        scan->cur = scan->buffer->cursor;
        context_limit(scan->context) = line_end(reader);
        reader->out.cur = scan->out;
        make_output_room(reader, size_t(context_limit(scan->context) - scan->cur));
        scan->out = reader->out.cur;
        return TRAD_NEXT;
    }
    return TRAD_DONE;
}

// A '/' that may start a comment.
static trad_action trad_slash(trad_scan *scan)
{
    cpp_session *reader = scan->reader;
    if (scan->quote != 0 || *scan->cur != '*')
        return TRAD_AFTER_TOKEN;
    reader->out.cur = scan->out;
    scan->cur = copy_comment(reader, scan->cur, scan->macro != nullptr);
    if (scan->context->previous == nullptr) {
        // The comment may have ended on a later line, whose rest needs its
        // own room.
        context_limit(scan->context) = line_end(reader);
        make_output_room(reader, size_t(context_limit(scan->context) - scan->cur));
    }
    scan->out = reader->out.cur;
    return TRAD_NEXT;
}

static void trad_open_paren(trad_scan *scan)
{
    if (scan->quote != 0)
        return;
    scan->paren_depth++;
    if (scan->state == LS_FUN_OPEN) {
        if (trad_check_recursion(scan->reader, scan->call.node)) {
            scan->state = LS_NONE;
        } else {
            scan->state = LS_FUN_CLOSE;
            scan->paren_depth = 1;
            scan->out = scan->reader->out.base + scan->call.offset;
            scan->call.args[0] = scan->call.offset;
        }
    } else if (scan->state == LS_PREDICATE) {
        scan->state = LS_ANSWER;
    } else if (scan->state == LS_DEFINED) {
        scan->state = LS_DEFINED_CLOSE;
    }
}

// The ')' that ends a macro call's arguments: the call is expanded when its
// argument count is right.
static trad_action trad_end_call(trad_scan *scan)
{
    cpp_session *reader = scan->reader;
    trad_invocation *call = &scan->call;
    size_t end = size_t(scan->out - reader->out.base);
    scan->state = LS_NONE;
    if (call->node->kind == IDENT_BUILTIN_MACRO) {
        macro_record counted = {};
        counted.param_count = uint16_t(call->param_count);
        if (!check_macro_argument_count(reader, &counted, call->node, call->arg_count + 1))
            return TRAD_AFTER_TOKEN;
        save_argument(call, end);
        expand_builtin_call(reader, call, scan->cur);
        return TRAD_NEW_CONTEXT;
    }
    macro_record *m = call->node->value.macro;
    m->used = 1;
    save_argument(call, end);
    if (call->arg_count == 1 && m->param_count == 0 &&
        scan->out == reader->out.base + call->offset + 1)
        call->arg_count = 0;
    if (!check_macro_argument_count(reader, m, call->node, call->arg_count))
        return TRAD_AFTER_TOKEN;
    reader->out.cur = reader->out.base + call->offset;
    context_cursor(scan->context) = scan->cur;
    substitute_and_push(reader, call);
    return TRAD_NEW_CONTEXT;
}

static trad_action trad_close_paren(trad_scan *scan)
{
    if (scan->quote != 0)
        return TRAD_AFTER_TOKEN;
    scan->paren_depth--;
    if (scan->state == LS_FUN_CLOSE && scan->paren_depth == 0)
        return trad_end_call(scan);
    if (scan->state == LS_ANSWER || scan->state == LS_DEFINED_CLOSE)
        scan->state = LS_NONE;
    return TRAD_AFTER_TOKEN;
}

// Whether the '#' at the start of a line starts a directive: always but in
// assembler, where only a directive's name does.
static bool trad_starts_directive(cpp_session *reader, const unsigned char *cur)
{
    bool assembler = reader->settings.language == CPP_LANG_ASM;
    bool directive = false;
    if (char_is_digit(*cur) && !assembler) {
        directive = true;
    } else if (char_is_ident_start(*cur)) {
        const unsigned char *end = cur;
        while (char_is_ident_char(*end))
            end++;
        directive =
            cpp_find_identifier(reader, reinterpret_cast<const char *>(cur), size_t(end - cur))
                ->is_directive;
    }
    return directive || !assembler;
}

// A '#': a directive or a null directive at the start of a line, or the
// start of an assertion in an expression.
static trad_action trad_hash(trad_scan *scan)
{
    cpp_session *reader = scan->reader;
    if (scan->cur - 1 == scan->start_of_line && scan->context->previous == nullptr &&
        !reader->state.in_directive) {
        reader->out.cur = scan->out;
        scan->cur = skip_white(reader, scan->cur, true);
        // The line may have changed under a comment.
        context_limit(scan->context) = line_end(reader);
        scan->out = reader->out.cur;
        if (*scan->cur == '\n') {
            scan->buffer->flags |= BUFFER_NEEDS_NEW_LINE;
            begin_next_line(reader);
            scan->result = false;
            return TRAD_DONE;
        }
        if (trad_starts_directive(reader, scan->cur)) {
            scan->buffer->cursor = scan->cur;
            dispatch_directive(reader, false);
            scan->result = false;
            return TRAD_DONE;
        }
    }
    if (reader->state.in_expression) {
        scan->state = LS_HASH;
        return TRAD_NEXT;
    }
    return TRAD_AFTER_TOKEN;
}

// The identifier ending at the cursor's character, which starts one: a
// macro to expand, a parameter of the definition being built, or a name
// that moves the state on.
static trad_action trad_identifier(trad_scan *scan)
{
    cpp_session *reader = scan->reader;
    unsigned char *name_start = scan->out - 1;
    reader->out.cur = name_start;
    ident_node *node = lex_identifier(reader, scan->cur - 1);
    scan->out = reader->out.cur;
    scan->cur = context_cursor(scan->context);
    if (ident_is_macro(node) && (scan->state == LS_NONE || scan->state == LS_FUN_OPEN) &&
        reader->state.prevent_expansion == 0) {
        reader->guard_valid = false;
        if (is_function_like(node)) {
            start_invocation(reader, node, name_start, &scan->call);
            scan->state = LS_FUN_OPEN;
            scan->call.line = reader->line_table->top_line_location;
            return TRAD_NEXT;
        }
        if (!trad_check_recursion(reader, node)) {
            reader->out.cur = name_start;
            push_replacement_text(reader, node);
            scan->state = LS_NONE;
            return TRAD_NEW_CONTEXT;
        }
    } else if (scan->macro != nullptr && node->kind == IDENT_MACRO_ARG) {
        reader->out.cur = name_start;
        save_replacement_text(reader, scan->macro, unsigned(node->value.arg_index));
        scan->out = reader->out.base;
    } else if (scan->state == LS_HASH) {
        scan->state = LS_PREDICATE;
        return TRAD_NEXT;
    } else if (reader->state.in_expression && node == reader->spec_defined) {
        scan->state = LS_DEFINED;
        return TRAD_NEXT;
    }
    return TRAD_AFTER_TOKEN;
}

// The step of character C, just copied to the output.
static trad_action trad_scan_char(trad_scan *scan, unsigned char c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
        return TRAD_NEXT;
    case '\n':
        return trad_new_line(scan);
    case '<':
        if (scan->header_ok)
            scan->quote = '>';
        return TRAD_AFTER_TOKEN;
    case '>':
        if (c == scan->quote)
            scan->quote = 0;
        return TRAD_AFTER_TOKEN;
    case '"':
    case '\'':
        if (c == scan->quote)
            scan->quote = 0;
        else if (scan->quote == 0)
            scan->quote = c;
        return TRAD_AFTER_TOKEN;
    case '\\':
        if (*scan->cur == '\\' || *scan->cur == '"' || *scan->cur == '\'')
            *scan->out++ = *scan->cur++;
        return TRAD_AFTER_TOKEN;
    case '/':
        return trad_slash(scan);
    case '(':
        trad_open_paren(scan);
        return TRAD_AFTER_TOKEN;
    case ',':
        if (scan->quote == 0 && scan->state == LS_FUN_CLOSE && scan->paren_depth == 1)
            save_argument(&scan->call, size_t(scan->out - scan->reader->out.base));
        return TRAD_AFTER_TOKEN;
    case ')':
        return trad_close_paren(scan);
    case '#':
        return trad_hash(scan);
    default:
        if (char_is_ident_start(c) && !scan->reader->state.skipping &&
            (scan->quote == 0 || scan->macro != nullptr))
            return trad_identifier(scan);
        return TRAD_AFTER_TOKEN;
    }
}

// After a character that ends a token: headers may no longer start, the
// include guard is broken outside directives, and the states that wait for
// their next token end.
static void trad_after_token(trad_scan *scan)
{
    scan->header_ok = false;
    if (!scan->reader->state.in_directive)
        scan->reader->guard_valid = false;
    if (scan->state == LS_FUN_OPEN || scan->state == LS_HASH || scan->state == LS_PREDICATE ||
        scan->state == LS_DEFINED)
        scan->state = LS_NONE;
}

bool trad_scan_logical_line(cpp_session *reader, macro_record *macro, bool builtin_args)
{
    trad_scan scan = {};
    scan.reader = reader;
    scan.macro = macro;
    scan.builtin_args = builtin_args;
    scan.result = true;
    scan.state = LS_NONE;
    scan.header_ok = reader->state.angled_headers != 0;
    scan.buffer = reader->buffer;

    context_cursor(reader->context) = scan.buffer->cursor;
    context_limit(reader->context) = line_end(reader);
    if (!builtin_args) {
        reader->out.cur = reader->out.base;
        reader->out.first_line = reader->line_table->top_line_location;
        reader->expanded_bytes = 0;
    }
    scan.start_of_line = scan.buffer->cursor;

    trad_enter_context(&scan);
    for (;;) {
        source_buffer *buffer = scan.buffer;
        if (scan.context->previous == nullptr && !builtin_args && buffer->notes_used != 0 &&
            scan.cur >= buffer->notes[buffer->current_note].position) {
            buffer->cursor = scan.cur;
            _cpp_process_line_notes(reader, false);
        }
        unsigned char c = *scan.cur++;
        *scan.out++ = c;
        trad_action action = trad_scan_char(&scan, c);
        if (action == TRAD_DONE)
            break;
        if (action == TRAD_NEW_CONTEXT)
            trad_enter_context(&scan);
        else if (action == TRAD_AFTER_TOKEN)
            trad_after_token(&scan);
    }

    release_pool_buffers(reader, scan.call.buffer);
    if (scan.state == LS_FUN_CLOSE)
        cpp_report_with_line(reader, CPP_DL_ERROR, scan.call.line, 0,
                             "unterminated argument list invoking macro \"%s\"",
                             scan.call.node->text);
    return scan.result;
}

bool trad_read_logical_line(cpp_session *reader)
{
    do {
        if ((reader->buffer->flags & BUFFER_NEEDS_NEW_LINE) && !fetch_next_line(reader))
            return false;
    } while (!trad_scan_logical_line(reader, nullptr, false) || reader->state.skipping);
    return reader->buffer != nullptr;
}

// Reads the parameter list after "(" into saved parameters; *COUNT gets
// how many were saved.
static bool scan_parameters(cpp_session *reader, unsigned *count)
{
    const unsigned char *cur = context_cursor(reader->context) + 1;
    bool ok;
    for (;;) {
        cur = skip_white(reader, cur, true);
        bool start =
            char_is_ident_start(*cur) || (*cur == '$' && reader->settings.dollars_in_identifiers);
        if (start) {
            const unsigned char *end = cur + 1;
            while (char_is_ident_char(*end) ||
                   (*end == '$' && reader->settings.dollars_in_identifiers))
                end++;
            ident_node *node =
                cpp_find_identifier(reader, reinterpret_cast<const char *>(cur), size_t(end - cur));
            ok = false;
            if (!save_macro_parameter(reader, *count, node, node))
                break;
            ++*count;
            cur = skip_white(reader, end, true);
            if (*cur == ',') {
                cur++;
                continue;
            }
            ok = *cur == ')';
            break;
        }
        ok = *cur == ')' && *count == 0;
        break;
    }
    if (!ok)
        cpp_report(reader, CPP_DL_ERROR, "syntax error in macro parameter list");
    context_cursor(reader->context) = cur + (*cur == ')');
    return ok;
}

macro_record *trad_build_definition(cpp_session *reader)
{
    token_context *context = reader->context;
    source_buffer *buffer = reader->buffer;
    reader->out.cur = reader->out.base;
    context_cursor(context) = buffer->cursor;
    context_limit(context) = buffer->limit;
    make_output_room(reader, size_t(buffer->limit - buffer->cursor));

    unsigned param_count = 0;
    bool function_like = *buffer->cursor == '(';
    ident_node **params = nullptr;
    if (function_like) {
        bool ok = scan_parameters(reader, &param_count);
        if (!ok) {
            buffer->cursor = context_cursor(context);
            reader->state.prevent_expansion++;
            trad_scan_logical_line(reader, nullptr, false);
            reader->state.prevent_expansion--;
            restore_macro_parameters(reader, param_count);
            return nullptr;
        }
        params = reinterpret_cast<ident_node **>(
            commit_aligned_pool(reader, param_count * sizeof(ident_node *)));
    }
    macro_record *macro = new_macro_record(reader, MACRO_TRADITIONAL,
                                           aligned_pool_alloc(reader, sizeof(macro_record)));
    macro->params.params = params;
    macro->param_count = uint16_t(param_count);
    macro->function_like = function_like;

    reader->out.cur = reader->out.base;
    buffer->cursor =
        skip_white(reader, context_cursor(context), !reader->settings.drop_comments_in_macros);
    reader->out.cur = reader->out.base;
    reader->state.prevent_expansion++;
    trad_scan_logical_line(reader, macro, false);
    reader->state.prevent_expansion--;
    restore_macro_parameters(reader, param_count);

    unsigned char *limit = reader->out.cur;
    while (limit > reader->out.base && char_is_whitespace(limit[-1]))
        limit--;
    reader->out.cur = limit;
    save_replacement_text(reader, macro, 0);
    return macro;
}

// Copies LENGTH bytes with each run of white space outside quotes made one
// space; *QUOTE carries the quote state across calls.
static size_t canonical_text(unsigned char *dest, const unsigned char *src, size_t length,
                             unsigned char *quote)
{
    unsigned char *start = dest;
    while (length > 0) {
        if (char_is_whitespace(*src) || *src == 0) {
            if (*quote == 0) {
                do {
                    src++;
                    length--;
                } while (length > 0 && (char_is_whitespace(*src) || *src == 0));
                *dest++ = ' ';
                continue;
            }
        } else if (*src == '\'' || *src == '"') {
            if (*quote == 0)
                *quote = *src;
            else if (*quote == *src)
                *quote = 0;
        }
        *dest++ = *src++;
        length--;
    }
    return size_t(dest - start);
}

bool trad_definitions_differ(const macro_record *a, const macro_record *b)
{
    unsigned char *p1 =
        static_cast<unsigned char *>(malloc_or_exit(size_t(a->count) + b->count + 1));
    unsigned char *p2 = p1 + a->count;
    unsigned char quote1 = 0, quote2 = 0;
    bool differ = true;
    if (a->param_count > 0) {
        const unsigned char *at1 = a->replacement.text, *at2 = b->replacement.text;
        for (;;) {
            const text_block *b1 = reinterpret_cast<const text_block *>(at1);
            const text_block *b2 = reinterpret_cast<const text_block *>(at2);
            if (b1->arg_index != b2->arg_index)
                break;
            size_t n1 = canonical_text(p1, b1->text, b1->text_length, &quote1);
            size_t n2 = canonical_text(p2, b2->text, b2->text_length, &quote2);
            if (n1 != n2 || memcmp(p1, p2, n1) != 0)
                break;
            if (b1->arg_index == 0) {
                differ = false;
                break;
            }
            at1 += block_size(b1->text_length);
            at2 += block_size(b2->text_length);
        }
    } else {
        size_t n1 = canonical_text(p1, a->replacement.text, a->count, &quote1);
        size_t n2 = canonical_text(p2, b->replacement.text, b->count, &quote2);
        differ = n1 != n2 || memcmp(p1, p2, n1) != 0;
    }
    free(p1);
    return differ;
}

size_t trad_replacement_length(const macro_record *macro)
{
    if (macro->param_count == 0)
        return macro->count;
    size_t length = 0;
    for (const unsigned char *at = macro->replacement.text;;) {
        const text_block *block = reinterpret_cast<const text_block *>(at);
        length += block->text_length;
        if (block->arg_index == 0)
            return length;
        length += macro->params.params[block->arg_index - 1]->length;
        at += block_size(block->text_length);
    }
}

unsigned char *trad_copy_replacement(const macro_record *macro, unsigned char *destination)
{
    if (macro->param_count == 0) {
        memcpy(destination, macro->replacement.text, macro->count);
        return destination + macro->count;
    }
    for (const unsigned char *at = macro->replacement.text;;) {
        const text_block *block = reinterpret_cast<const text_block *>(at);
        memcpy(destination, block->text, block->text_length);
        destination += block->text_length;
        if (block->arg_index == 0)
            return destination;
        const ident_node *param = macro->params.params[block->arg_index - 1];
        memcpy(destination, param->text, param->length);
        destination += param->length;
        at += block_size(block->text_length);
    }
}

void overlay_current_buffer(cpp_session *reader, const unsigned char *text, size_t length)
{
    source_buffer *buffer = reader->buffer;
    reader->overlaid_buffer = buffer;
    reader->saved_cur = buffer->cursor;
    reader->saved_rlimit = buffer->limit;
    reader->saved_line_base = buffer->next_line;
    buffer->flags &= ~BUFFER_NEEDS_NEW_LINE;
    buffer->cursor = buffer->line_base = text;
    buffer->limit = text + length;
}

void remove_buffer_overlay(cpp_session *reader)
{
    source_buffer *buffer = reader->overlaid_buffer;
    buffer->cursor = reader->saved_cur;
    buffer->limit = reader->saved_rlimit;
    buffer->line_base = reader->saved_line_base;
    buffer->flags |= BUFFER_NEEDS_NEW_LINE;
    reader->overlaid_buffer = nullptr;
}

}  // namespace orv
