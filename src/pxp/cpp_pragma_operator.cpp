// The #pragma directive and the _Pragma operator: a pragma is looked up in
// the registry and run at once, deferred to the client as a PRAGMA token,
// or, unknown, handed to the client's deferred-pragma hook.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

// Pushes copies of COUNT TOKENS. The copies are temporary tokens, which
// live as long as the current line's tokens: argument pre-expansion and the
// client keep pointers to them after their context is popped. The context
// owns only the array of pointers.
static void push_token_copies(cpp_session *reader, const lexed_token *tokens, unsigned count)
{
    // Room for COUNT pointers is reserved at the buffer's base and committed once filled: for two
    // tokens, 2 * sizeof(lexed_token *) bytes.
    pool_buffer *buffer = get_pool_buffer(reader, count * sizeof(lexed_token *));
    const lexed_token **first = reinterpret_cast<const lexed_token **>(buffer->base);
    for (unsigned i = 0; i < count; i++) {
        lexed_token *copy = new_temporary_token(reader);
        *copy = tokens[i];
        first[i] = copy;
    }
    pool_commit(buffer, count * sizeof(lexed_token *));
    // The new context takes the current context's macro, so the copies read as part of the same
    // expansion.
    push_token_pointer_context(reader, context_macro(reader->context), buffer, first, count);
}

void run_pragma_directive(cpp_session *reader)
{
    // Raised for the whole directive and lowered at the end; every inner change below is paired.
    reader->state.prevent_expansion++;
    location_t location;
    const lexed_token *token = cpp_next_token_with_location(reader, &location);
    // A copy, because token is later reassigned to the name after a namespace while the first
    // token is still needed for the directive result and the line_change hook.
    lexed_token pragma_token = *token;
    const lexed_token *name_space = nullptr;
    unsigned read = 1;
    pragma_record *entry = nullptr;
    if (token->kind == TOKEN_NAME) {
        entry = lookup_pragma(reader->pragmas, token->value.name.node);
        if (entry != nullptr && entry->is_namespace) {
            // The name after a namespace is expanded only when the namespace allows it, by
            // lowering prevent_expansion around that one read.
            bool expand_name = entry->allow_expansion;
            name_space = token;
            if (expand_name)
                reader->state.prevent_expansion--;
            token = cpp_next_token(reader);
            if (expand_name)
                reader->state.prevent_expansion++;
            read = 2;
            // A non-name, or a name unknown in the namespace, leaves entry null and falls through
            // to the client's def_pragma hook.
            entry = token->kind == TOKEN_NAME
                        ? lookup_pragma(entry->value.children, token->value.name.node)
                        : nullptr;
        }
    }
    if (entry != nullptr && entry->is_deferred) {
        reader->directive_result = pragma_token;
        reader->directive_result.location = location;
        reader->directive_result.kind = TOKEN_PRAGMA;
        reader->directive_result.value.pragma = entry->value.number;
        reader->state.in_deferred_pragma = 1;
        reader->state.pragma_allow_expansion = entry->allow_expansion;
        if (!entry->allow_expansion)
            reader->state.prevent_expansion++;
    } else if (entry != nullptr) {
        if (reader->hooks.line_change != nullptr)
            reader->hooks.line_change(reader, &pragma_token, 0);
        if (entry->allow_expansion)
            reader->state.prevent_expansion--;
        entry->value.handler(reader);
        if (entry->allow_expansion)
            reader->state.prevent_expansion++;
    } else if (reader->hooks.def_pragma != nullptr) {
        if (read == 2 && context_macro(reader->context) != nullptr) {
            lexed_token pair[2] = {*name_space, *token};
            pair[0].flags |= TF_NO_EXPAND;
            pair[1].flags |= TF_NO_EXPAND;
            push_token_copies(reader, pair, 2);
        } else {
            _cpp_backup_tokens(reader, read);
        }
        reader->hooks.def_pragma(reader, reader->directive_line);
    }
    reader->state.prevent_expansion--;
}

// The next macro-expanded token that is not padding.
static const lexed_token *next_non_padding(cpp_session *reader)
{
    // Padding tokens are skipped, so the _Pragma operand's parts may be separated by them.
    const lexed_token *token;
    do
        token = cpp_next_token(reader);
    while (token->kind == TOKEN_PADDING);
    return token;
}

const lexed_token *read_pragma_string_operand(cpp_session *reader)
{
    // A directive between the operand's tokens lexes a new line, which
    // must not reuse the string token's slot.
    reader->keep_tokens++;
    // Narrow, wide, UTF-16, UTF-32 and UTF-8 strings are all accepted; without the closing
    // parenthesis the string is dropped.
    const lexed_token *string = nullptr;
    const lexed_token *token = next_non_padding(reader);
    if (token->kind == OP_OPEN_PAREN) {
        token = next_non_padding(reader);
        if (token->kind == TOKEN_STRING || token->kind == TOKEN_WSTRING ||
            token->kind == TOKEN_STRING16 || token->kind == TOKEN_STRING32 ||
            token->kind == TOKEN_UTF8STRING) {
            string = token;
            token = next_non_padding(reader);
            if (token->kind != OP_CLOSE_PAREN)
                string = nullptr;
        }
    }
    // Failing at the end of input backs that end up, so the caller still finds it; any other
    // failing token stays consumed.
    if (string == nullptr && token->kind == TOKEN_EOF)
        _cpp_backup_tokens(reader, 1);
    reader->keep_tokens--;
    return string;
}

