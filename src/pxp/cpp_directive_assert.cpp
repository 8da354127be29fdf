// Assertions: #assert, #unassert and the assertion test of #if. The
// answers of predicate P hang on the identifier "#P", apart from macros.

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "support/xalloc.h"

namespace orv {

namespace {

// An answer as read, before it is kept (malloc'd tokens).
struct parsed_answer {
    // Held in the reader's held blocks, so the callers drop it after parsing, on error too.
    lexed_token *tokens;
    unsigned count;
    // True only when a parenthesised, non-empty answer was read.
    bool given;
};

}  // namespace

// The parenthesised answer after a predicate at PREDICATE; false after an
// error.
static bool parse_answer(cpp_session *reader, int type, location_t predicate, parsed_answer *answer)
{
    // Without "(": in #if the token is pushed back and the predicate is tested with no answer. In
    // #unassert at the end of the line it means "drop every answer". Anything else is an error.
    const lexed_token *paren = next_real_token(reader);
    if (paren->kind != OP_OPEN_PAREN) {
        if (type == DIRECTIVE_IF) {
            _cpp_backup_tokens(reader, 1);
            return true;
        }
        if (type == DIRECTIVE_UNASSERT && paren->kind == TOKEN_EOF)
            return true;
        cpp_report_with_line(reader, CPP_DL_ERROR, predicate, 0, "missing '(' after predicate");
        return false;
    }
    // Tokens are copied by value into a block that doubles when full, 8 then 16 and so on. After
    // an error the partial block stays in ANSWER for the caller to drop.
    unsigned capacity = 8;
    answer->tokens = static_cast<lexed_token *>(
        hold_block(reader->held, malloc_or_exit(capacity * sizeof(lexed_token))));
    for (;;) {
        const lexed_token *token = next_real_token(reader);
        if (token->kind == OP_CLOSE_PAREN)
            break;
        if (token->kind == TOKEN_EOF) {
            cpp_report(reader, CPP_DL_ERROR, "missing ')' to complete answer");
            return false;
        }
        if (answer->count == capacity) {
            capacity *= 2;
            answer->tokens = static_cast<lexed_token *>(
                held_resize(reader->held, answer->tokens, capacity * sizeof(lexed_token)));
        }
        answer->tokens[answer->count++] = *token;
    }
    if (answer->count == 0) {
        cpp_report(reader, CPP_DL_ERROR, "predicate's answer is empty");
        return false;
    }
    // Clears the space flag on the first token, so the kept answer does not start with the blank
    // that followed "(".
    answer->tokens[0].flags &= ~TF_SPACE_BEFORE;
    answer->given = true;
    return true;
}

// The predicate's "#" node, or null after an error.
static ident_node *read_assertion(cpp_session *reader, int type, parsed_answer *answer)
{
    ident_node *result = nullptr;
    // Raised for the whole read so that neither the predicate nor its answer is macro-expanded,
    // and lowered on every path before returning.
    reader->state.prevent_expansion++;
    const lexed_token *predicate = next_real_token(reader);
    if (predicate->kind == TOKEN_EOF) {
        cpp_report(reader, CPP_DL_ERROR, "assertion without predicate");
    } else if (predicate->kind != TOKEN_NAME) {
        cpp_report_at(reader, CPP_DL_ERROR, predicate->location, "predicate must be an identifier");
    } else if (parse_answer(reader, type, predicate->location, answer)) {
        // The answers hang on a separate identifier: for predicate "cpu" the name is "#cpu", 3 + 1
        // = 4 bytes, with no terminator needed because the length is passed.
        const ident_node *name = predicate->value.name.node;
        char *text = static_cast<char *>(malloc_or_exit(name->length + 1));
        text[0] = '#';
        memcpy(text + 1, name->text, name->length);
        result = cpp_find_identifier(reader, text, name->length + 1);
        free(text);
    }
    reader->state.prevent_expansion--;
    return result;
}

// The link in NODE's chain that holds ANSWER, or the null link at its end.
static macro_record **find_answer(ident_node *node, const parsed_answer *answer)
{
    // Returns the link rather than the record, so #assert can see whether the answer exists and
    // #unassert can unlink it by rewriting the link. Answers of a different token count are
    // skipped before any token is compared.
    macro_record **link = &node->value.answers;
    for (; *link != nullptr; link = &(*link)->params.next) {
        const macro_record *kept = *link;
        if (kept->count != answer->count)
            continue;
        unsigned i = 0;
        while (i < answer->count &&
               tokens_equivalent(&kept->replacement.tokens[i], &answer->tokens[i]))
            i++;
        if (i == answer->count)
            break;
    }
    return link;
}

// True when the predicate has any answer and, if an answer was given, that exact answer is in its
// chain. On error, an end of line already read is pushed back so that #if still sees it. The
// result is nonzero after an error.
int cpp_evaluate_assertion(cpp_session *reader, bool *value)
{
    parsed_answer answer = {};
    ident_node *node = read_assertion(reader, DIRECTIVE_IF, &answer);
    *value = false;
    if (node != nullptr) {
        if (node->value.answers != nullptr)
            *value = !answer.given || *find_answer(node, &answer) != nullptr;
    } else if (seen_end_of_line(reader)) {
        _cpp_backup_tokens(reader, 1);
    }
    drop_held_block(reader->held, answer.tokens);
    return node == nullptr;
}

void directive_assert(cpp_session *reader)
{
    parsed_answer answer = {};
    ident_node *node = read_assertion(reader, DIRECTIVE_ASSERT, &answer);
    if (node != nullptr) {
        // A repeated answer only warns and is not added twice. Its "#" is skipped in the message.
        if (*find_answer(node, &answer) != nullptr) {
            cpp_report(reader, CPP_DL_WARNING, "\"%s\" re-asserted", node->text + 1);
        } else {
            // The record ends in the answer's tokens. A short answer would make a block smaller
            // than macro_record, so at least sizeof(macro_record) is allocated. The new answer
            // goes to the head of the chain.
            size_t size =
                offsetof(macro_record, replacement.tokens) + answer.count * sizeof(lexed_token);
            void *place = aligned_pool_alloc(
                reader, size < sizeof(macro_record) ? sizeof(macro_record) : size);
            macro_record *record = new_macro_record(reader, MACRO_ASSERTION, place);
            record->count = answer.count;
            memcpy(record->replacement.tokens, answer.tokens, answer.count * sizeof(lexed_token));
            record->params.next = node->value.answers;
            node->value.answers = record;
            check_end_of_directive(reader, false, CPP_W_NONE);
        }
    }
    drop_held_block(reader->held, answer.tokens);
}

void directive_unassert(cpp_session *reader)
{
    parsed_answer answer = {};
    ident_node *node = read_assertion(reader, DIRECTIVE_UNASSERT, &answer);
    if (node != nullptr) {
        // With an answer, only a matching record is unlinked, and a missing one is ignored.
        // Without one, the whole chain is dropped, which leaves the predicate with no answers for
        // #if.
        if (answer.given) {
            macro_record **link = find_answer(node, &answer);
            if (*link != nullptr)
                *link = (*link)->params.next;
            check_end_of_directive(reader, false, CPP_W_NONE);
        } else {
            node->value.answers = nullptr;
        }
    }
    drop_held_block(reader->held, answer.tokens);
}

}  // namespace orv
