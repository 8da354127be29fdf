// The token stream.

#include "pxp/cpp_lex_stream.h"

#include <algorithm>
#include <cstring>

#include "pxp/cpp_directives.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// The run after RUN, made with twice RUN's slots when there is none yet:
// the temporary tokens of one long expansion (its paddings and copies)
// stay until the line ends, and runs that double keep their number small.
static token_block *next_token_run(token_block *run)
{
    if (run->next == nullptr) {
        token_block *next = static_cast<token_block *>(calloc_or_exit(1, sizeof(token_block)));
        init_token_block(next, 2 * unsigned(run->limit - run->base));
        next->previous = run;
        run->next = next;
    }
    return run->next;
}

// Whether nothing holds the tokens lexed so far on the current line: no
// macro context reads from them, no look-ahead waits among them, no caller
// keeps them (arguments being collected, an operand being peeked at) and
// no directive or pragma line is being read. Those tokens have been handed
// out, and a client copies what it keeps of a token before it reads on.
bool line_tokens_released(const cpp_session *reader)
{
    return reader->keep_tokens == 0 && reader->lookaheads == 0 &&
           reader->context->previous == nullptr && !reader->state.in_directive &&
           !reader->state.in_deferred_pragma && !reader->state.parsing_args;
}

lexed_token *current_token_slot(cpp_session *reader)
{
    if (reader->cur_token == reader->cur_run->limit) {
        // A line of millions of tokens (a generated table) reuses the base
        // run and the spellings' pool once its tokens are released rather
        // than holding them all.
        if (line_tokens_released(reader)) {
            reader->cur_run = &reader->base_run;
            recycle_line_pool(reader);
        } else {
            reader->cur_run = next_token_run(reader->cur_run);
        }
        reader->cur_token = reader->cur_run->base;
    }
    return reader->cur_token;
}

const lexed_token *_cpp_lex_token(cpp_session *reader)
{
    const lexed_token *result;
    for (;;) {
        current_token_slot(reader);
        if (reader->cur_token < reader->cur_run->base ||
            reader->cur_token >= reader->cur_run->limit)
            report_failed_assertion("libpxp/lex", __LINE__, "_cpp_lex_token");

        if (reader->lookaheads != 0) {
            reader->lookaheads--;
            result = reader->cur_token++;
        } else {
            result = lex_one_token(reader);
        }

        if (result->flags & TF_LINE_START) {
            if (result->kind == OP_HASH && reader->state.parsing_args != 1) {
                if (dispatch_directive(reader, (result->flags & TF_SPACE_BEFORE) != 0)) {
                    if (reader->directive_result.kind == TOKEN_PADDING)
                        continue;
                    result = &reader->directive_result;
                }
            } else if (reader->state.in_deferred_pragma) {
                result = &reader->directive_result;
            }
            if (reader->hooks.line_change != nullptr && !reader->state.skipping)
                reader->hooks.line_change(reader, result, reader->state.parsing_args);
        }

        if (reader->state.in_directive || reader->state.in_deferred_pragma)
            break;
        // A comment kept in the output (-C) is no token of the file: it does
        // not stop the file from being taken as guarded.
        if (result->kind != TOKEN_COMMENT)
            reader->guard_valid = false;
        if (!reader->state.skipping || result->kind == TOKEN_EOF)
            break;
    }
    return result;
}

unsigned _cpp_remaining_tokens_num_in_context(const token_context *context)
{
    if (context->kind == CONTEXT_DIRECT)
        return unsigned(context->last.token - context->first.token);
    if (context->kind == CONTEXT_INDIRECT || context->kind == CONTEXT_TRACKED)
        return unsigned(context->last.pointer - context->first.pointer);
    report_failed_assertion("libpxp/lex", __LINE__, "_cpp_remaining_tokens_num_in_context");
}

