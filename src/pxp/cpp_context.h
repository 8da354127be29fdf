// Token contexts: the stack of token lists the reader takes tokens from
// while macros expand. The base context lives in the reader; a push reuses
// the next context already linked or allocates a zeroed one, and a pop
// leaves the context linked for the next push.
#pragma once

#include "pxp/cpp_token_block.h"

namespace orv {

struct expansion_tracking {
    ident_node *macro;
    location_t *virtual_locations;  // in the context's buffer, or borrowed
    location_t *current;            // advances with the token cursor
};

// How the tokens of a token-pointer array nest, so that a reader may take
// a whole macro argument at once: for a "(" or "," at index I, next[I] is
// the distance to the next "," or ")" at the same depth (0 for other
// tokens); blocked[I] counts the tokens before index I that reading does
// not hand on as they are (paddings, comments, pragmas, pastes, ends).
// Both stay valid for a part of the array taken at an offset.
struct token_nesting {
    const uint32_t *next;
    const uint32_t *blocked;
};

enum : int {
    CONTEXT_INDIRECT = 0,  // an array of token pointers
    CONTEXT_DIRECT = 1,    // an array of tokens
    CONTEXT_TRACKED = 2,   // token pointers with their virtual locations
};

// The most tokens a tracked context holds in itself instead of in a
// buffer: the replacement of a short macro without parameters, or a
// pasted token, so that a chain of such expansions costs no buffer per
// level.
constexpr unsigned CONTEXT_INLINE_TOKENS = 4;

struct token_context {
    token_context *next;
    token_context *previous;  // null only for the base context
    // The tokens still to read: [first, last) of lexed_token (direct) or of
    // lexed_token pointers (indirect and tracked).
    union {
        const lexed_token *token;
        const lexed_token **pointer;
    } first, last;
    pool_buffer *buffer;  // owned and freed with the context, or null
    // The tokens the context holds under the bound of the outermost
    // expansion, given back when it is popped.
    size_t counted;
    union {
        ident_node *node;              // null for a plain token list
        expansion_tracking *tracking;  // CONTEXT_TRACKED: &tracked
    } macro;
    expansion_tracking tracked;
    // The array the tokens lie in and how they nest, when known.
    const lexed_token **nesting_base;
    token_nesting nesting;
    // The contexts from the base to this one that expand a macro: none
    // means that no macro is disabled.
    unsigned macro_contexts;
    // The contexts from the base to this one that hold the replacement of
    // a macro without parameters: reading them takes no stack of its own,
    // so the nesting bound leaves them out.
    unsigned object_like_contexts;
    int kind;
    // The token pointers and virtual locations of a context that holds
    // its tokens in itself; they go with the context when it is popped, so
    // no argument may borrow them.
    const lexed_token *inline_tokens[CONTEXT_INLINE_TOKENS];
    location_t inline_locations[CONTEXT_INLINE_TOKENS];
};

// Whether CONTEXT's tokens lie in the context itself.
inline bool context_holds_tokens(const token_context *context)
{
    return context->kind == CONTEXT_TRACKED && context->first.pointer >= context->inline_tokens &&
           context->first.pointer <= context->inline_tokens + CONTEXT_INLINE_TOKENS;
}

}  // namespace orv
