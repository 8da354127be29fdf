// Preprocessing tokens. A lexed_token is a location, a kind, flags and a
// two-word value whose meaning follows the kind; tokens never own memory:
// spellings live in the reader's byte pools and identifiers are nodes of
// the identifier table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "locations/line_map.h"
#include "pxp/cpp_ident_node.h"

namespace orv {

struct ident_node;
struct lexed_token;

// The 85 token kinds. Kinds 0-53 are punctuators; OP_* names follow the
// spelling ("=" is OP_EQ, "==" OP_EQ_EQ).
enum token_kind : uint8_t {
    OP_EQ,
    OP_NOT,
    OP_GREATER,
    OP_LESS,
    OP_PLUS,
    OP_MINUS,
    OP_MULT,
    OP_DIV,
    OP_MOD,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_RSHIFT,
    OP_LSHIFT,  // 0-13 may take a following "="
    OP_COMPL,
    OP_AND_AND,
    OP_OR_OR,
    OP_QUERY,
    OP_COLON,
    OP_COMMA,
    OP_OPEN_PAREN,
    OP_CLOSE_PAREN,
    TOKEN_EOF,
    OP_EQ_EQ,
    OP_NOT_EQ,
    OP_GREATER_EQ,
    OP_LESS_EQ,
    OP_SPACESHIP,
    OP_PLUS_EQ,
    OP_MINUS_EQ,
    OP_MULT_EQ,
    OP_DIV_EQ,
    OP_MOD_EQ,
    OP_AND_EQ,
    OP_OR_EQ,
    OP_XOR_EQ,
    OP_RSHIFT_EQ,
    OP_LSHIFT_EQ,
    OP_HASH,
    OP_PASTE,
    OP_OPEN_SQUARE,
    OP_CLOSE_SQUARE,
    OP_OPEN_BRACE,
    OP_CLOSE_BRACE,  // 38-43 have digraph spellings
    OP_SEMICOLON,
    OP_ELLIPSIS,
    OP_PLUS_PLUS,
    OP_MINUS_MINUS,
    OP_DEREF,
    OP_DOT,
    OP_SCOPE,
    OP_DEREF_STAR,
    OP_DOT_STAR,
    OP_ATSIGN,
    TOKEN_NAME,
    TOKEN_AT_NAME,
    TOKEN_NUMBER,
    TOKEN_CHAR,
    TOKEN_WCHAR,
    TOKEN_CHAR16,
    TOKEN_CHAR32,
    TOKEN_UTF8CHAR,
    TOKEN_OTHER,
    TOKEN_STRING,
    TOKEN_WSTRING,
    TOKEN_STRING16,
    TOKEN_STRING32,
    TOKEN_UTF8STRING,
    TOKEN_OBJC_STRING,
    TOKEN_HEADER_NAME,
    TOKEN_CHAR_USERDEF,
    TOKEN_WCHAR_USERDEF,
    TOKEN_CHAR16_USERDEF,
    TOKEN_CHAR32_USERDEF,
    TOKEN_UTF8CHAR_USERDEF,
    TOKEN_STRING_USERDEF,
    TOKEN_WSTRING_USERDEF,
    TOKEN_STRING16_USERDEF,
    TOKEN_STRING32_USERDEF,
    TOKEN_UTF8STRING_USERDEF,
    TOKEN_COMMENT,
    TOKEN_MACRO_ARG,
    TOKEN_PRAGMA,
    TOKEN_PRAGMA_EOL,
    TOKEN_PADDING,
    TOKEN_KIND_COUNT
};
static_assert(TOKEN_KIND_COUNT == 85);
static_assert(OP_HASH == 38 && TOKEN_NAME == 54 && TOKEN_COMMENT == 80);

// Token flags.
enum : uint16_t {
    TF_SPACE_BEFORE = 0x0001,
    TF_DIGRAPH = 0x0002,
    TF_STRINGIFY = 0x0004,
    TF_PASTE_LEFT = 0x0008,
    TF_NAMED_OPERATOR = 0x0010,
    TF_AFTER_FALLTHROUGH = 0x0020,
    TF_LINE_START = 0x0040,
    TF_HASH_DIGRAPH = 0x0100,
    TF_SPACE_BEFORE_PASTE = 0x0200,
    TF_NO_EXPAND = 0x0400,
};

struct lexed_token {
    location_t location;
    token_kind kind;
    uint16_t flags;
    union {
        struct {
            ident_node *node;      // the identifier (or the operator's name)
            ident_node *spelling;  // as written
        } name;                    // TOKEN_NAME and named operators
        struct {
            uint32_t length;
            const unsigned char *text;  // NUL-terminated, in the unaligned pool (a
                                        // discarded token's: where it was read)
        } literal;                      // NUMBER to COMMENT
        struct {
            uint32_t index;
            ident_node *spelling;
        } macro_arg;                // TOKEN_MACRO_ARG
        const lexed_token *source;  // TOKEN_PADDING: whose spacing it carries
        uint32_t pragma;            // TOKEN_PRAGMA: the pragma's number
        uint32_t paste_index;       // "##": its index in the macro definition
    } value;
};

// Categories of the token kind table.
enum : uint8_t {
    TOKEN_CATEGORY_OPERATOR = 0,
    TOKEN_CATEGORY_IDENTIFIER = 1,
    TOKEN_CATEGORY_LITERAL = 2,
    TOKEN_CATEGORY_NONE = 3,
};

struct token_kind_info {
    uint8_t category;
    uint8_t length;    // of the text
    const char *text;  // the spelling of an operator, else the kind's name
};

extern const token_kind_info token_kind_table[TOKEN_KIND_COUNT];

inline uint8_t token_category(token_kind kind)
{
    return token_kind_table[kind].category;
}

// Kinds OP_HASH to OP_CLOSE_BRACE as digraphs: "%:", "%:%:", "<:", ":>",
// "<%", "%>".
extern const char *const token_digraph_spellings[6];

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

// Room that spelling TOKEN may take in either form spell_token_into writes:
// for an identifier, the larger of 10 bytes a byte of its name (each may
// become a universal character name) and its length as written (which an
// invalid universal character name can make longer than the name); a
// literal's length; else 6.
inline size_t token_spelling_bound(const lexed_token *token)
{
    switch (token_value_variant(token)) {
    case TOKEN_VALUE_NODE: {
        size_t with_ucns = size_t(token->value.name.node->length) * 10;
        size_t as_written = token->value.name.spelling->length;
        return with_ucns > as_written ? with_ucns : as_written;
    }
    case TOKEN_VALUE_STRING:
        return token->value.literal.length;
    default:
        return 6;
    }
}

// The bytes spell_token_into writes for TOKEN as written (FOR_STRING): an
// identifier's or operator name's spelling, a literal's text, an
// operator's spelling; none for a token without a spelling.
inline size_t token_written_length(const lexed_token *token)
{
    switch (token_category(token->kind)) {
    case TOKEN_CATEGORY_OPERATOR:
        if (token->flags & TF_NAMED_OPERATOR)
            return token->value.name.spelling->length;
        if (token->flags & TF_DIGRAPH)
            return strlen(token_digraph_spellings[token->kind - OP_HASH]);
        return token_kind_table[token->kind].length;
    case TOKEN_CATEGORY_IDENTIFIER:
        return token->value.name.spelling->length;
    case TOKEN_CATEGORY_LITERAL:
        return token->value.literal.length;
    default:
        return 0;
    }
}

}  // namespace orv
