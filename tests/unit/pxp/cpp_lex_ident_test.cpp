#include "pxp/cpp_lex_ident.h"

#include "lexer_fixture.h"
#include "pxp/cpp_identifiers.h"

using namespace orv;

namespace {

struct LexIdent : lexer_fixture {};

}  // namespace

TEST_F(LexIdent, Numbers)
{
    expect_lexes({
        {"1'000", "NUMBER(1'000)"},
        {"1' '", "NUMBER(1) CHAR(' ')"},
        {"0x1p-3", "NUMBER(0x1p-3)"},
        {"1e+5 1E-5", "NUMBER(1e+5) NUMBER(1E-5)"},
        {".5.e+x", "NUMBER(.5.e+x)"},
        {"1_a.b", "NUMBER(1_a.b)"},
    });
    reader->settings.ext_numbers = 0;
    reader->settings.digit_separators = 0;
    EXPECT_EQ(lex("0x1p-3 1e+5"), "NUMBER(0x1p) - NUMBER(3) NUMBER(1e+5)");
    EXPECT_EQ(lex("1'0'"), "NUMBER(1) CHAR('0')");
}

TEST_F(LexIdent, Identifiers)
{
    EXPECT_EQ(lex("a$b $c"), "a$b $c");
    EXPECT_EQ(reported(), "2: '$' in identifier or number\n");
    reader->settings.dollars_in_identifiers = 0;
    EXPECT_EQ(lex("a$b"), "a OTHER($) b");
    EXPECT_EQ(lex("a\\u00e9b \xc3\xa9t"), "a\xc3\xa9"
                                          "b \xc3\xa9t");
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(lex("a\\u00"), "a OTHER(\\) u00");

    enter("a\\u00e9 \n");
    const lexed_token *t = _cpp_lex_token(reader);
    EXPECT_STREQ(t->value.name.node->text, "a\xc3\xa9");
    EXPECT_STREQ(t->value.name.spelling->text, "a\\u00e9");
}

TEST_F(LexIdent, NamedOperators)
{
    ident_node *node = cpp_find_identifier(reader, "and", 3);
    ASSERT_TRUE(node->flags & IDENT_NAMED_OPERATOR);
    enter("a and b\n");
    _cpp_lex_token(reader);
    const lexed_token *t = _cpp_lex_token(reader);
    EXPECT_EQ(t->kind, OP_AND_AND);
    EXPECT_TRUE(t->flags & TF_NAMED_OPERATOR);
    EXPECT_EQ(t->value.name.node, node);
}

TEST_F(LexIdent, StringsAndCharacters)
{
    expect_lexes({
        {"\"a\\\"b\" 'c'", "STRING(\"a\\\"b\") CHAR('c')"},
        {"L'a' u'b' U'c' u8'd'", "WCHAR(L'a') CHAR16(u'b') CHAR32(U'c') UTF8CHAR(u8'd')"},
        {"L\"a\" u\"b\" U\"c\" u8\"d\"",
         "WSTRING(L\"a\") STRING16(u\"b\") STRING32(U\"c\") UTF8STRING(u8\"d\")"},
        {"R'a' u8x", "R CHAR('a') u8x"},
        {"\"a\"_s 'b'_c", "STRING_USERDEF(\"a\"_s) CHAR_USERDEF('b'_c)"},
    });
    EXPECT_EQ(reported(), "");

    EXPECT_EQ(lex("\"abc"), "OTHER(\"abc)");
    EXPECT_EQ(reported(), "2: missing terminating \" character\n");
    reader->settings.language = CPP_LANG_ASM;
    EXPECT_EQ(lex("'abc"), "OTHER('abc)");
    EXPECT_EQ(reported(), "");
}

