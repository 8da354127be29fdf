// Spelling tokens back into text: into buffers, into the unaligned pool and
// onto streams; comparing tokens for macro redefinition; and deciding where
// output needs a space so that adjacent tokens do not lex as one.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"

namespace orv {

struct cpp_session;

// The variant of a token's value.
enum : int {
    TOKEN_VALUE_NODE = 0,          // identifiers and named operators
    TOKEN_VALUE_SOURCE = 1,        // PADDING
    TOKEN_VALUE_STRING = 2,        // literals
    TOKEN_VALUE_ARG_NUMBER = 3,    // MACRO_ARG
    TOKEN_VALUE_TOKEN_NUMBER = 4,  // "##"
    TOKEN_VALUE_PRAGMA = 5,        // PRAGMA
    TOKEN_VALUE_NONE = 6,
};

inline int token_value_variant(const lexed_token *token)
{
    if (token->flags & TF_NAMED_OPERATOR)
        return TOKEN_VALUE_NODE;
    switch (token->kind) {
    case TOKEN_NAME:
    case TOKEN_AT_NAME:
        return TOKEN_VALUE_NODE;
    case TOKEN_PADDING:
        return TOKEN_VALUE_SOURCE;
    case TOKEN_MACRO_ARG:
        return TOKEN_VALUE_ARG_NUMBER;
    case OP_PASTE:
        return TOKEN_VALUE_TOKEN_NUMBER;
    case TOKEN_PRAGMA:
        return TOKEN_VALUE_PRAGMA;
    default:
        return token_category(token->kind) == TOKEN_CATEGORY_LITERAL ? TOKEN_VALUE_STRING
                                                                     : TOKEN_VALUE_NONE;
    }
}

// Room that spelling TOKEN may take: 10 bytes a byte of an identifier (each
// may become a universal character name), a literal's length, else 6.
inline size_t token_spelling_bound(const lexed_token *token)
{
    switch (token_value_variant(token)) {
    case TOKEN_VALUE_NODE:
        return size_t(token->value.name.node->length) * 10;
    case TOKEN_VALUE_STRING:
        return token->value.literal.length;
    default:
        return 6;
    }
}

// The text that spells a punctuator: its digraph, its operator name, or
// the table spelling; for other kinds the kind's name.
const char *token_kind_spelling(token_kind kind, uint16_t flags);

// Writes the code point of the UTF-8 character at TEXT as "\UXXXXXXXX"
// (10 bytes) and returns the bytes consumed.
size_t utf8_to_ucn(unsigned char *buffer, const unsigned char *text);
// The identifier's name with every non-ASCII character as a universal
// character name; returns the end of what was written.
unsigned char *identifier_with_ucns(unsigned char *buffer, const ident_node *node);

// Spells TOKEN at BUFFER (room for its spelling bound); FOR_STRING spells
// identifiers as written. Returns the end. Tokens without a spelling are
// an internal error and write nothing.
unsigned char *spell_token_into(cpp_session *reader, const lexed_token *token,
                                unsigned char *buffer, bool for_string);
// The NUL-terminated spelling in the unaligned pool.
const unsigned char *token_text_of(cpp_session *reader, const lexed_token *token);
void write_token(const lexed_token *token, std::FILE *stream);
// Writes the fully expanded tokens up to the line's end, then a new-line.
void write_token_line(cpp_session *reader, std::FILE *stream);
// The fully expanded rest of the line as text, after "#DIRECTIVE " when
// DIRECTIVE is given; malloc'd.
char *token_line_to_string(cpp_session *reader, const char *directive);

bool tokens_equivalent(const lexed_token *a, const lexed_token *b);
// Whether A written right before B would lex differently, so that output
// must put a space between them.
bool tokens_need_space(cpp_session *reader, const lexed_token *a, const lexed_token *b);
// TOKEN is a NAME whose text is TEXT.
bool cpp_token_is_identifier(const lexed_token *token, const char *text);

}  // namespace orv
