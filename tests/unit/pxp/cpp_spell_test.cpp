/*
 * Tests how tokens are spelled, written, compared and spaced. spell_token_into and write_token
 * turn a token back into text, token_spelling_bound and token_spelled_length size that text, and
 * tokens_need_space decides where two tokens must be split by a space. The SpaceRule tests check
 * that rule against the lexer itself: any two single-token spellings the rule lets touch must lex
 * back as the same two tokens.
 */
#include "pxp/cpp_spell.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "lexer_fixture.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_pool.h"
#include "pxp/pxp.h"
#include "reader_fixture.h"
#include "token_builders.h"

using namespace orv;

namespace {

// Builds tokens from nodes kept in its own store and turns them back into text through the
// reader's spelling functions.
struct Spell : reader_fixture {
    node_store store;

    ident_node *node(const char *text) { return store.make(text); }
    lexed_token op(token_kind kind, uint16_t flags = 0) { return make_op(kind, flags); }
    lexed_token name(ident_node *n, ident_node *spelling = nullptr)
    {
        return make_name(n, spelling);
    }
    lexed_token literal(token_kind kind, const char *text) { return make_literal(kind, text); }
    std::string spell(const lexed_token &t, bool for_string = false)
    {
        unsigned char buffer[128];
        // spell_token_into writes no terminator and returns the end of what it wrote, so the
        // length is taken from that pointer; 128 bytes is room for the tokens spelled here.
        unsigned char *end = spell_token_into(reader, &t, buffer, for_string);
        return std::string(reinterpret_cast<char *>(buffer), size_t(end - buffer));
    }
    // Goes through write_token to a stream instead of a buffer.
    std::string written(const lexed_token &t)
    {
        return stream_text([&](std::FILE *stream) { write_token(&t, stream); });
    }
};

}  // namespace

TEST(TokenKinds, TableAndSpellings)
{
    EXPECT_STREQ(token_kind_table[OP_SPACESHIP].text, "<=>");
    EXPECT_STREQ(token_kind_table[OP_ATSIGN].text, "@");
    // Among the categories, EOF has none, an @-name counts as an identifier and a comment as a
    // literal.
    EXPECT_EQ(token_category(TOKEN_EOF), TOKEN_CATEGORY_NONE);
    EXPECT_EQ(token_category(TOKEN_AT_NAME), TOKEN_CATEGORY_IDENTIFIER);
    EXPECT_EQ(token_category(TOKEN_COMMENT), TOKEN_CATEGORY_LITERAL);
    EXPECT_STREQ(token_kind_table[TOKEN_UTF8STRING_USERDEF].text, "UTF8STRING_USERDEF");
    // Digraph and named-operator flags choose the other spelling of a kind, such as "%:" for a
    // hash and "or" for ||.
    EXPECT_STREQ(token_kind_spelling(OP_HASH, TF_DIGRAPH), "%:");
    EXPECT_STREQ(token_kind_spelling(OP_CLOSE_BRACE, TF_DIGRAPH), "%>");
    EXPECT_STREQ(token_kind_spelling(OP_OR_OR, TF_NAMED_OPERATOR), "or");
    EXPECT_STREQ(token_kind_spelling(OP_XOR_EQ, 0), "^=");
}

TEST_F(Spell, Tokens)
{
    EXPECT_EQ(spell(op(OP_PASTE, TF_DIGRAPH)), "%:%:");
    EXPECT_EQ(spell(op(OP_DEREF_STAR)), "->*");
    ident_node *e = node("caf\xC3\xA9");
    // A name holding UTF-8 spells each such character as \U and eight lowercase hex digits; with
    // for_string set, the spelling node is used as written instead.
    EXPECT_EQ(spell(name(e)), "caf\\U000000e9");
    EXPECT_EQ(spell(name(e, node("caf\\u00e9")), true), "caf\\u00e9");
    lexed_token bitand_op = op(OP_AND, TF_NAMED_OPERATOR);
    // A named operator is spelled from its node, not from its kind's table text.
    bitand_op.value.name.node = bitand_op.value.name.spelling = node("bitand");
    EXPECT_EQ(spell(bitand_op), "bitand");
    EXPECT_EQ(spell(literal(TOKEN_HEADER_NAME, "<a b.h>")), "<a b.h>");
    // Padding has no spelling: nothing is written and a diagnostic is reported.
    EXPECT_EQ(spell(op(TOKEN_PADDING)), "");
    EXPECT_EQ(reported(), "4: unspellable token PADDING\n");
    EXPECT_STREQ(reinterpret_cast<const char *>(token_text_of(reader, &bitand_op)), "bitand");
    EXPECT_EQ(token_spelling_bound(&bitand_op), 60u);

    // write_token spells names the same way, a four-byte character becoming \U0001f600, and writes
    // nothing for EOF.
    EXPECT_EQ(written(name(node("\xF0\x9F\x98\x80x"))), "\\U0001f600x");
    EXPECT_EQ(written(literal(TOKEN_HEADER_NAME, "<stdio.h>")), "<stdio.h>");
    EXPECT_EQ(written(op(OP_OPEN_SQUARE, TF_DIGRAPH)), "<:");
    EXPECT_EQ(written(op(TOKEN_EOF)), "");
}