TEST_F(LexIdent, MacroGluedToALiteral)
{
    cpp_find_identifier(reader, "M", 1)->kind = IDENT_BUILTIN_MACRO;
    EXPECT_EQ(lex("\"a\"M"), "STRING(\"a\") M");
    EXPECT_EQ(reported(),
              "0: invalid suffix on literal; C++11 requires a space between literal and string "
              "macro\n");
    reader->settings.user_literals = 0;
    reader->settings.warn_cxx11 = 1;
    EXPECT_EQ(lex("\"a\"M"), "STRING(\"a\") M");
    EXPECT_EQ(reported(), "0: C++11 requires a space between string literal and macro\n");
}

TEST_F(LexIdent, HeaderNames)
{
    reader->state.angled_headers = 1;
    EXPECT_EQ(lex("<std\\io.h> <x"), "HEADER_NAME(<std\\io.h>) < x");
    EXPECT_EQ(lex("<stdio.h"), "< stdio . h");
}

TEST_F(LexIdent, RawStrings)
{
    expect_lexes({
        {"R\"x(a)y)x\"", "STRING(R\"x(a)y)x\")"},
        {"R\"(a)\" b", "STRING(R\"(a)\") b"},
        {"u8R\"(\\)\" LR\"(a)\"", "UTF8STRING(u8R\"(\\)\") WSTRING(LR\"(a)\")"},
        {"R\"(a\nb)\"", "STRING(R\"(a\nb)\")"},
        {"R\"(a\\\nb)\"", "STRING(R\"(a\\\nb)\")"},
        {"R\"(a)\"_x", "STRING_USERDEF(R\"(a)\"_x)"},
    });
    EXPECT_EQ(reported(), "");

    EXPECT_EQ(lex("R\"12345678901234567(a)12345678901234567\""),
              "OTHER(R) STRING(\"12345678901234567(a)12345678901234567\")");
    EXPECT_EQ(reported(), "3: raw string delimiter longer than 16 characters\n");
    EXPECT_EQ(lex("R\"a b(x)a b\""), "OTHER(R) STRING(\"a b(x)a b\")");
    EXPECT_EQ(reported(), "3: invalid character ' ' in raw string delimiter\n");
    EXPECT_EQ(lex("R\"(abc"), "");
    EXPECT_EQ(reported(), "3: unterminated raw string\n");
}

TEST_F(LexIdent, RawStringsUndoTrigraphs)
{
    reader->settings.trigraphs = 1;
    reader->settings.warn_trigraphs = 1;
    EXPECT_EQ(lex("R\"(?\?=?\?/\nx)\""), "STRING(R\"(?\?=?\?/\nx)\")");
    EXPECT_EQ(reported(), "");
}

// The delimiter too is read as the source spells it: a trigraph there is
// its three characters, never the one it stands for. After an invalid
// delimiter the text is read as ordinary tokens.
TEST_F(LexIdent, RawStringsUndoTrigraphsInTheirDelimiter)
{
    reader->settings.trigraphs = 1;
    reader->settings.warn_trigraphs = 1;
    struct {
        const char *text;
        const char *tokens;
        const char *reported;
    } cases[] = {
        {"R\"?\?=(x)?\?=\" y", "STRING(R\"?\?=(x)?\?=\") y", ""},
        {"R\"x?\?((v)x?\?\"", "STRING(R\"x?\?((v)x?\?\")", ""},
        {"R\"?\?)(z)?\?)\"", "OTHER(R) STRING(\"](z)]\")",
         "3: invalid character ')' in raw string delimiter\n"
         "0: trigraph ??) converted to ]\n0: trigraph ??) converted to ]\n"},
        {"R\"a?\?/\nb(y)a\"", "OTHER(R) STRING(\"ab(y)a\")",
         "3: invalid new-line in raw string delimiter\n0: trigraph ??/ converted to \\\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lex(c.text), c.tokens) << c.text;
        EXPECT_EQ(reported(), c.reported) << c.text;
    }
    reader->settings.trigraphs = 0;
    EXPECT_EQ(lex("R\"?\?=(x)?\?=\""), "STRING(R\"?\?=(x)?\?=\")");
}
