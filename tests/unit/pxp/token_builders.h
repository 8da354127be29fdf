// Tokens, identifier nodes and stream output made by hand for the tests of
// the pieces that stand without the lexer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "stream_text.h"

// Identifier nodes, freed with the store.
struct node_store {
    // The store owns the nodes and frees each one when it is destroyed.
    std::vector<orv::ident_node *> nodes;
    ~node_store()
    {
        for (orv::ident_node *n : nodes)
            free(n);
    }
    orv::ident_node *make(const char *text)
    {
        // calloc zeroes every field. The node points at the caller's text without copying it, so
        // the text must outlive the store.
        orv::ident_node *n = static_cast<orv::ident_node *>(calloc(1, sizeof(orv::ident_node)));
        n->text = text;
        n->length = uint32_t(strlen(text));
        nodes.push_back(n);
        return n;
    }
};

inline orv::lexed_token make_op(orv::token_kind kind, uint16_t flags = 0)
{
    // Every field other than kind and flags stays zero.
    orv::lexed_token t = {};
    t.kind = kind;
    t.flags = flags;
    return t;
}

inline orv::lexed_token make_name(orv::ident_node *node, orv::ident_node *spelling = nullptr,
                                  uint16_t flags = 0)
{
    orv::lexed_token t = make_op(orv::TOKEN_NAME, flags);
    t.value.name.node = node;
    // The spelling defaults to the node itself.
    t.value.name.spelling = spelling != nullptr ? spelling : node;
    return t;
}

inline orv::lexed_token make_literal(orv::token_kind kind, const char *text)
{
    orv::lexed_token t = make_op(kind);
    // The literal points at the caller's text, which must stay alive as long as the token.
    t.value.literal.text = reinterpret_cast<const unsigned char *>(text);
    t.value.literal.length = uint32_t(strlen(text));
    return t;
}

inline orv::lexed_token make_arg(unsigned index, orv::ident_node *spelling, uint16_t flags = 0)
{
    orv::lexed_token t = make_op(orv::TOKEN_MACRO_ARG, flags);
    // Holds the parameter index and the parameter's spelling.
    t.value.macro_arg = {index, spelling};
    return t;
}

using orv::test::stream_text;