// The room reserved for a token holds it in both forms: an identifier's
// name with universal character names, and its spelling as written, which
// is the longer one when an invalid universal character name ended the
// name early.
TEST_F(Spell, BoundHoldsBothForms)
{
    struct {
        const char *name, *as_written;
    } cases[] = {{"a", "a"},
                 {"caf\xC3\xA9", "caf\\u00e9"},
                 {"\xF0\x9F\x98\x80", "\\U0001F600"},
                 {"", "\\UF0020203"},
                 {"x", "x\\UF0020203yz"}};
    // The bound must hold both the spelling with universal character names and the as-written
    // spelling, whichever is longer.
    for (const auto &c : cases) {
        lexed_token t = name(node(c.name), node(c.as_written));
        EXPECT_GE(token_spelling_bound(&t), spell(t).size()) << c.as_written;
        EXPECT_GE(token_spelling_bound(&t), spell(t, true).size()) << c.as_written;
    }
}

// The exact length is what spelling writes, whatever the characters of a
// name take as universal character names.
TEST_F(Spell, SpelledLengthIsExact)
{
    lexed_token bitand_op = op(OP_AND, TF_NAMED_OPERATOR);
    bitand_op.value.name.node = bitand_op.value.name.spelling = node("bitand");
    lexed_token tokens[] = {name(node("a")),
                            name(node("caf\xC3\xA9")),
                            name(node("\xE2\x82\xAC\xF0\x9F\x98\x80x")),
                            bitand_op,
                            op(OP_DEREF_STAR),
                            op(OP_PASTE, TF_DIGRAPH),
                            literal(TOKEN_STRING, "\"a b\"")};
    // token_spelled_length must match what spell_token_into writes for names, named operators,
    // punctuators, digraphs and literals.
    for (const lexed_token &t : tokens)
        EXPECT_EQ(token_spelled_length(&t), spell(t).size()) << spell(t);
}

TEST_F(Spell, ValueVariants)
{
    // A named operator carries a node even though its kind is a punctuator.
    lexed_token named = op(OP_AND, TF_NAMED_OPERATOR);
    EXPECT_EQ(token_value_variant(&named), TOKEN_VALUE_NODE);
    struct {
        token_kind kind;
        int variant;
    } cases[] = {{TOKEN_NAME, TOKEN_VALUE_NODE},       {TOKEN_PADDING, TOKEN_VALUE_SOURCE},
                 {TOKEN_STRING, TOKEN_VALUE_STRING},   {TOKEN_MACRO_ARG, TOKEN_VALUE_ARG_NUMBER},
                 {OP_PASTE, TOKEN_VALUE_TOKEN_NUMBER}, {TOKEN_PRAGMA, TOKEN_VALUE_PRAGMA},
                 {OP_HASH, TOKEN_VALUE_NONE},          {TOKEN_EOF, TOKEN_VALUE_NONE}};
    for (const auto &c : cases) {
        lexed_token t = op(c.kind);
        EXPECT_EQ(token_value_variant(&t), c.variant) << int(c.kind);
    }
}