char *destringize_pragma_text(const lexed_token *string, bool newline, size_t *length)
{
    // end points at the closing quote; one leading 'L' is skipped, then the opening quote.
    const unsigned char *text = string->value.literal.text;
    const unsigned char *end = text + string->value.literal.length - 1;
    if (*text == 'L')
        text++;
    text++;
    // Undoing escapes only shrinks the text, so the span plus 2 covers the new-line and NUL.
    // Literal "a\"b" (6 bytes) gives 4 span bytes, 6 allocated, output a"b plus the new-line:
    // length 4.
    char *result = static_cast<char *>(malloc_or_exit(size_t(end - text) + 2));
    char *out = result;
    for (; text < end; text++) {
        if (*text == '\\' && (text[1] == '\\' || text[1] == '"'))
            text++;
        *out++ = char(*text);
    }
    if (newline)
        *out++ = '\n';
    *out = 0;
    if (length != nullptr)
        *length = size_t(out - result);
    return result;
}

// The tokens of a deferred pragma, up to its PRAGMA_EOL, in an array that
// the reader holds.
static lexed_token *collect_pragma_tokens(cpp_session *reader, location_t expansion,
                                          unsigned *count)
{
    unsigned capacity = 50, used = 0;
    lexed_token *tokens = static_cast<lexed_token *>(
        hold_block(reader->held, malloc_or_exit(capacity * sizeof(lexed_token))));
    tokens[used++] = reader->directive_result;
    const lexed_token *token;
    do {
        token = cpp_next_token(reader);
        if (token->kind == TOKEN_PADDING)
            continue;
        // Grows by half: 50, 75, 112 slots; held_resize keeps the reader's hold on the moved
        // array.
        if (used == capacity) {
            capacity = capacity * 3 / 2;
            tokens = static_cast<lexed_token *>(
                held_resize(reader->held, tokens, capacity * sizeof(lexed_token)));
        }
        tokens[used] = *token;
        tokens[used].location = expansion;
        tokens[used].flags |= TF_NO_EXPAND;
        used++;
    } while (token->kind != TOKEN_PRAGMA_EOL && token->kind != TOKEN_EOF);
    *count = used;
    return tokens;
}

int cpp_pragma_operator(cpp_session *reader, location_t expansion)
{
    const lexed_token *string = read_pragma_string_operand(reader);
    reader->directive_result.kind = TOKEN_PADDING;
    reader->directive_result.value.source = nullptr;
    if (string == nullptr) {
        // The end of the input, stepped back over, leaves no position to
        // report at: the operator's own location stands in.
        location_t where = cpp_current_position(reader);
        cpp_report_at(reader, CPP_DL_ERROR, where != 0 ? where : expansion,
                      "_Pragma takes a parenthesized string literal");
        // Nothing is pushed after the error.
        return 0;
    }
    size_t length;
    char *text = static_cast<char *>(
        hold_block(reader->held, destringize_pragma_text(string, true, &length)));

    // The pragma is read through a context of its own; whatever expands in
    // it is over when it is.
    token_context *saved_context = reader->context;
    unsigned saved_depth = reader->context_depth;
    lexed_token *saved_token = reader->cur_token;
    token_block *saved_run = reader->cur_run;
    token_context *fresh = static_cast<token_context *>(calloc_or_exit(1, sizeof(token_context)));
    vec_push(reader->pragma_chains, fresh);
    reader->context = fresh;

    // The new buffer borrows the current file, so handlers that read reader->buffer->file, such as
    // once, see the file holding _Pragma; it is cleared before the buffer is left.
    cached_file *file = reader->buffer != nullptr ? reader->buffer->file : nullptr;
    source_buffer *buffer =
        cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(text), length - 1, true);
    buffer->file = file;
    const directive_descriptor *saved_directive = reader->directive;
    start_directive(reader);
    clean_physical_line(reader);
    reader->directive = &directive_table[DIRECTIVE_PRAGMA];
    run_pragma_directive(reader);
    end_directive(reader, true);
    reader->directive = saved_directive;

    unsigned count = 1;
    lexed_token *tokens;
    if (reader->directive_result.kind == TOKEN_PRAGMA) {
        tokens = collect_pragma_tokens(reader, expansion, &count);
    } else {
        tokens = static_cast<lexed_token *>(
            hold_block(reader->held, malloc_or_exit(sizeof(lexed_token))));
        tokens[0] = reader->directive_result;
        if (reader->hooks.line_change != nullptr)
            reader->hooks.line_change(reader, current_token_slot(reader), 0);
    }
    reader->buffer->file = nullptr;
    cpp_leave_buffer(reader);
    drop_held_block(reader->held, text);
    free_token_contexts(reader, fresh);
    vec_pop(reader->pragma_chains);
    free(fresh);
    reader->context = saved_context;
    reader->context_depth = saved_depth;
    reader->cur_token = saved_token;
    reader->cur_run = saved_run;

    // The copies are pushed only after the saved context is back, so they are read where the
    // operator appeared; the array is then dropped, the copies being separate tokens.
    push_token_copies(reader, tokens, count);
    drop_held_block(reader->held, tokens);
    return 1;
}

}  // namespace orv