const lexed_token *_cpp_token_from_context_at(const token_context *context, unsigned index)
{
    if (context->kind == CONTEXT_DIRECT)
        return &context->first.token[index];
    if (context->kind == CONTEXT_INDIRECT || context->kind == CONTEXT_TRACKED)
        return context->first.pointer[index];
    report_failed_assertion("libpxp/lex", __LINE__, "_cpp_token_from_context_at");
}

const lexed_token *cpp_look_ahead(cpp_session *reader, unsigned n)
{
    for (const token_context *context = reader->context; context->previous != nullptr;
         context = context->previous) {
        unsigned count = _cpp_remaining_tokens_num_in_context(context);
        if (n < count)
            return _cpp_token_from_context_at(context, n);
        n -= count;
    }

    reader->keep_tokens++;
    auto line_change = reader->hooks.line_change;
    reader->hooks.line_change = nullptr;
    const lexed_token *peeked;
    unsigned read = 0;
    do {
        peeked = _cpp_lex_token(reader);
        read++;
    } while (read <= n && peeked->kind != TOKEN_EOF);
    step_back_lexer(reader, read);
    reader->keep_tokens--;
    reader->hooks.line_change = line_change;
    return peeked;
}

void step_back_lexer(cpp_session *reader, unsigned n)
{
    reader->lookaheads += int32_t(n);
    while (n-- > 0) {
        // Only a token that is still in its run can be stepped back over.
        if (reader->cur_token == reader->cur_run->base)
            report_failed_assertion("libpxp/lex", __LINE__, "step_back_lexer");
        reader->cur_token--;
        if (reader->cur_token == reader->cur_run->base && reader->cur_run->previous != nullptr) {
            reader->cur_run = reader->cur_run->previous;
            reader->cur_token = reader->cur_run->limit;
        }
    }
}

void _cpp_backup_tokens(cpp_session *reader, unsigned n)
{
    token_context *context = reader->context;
    if (context->previous == nullptr) {
        step_back_lexer(reader, n);
        return;
    }
    if (n != 1)
        report_failed_assertion("libpxp/macro", __LINE__, "_cpp_backup_tokens");
    if (context->kind == CONTEXT_DIRECT) {
        context->first.token--;
    } else {
        context->first.pointer--;
        if (context->kind == CONTEXT_TRACKED)
            context->macro.tracking->current--;
    }
}

lexed_token *new_temporary_token(cpp_session *reader)
{
    if (reader->cur_token == reader->cur_run->limit && reader->lookaheads == 0) {
        reader->cur_run = next_token_run(reader->cur_run);
        reader->cur_token = reader->cur_run->base;
    }
    location_t location = 0;
    if (reader->cur_token != reader->cur_run->base)
        location = reader->cur_token[-1].location;
    else if (reader->cur_run->previous != nullptr)
        location = reader->cur_run->previous->limit[-1].location;

    // Pending look-ahead tokens move up one slot so that the new token
    // does not overwrite them; the last one of a full run goes to the base
    // of the next run.
    size_t room = size_t(reader->cur_run->limit - reader->cur_token);
    size_t ahead = size_t(reader->lookaheads);
    if (ahead != 0) {
        if (ahead >= room) {
            token_block *next = next_token_run(reader->cur_run);
            if (ahead > room)
                memmove(next->base + 1, next->base, (ahead - room) * sizeof(lexed_token));
            if (room != 0)
                next->base[0] = reader->cur_run->limit[-1];
        }
        if (room > 1)
            memmove(reader->cur_token + 1, reader->cur_token,
                    std::min(ahead, room - 1) * sizeof(lexed_token));
    }
    if (reader->cur_token == reader->cur_run->limit) {
        reader->cur_run = next_token_run(reader->cur_run);
        reader->cur_token = reader->cur_run->base;
    }
    lexed_token *result = reader->cur_token++;
    memset(result, 0, sizeof *result);
    result->location = location;
    return result;
}

void force_token_location(cpp_session *reader, location_t location)
{
    reader->forced_token_location = location;
}

void stop_forcing_token_location(cpp_session *reader)
{
    reader->forced_token_location = 0;
}

}  // namespace orv