TEST_F(Spell, Equivalence)
{
    ident_node *x = node("x");
    lexed_token a = name(x), b = name(x);
    EXPECT_TRUE(tokens_equivalent(&a, &b));
    // Flags take part in the comparison: a space before one token makes the pair differ.
    b.flags = TF_SPACE_BEFORE;
    EXPECT_FALSE(tokens_equivalent(&a, &b));
    lexed_token p1 = op(OP_PASTE), p2 = op(OP_PASTE);
    // Pastes compare their index, strings their text, and macro arguments their number.
    p1.value.paste_index = 1;
    p2.value.paste_index = 2;
    EXPECT_FALSE(tokens_equivalent(&p1, &p2));
    lexed_token s1 = literal(TOKEN_STRING, "\"a\""), s2 = literal(TOKEN_STRING, "\"a\"");
    EXPECT_TRUE(tokens_equivalent(&s1, &s2));
    lexed_token s3 = literal(TOKEN_STRING, "\"b\"");
    EXPECT_FALSE(tokens_equivalent(&s1, &s3));
    lexed_token m1 = op(TOKEN_MACRO_ARG), m2 = op(TOKEN_MACRO_ARG);
    m1.value.macro_arg = {1, x};
    m2.value.macro_arg = {2, x};
    EXPECT_FALSE(tokens_equivalent(&m1, &m2));
    EXPECT_TRUE(cpp_token_is_identifier(&a, "x"));
    EXPECT_FALSE(cpp_token_is_identifier(&s1, "x"));
}

