// The token kind table.

#include "pxp/cpp_token.h"

namespace orv {

// Each row's length is its text's.
#define OP(text)                                                                                   \
    {                                                                                              \
        TOKEN_CATEGORY_OPERATOR, sizeof text - 1, text                                             \
    }
// sizeof counts the string literal's NUL, hence the minus one: "NAME" gives 4.
#define IDENT(name)                                                                                \
    {                                                                                              \
        TOKEN_CATEGORY_IDENTIFIER, sizeof name - 1, name                                           \
    }
// For literal kinds the text is only the kind's name; each token's own spelling lives in its
// value.
#define LITERAL(name)                                                                              \
    {                                                                                              \
        TOKEN_CATEGORY_LITERAL, sizeof name - 1, name                                              \
    }
// Kinds with no spelling: spell_token_into reports them as an internal error, and write_token
// writes nothing for them.
#define NONE(name)                                                                                 \
    {                                                                                              \
        TOKEN_CATEGORY_NONE, sizeof name - 1, name                                                 \
    }

// Rows are indexed by token_kind, so they must follow the enum exactly. For example, row 22 is
// EOF, sitting between "(" ")" and "==" just as TOKEN_EOF does. Operator texts stay within three
// bytes, which spell_token_into relies on.
const token_kind_info token_kind_table[TOKEN_KIND_COUNT] = {
    OP("="),
    OP("!"),
    OP(">"),
    OP("<"),
    OP("+"),
    OP("-"),
    OP("*"),
    OP("/"),
    OP("%"),
    OP("&"),
    OP("|"),
    OP("^"),
    OP(">>"),
    OP("<<"),
    OP("~"),
    OP("&&"),
    OP("||"),
    OP("?"),
    OP(":"),
    OP(","),
    OP("("),
    OP(")"),
    NONE("EOF"),
    OP("=="),
    OP("!="),
    OP(">="),
    OP("<="),
    OP("<=>"),
    OP("+="),
    OP("-="),
    OP("*="),
    OP("/="),
    OP("%="),
    OP("&="),
    OP("|="),
    OP("^="),
    OP(">>="),
    OP("<<="),
    OP("#"),
    OP("##"),
    OP("["),
    OP("]"),
    OP("{"),
    OP("}"),
    OP(";"),
    OP("..."),
    OP("++"),
    OP("--"),
    OP("->"),
    OP("."),
    OP("::"),
    OP("->*"),
    OP(".*"),
    OP("@"),
    IDENT("NAME"),
    IDENT("AT_NAME"),
    LITERAL("NUMBER"),
    LITERAL("CHAR"),
    LITERAL("WCHAR"),
    LITERAL("CHAR16"),
    LITERAL("CHAR32"),
    LITERAL("UTF8CHAR"),
    LITERAL("OTHER"),
    LITERAL("STRING"),
    LITERAL("WSTRING"),
    LITERAL("STRING16"),
    LITERAL("STRING32"),
    LITERAL("UTF8STRING"),
    LITERAL("OBJC_STRING"),
    LITERAL("HEADER_NAME"),
    LITERAL("CHAR_USERDEF"),
    LITERAL("WCHAR_USERDEF"),
    LITERAL("CHAR16_USERDEF"),
    LITERAL("CHAR32_USERDEF"),
    LITERAL("UTF8CHAR_USERDEF"),
    LITERAL("STRING_USERDEF"),
    LITERAL("WSTRING_USERDEF"),
    LITERAL("STRING16_USERDEF"),
    LITERAL("STRING32_USERDEF"),
    LITERAL("UTF8STRING_USERDEF"),
    LITERAL("COMMENT"),
    NONE("MACRO_ARG"),
    NONE("PRAGMA"),
    NONE("PRAGMA_EOL"),
    NONE("PADDING"),
};

#undef OP
#undef IDENT
#undef LITERAL
#undef NONE

// Indexed by kind minus OP_HASH, so the order must follow OP_HASH to OP_CLOSE_BRACE. For example,
// OP_CLOSE_SQUARE (41) is entry 3.
const char *const token_digraph_spellings[6] = {"%:", "%:%:", "<:", ":>", "<%", "%>"};

}  // namespace orv