TEST_F(Spell, SpacesBetweenTokens)
{
    ident_node *a = node("a");
    lexed_token plus = op(OP_PLUS), minus = op(OP_MINUS), eq = op(OP_EQ), gt = op(OP_GREATER);
    lexed_token mod = op(OP_MOD), dot = op(OP_DOT), hash = op(OP_HASH), lt = op(OP_LESS);
    lexed_token digraph_close = op(OP_CLOSE_BRACE, TF_DIGRAPH);  // "%>"
    lexed_token na = name(a), one = literal(TOKEN_NUMBER, "1"), two = literal(TOKEN_NUMBER, "2");
    lexed_token word = literal(TOKEN_NUMBER, "x1"), fraction = literal(TOKEN_NUMBER, "1.5");
    lexed_token string = literal(TOKEN_STRING, "\"s\""), suffix = literal(TOKEN_NUMBER, "_x");
    lexed_token not_named = op(OP_NOT, TF_NAMED_OPERATOR);
    not_named.value.name.node = not_named.value.name.spelling = node("not");
    // With user-defined literals off, a name after a string needs no space.
    reader->settings.user_literals = 0;
    // Each case gives a pair and whether joining their spellings would lex otherwise, as + +
    // making ++, 1 2 making 12 and - > making ->; a name before + and = before + may touch.
    struct {
        const lexed_token *a, *b;
        bool space;
    } cases[] = {
        {&na, &plus, false},
        {&plus, &plus, true},
        {&one, &two, true},
        {&mod, &gt, true},
        {&plus, &eq, true},
        {&gt, &gt, true},
        {&lt, &digraph_close, true},
        {&minus, &gt, true},
        {&dot, &one, true},
        {&hash, &digraph_close, true},
        {&na, &na, true},
        {&na, &word, true},
        {&na, &fraction, true},
        {&one, &dot, true},
        {&one, &minus, true},
        {&na, &not_named, true},
        {&not_named, &na, true},
        {&eq, &plus, false},
        {&string, &na, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens_need_space(reader, c.a, c.b), c.space)
            << spell(*c.a) << " then " << spell(*c.b);
    reader->settings.user_literals = 1;
    // With user-defined literals on, a name or an underscore-led number after a string would
    // become its suffix, so a space is needed; a number starting with a digit is not.
    EXPECT_TRUE(tokens_need_space(reader, &string, &na));
    EXPECT_TRUE(tokens_need_space(reader, &string, &suffix));
    EXPECT_FALSE(tokens_need_space(reader, &string, &one));
    lexed_token backslash = literal(TOKEN_OTHER, "\\"), at = literal(TOKEN_OTHER, "@");
    // A backslash before a name needs a space, and @ before a string needs one only in Objective-C
    // mode.
    EXPECT_TRUE(tokens_need_space(reader, &backslash, &na));
    EXPECT_FALSE(tokens_need_space(reader, &at, &string));
    reader->settings.objc_mode = 1;
    EXPECT_TRUE(tokens_need_space(reader, &at, &string));
}

namespace {

// Tokens lexed from text, to check the spacing rule against the lexer.
struct SpaceRule : lexer_fixture {
    // The spellings of the literals kept: the reader reuses those of the
    // tokens it has handed out once it reads on.
    std::deque<std::string> spellings;

    // The tokens of TEXT after a leading ";" (so that "#" starts no
    // directive), each literal with a spelling of its own.
    std::vector<lexed_token> tokens_of(const std::string &text)
    {
        // The leading ";" is lexed and dropped, so the text's first token starts no line.
        enter("; " + text + "\n");
        _cpp_lex_token(reader);
        std::vector<lexed_token> tokens;
        for (const lexed_token *t = _cpp_lex_token(reader); t->kind != TOKEN_EOF;
             t = _cpp_lex_token(reader)) {
            tokens.push_back(*t);
            // Each literal's spelling is copied into the deque, whose elements stay in place as
            // more are added, and the token is pointed at the copy.
            if (token_value_variant(t) == TOKEN_VALUE_STRING) {
                const auto &text = t->value.literal;
                spellings.emplace_back(reinterpret_cast<const char *>(text.text), text.length);
                tokens.back().value.literal.text =
                    reinterpret_cast<const unsigned char *>(spellings.back().c_str());
            }
        }
        return tokens;
    }
    std::string described(const std::string &text)
    {
        std::string all;
        // Joins the description of each token with single spaces.
        for (const lexed_token &t : tokens_of(text))
            all += (all.empty() ? "" : " ") + describe(&t);
        return all;
    }
};

}  // namespace

// Two tokens written without a space between them lex again as the same two
// tokens, in C, in C++98 and in C++2a (digit separators, user-defined
// literals, "<=>").
TEST_F(SpaceRule, JoinedSpellingsLexAsTheSameTwoTokens)
{
    const char *const spellings[] = {
        "=",   "!",    ">",     "<",     "+",       "-",        "*",        "/",       "%",
        "&",   "|",    "^",     ">>",    "<<",      "~",        "&&",       "||",      "?",
        ":",   ",",    "(",     ")",     "==",      "!=",       ">=",       "<=",      "<=>",
        "+=",  "-=",   "*=",    "/=",    "%=",      "&=",       "|=",       "^=",      ">>=",
        "<<=", "#",    "##",    "[",     "]",       "{",        "}",        ";",       "...",
        "++",  "--",   "->",    ".",     "::",      "->*",      ".*",       "<:",      ":>",
        "<%",  "%>",   "%:",    "%:%:",  "and",     "a",        "u8",       "L",       "R",
        "x1",  "_",    "1",     "1.5",   "1e",      "1e+5",     ".5",       "0x1p-3",  "1'0",
        "'a'", "u'a'", "u8'a'", "\"s\"", "u8\"s\"", "L\"s\"",   "R\"(r)\"", "\"s\"_x", "'a'_x",
        "\\",  "$",    "@",     "`",     "\\u00e9", "\xC3\xA9", "'",
    };
    // The spacing rule is checked in GNU C11, C++98 and GNU C++2a, each selected on the fixture's
    // reader.
    for (int language : {CPP_LANG_GNUC11, CPP_LANG_CXX98, CPP_LANG_GNUCXX2A}) {
        cpp_select_language(reader, language);
        std::vector<lexed_token> tokens;
        std::vector<std::string> texts;
        for (const char *text : spellings) {
            std::vector<lexed_token> lexed = tokens_of(text);
            // Only spellings that lex as exactly one token in the language are kept, so a spelling
            // that splits in one language drops out there.
            if (lexed.size() == 1) {
                tokens.push_back(lexed[0]);
                texts.push_back(text);
            }
        }
        // Each ordered pair the rule lets touch must lex back, joined, as the same two tokens.
        for (size_t i = 0; i < tokens.size(); i++)
            for (size_t j = 0; j < tokens.size(); j++)
                if (!tokens_need_space(reader, &tokens[i], &tokens[j]))
                    EXPECT_EQ(described(texts[i] + texts[j]),
                              describe(&tokens[i]) + " " + describe(&tokens[j]))
                        << "language " << language << ": " << texts[i] << texts[j];
    }
}
