/*
 * Tests #if evaluation through the lexer fixture. Each expression is wrapped in an #if/#else pair
 * whose branches lex to 1 or 0, so the surviving token shows the truth value. The diagnostics each
 * case leaves are compared as text. The cases cover arithmetic at the default and a 64-bit
 * precision, sign-change warnings, syntax errors, the C++2a spaceship token, macros with defined,
 * and __has_include operands.
 */
#include <string>

#include "lexer_fixture.h"
#include "pxp/cpp_expr.h"
#include "pxp/cpp_identifiers.h"

using namespace orv;

namespace {

struct if_case {
    const char *expression;
    const char *value;
    const char *diagnostics;
};

struct If : lexer_fixture {
    // "1" when EXPRESSION holds, "0" when it does not; the diagnostics are
    // left in the fixture.
    std::string holds(const std::string &expression)
    {
        std::string out = lex("#if " + expression + "\n1\n#else\n0\n#endif");
        // Any other output is returned as lexed, so a failure shows what actually came through.
        return out == "NUMBER(1)" ? "1" : out == "NUMBER(0)" ? "0" : out;
    }
    void expect_holds(std::initializer_list<if_case> cases)
    {
        for (const if_case &c : cases) {
            EXPECT_EQ(holds(c.expression), c.value) << c.expression;
            // Reading the diagnostics also empties them for the next case; HasIncludeOperands
            // relies on this when it discards them.
            EXPECT_EQ(reported(), c.diagnostics) << c.expression;
        }
    }
};

}  // namespace

TEST_F(If, ArithmeticAtTheTargetPrecision)
{
    // Division truncates toward zero (-9 / 2 is -4). 0xFFFFFFFF is unsigned at 32 bits, so -1
    // converts to it and compares equal. A ?: with one unsigned branch gives an unsigned -1.
    // Short-circuited operands raise no division-by-zero diagnostic.
    expect_holds({
        {"1 + 2 * 3 == 7", "1", ""},
        {"(1 + 2) * 3 == 9", "1", ""},
        {"10 - 2 - 3 == 5", "1", ""},
        {"-9 / 2 == -4 && -9 % 2 == -1", "1", ""},
        {"~0 == -1", "1", ""},
        {"!0 + !5", "1", ""},
        {"1 << 4 == 16 && -16 >> 2 == -4", "1", ""},
        {"0xFFFFFFFF == -1", "1", ""},
        {"-1 < 0u", "0", ""},
        {"-1 < 0", "1", ""},
        {"(1 ? -1 : 0u) > 0", "1", ""},
        {"0 ? 1 : 2", "1", ""},
        {"2147483647 + 1 < 0", "1", "2: integer overflow in preprocessor expression\n"},
        {"-2147483647 - 2 > 0", "1", "2: integer overflow in preprocessor expression\n"},
        {"65536 * 65536 == 0", "1", "2: integer overflow in preprocessor expression\n"},
        {"1 / 0", "1", "3: division by zero in #if\n"},
        {"5 % 0", "1", "3: division by zero in #if\n"},
        {"0 && 1 / 0", "0", ""},
        {"1 || 1 / 0", "1", ""},
        {"1 ? 2 : 1 / 0", "1", ""},
        {"(0, 1)", "1", ""},
        {"'a' == 97 && '\\377' < 0", "1", ""},
        {"u'\\xffff' > 0 && L'\\0' == 0", "1", ""},
        {"undefined_name", "0", ""},
        {"true && !false", "1", ""},
        {"defined undefined_name || defined(undefined_name)", "0", ""},
    });
}

TEST_F(If, SixtyFourBitPrecision)
{
    // At 64 bits, 65536 * 65536 no longer wraps to 0, and overflow moves to the 64-bit signed
    // limit.
    reader->settings.precision = 64;
    EXPECT_EQ(holds("4294967296 == 0x100000000 && 65536 * 65536 == 4294967296"), "1");
    EXPECT_EQ(holds("9223372036854775807 + 1 < 0"), "1");
    EXPECT_EQ(reported(), "2: integer overflow in preprocessor expression\n");
}

TEST_F(If, SignChangeWarnings)
{
    reader->settings.warn_sign_change = 1;
    // -1 promotes to the largest unsigned value, so the comparison is false and the warning names
    // the operand that changed sign.
    EXPECT_EQ(holds("-1 < 1u"), "0");
    EXPECT_EQ(reported(), "0: the left operand of \"<\" changes sign when promoted\n");
    EXPECT_EQ(holds("1u > -1"), "0");
    EXPECT_EQ(reported(), "0: the right operand of \">\" changes sign when promoted\n");
}

TEST_F(If, SyntaxErrors)
{
    expect_holds({
        {"", "0", "3: #if with no expression\n"},
        {"(1", "0", "3: missing ')' in expression\n"},
        {"1)", "0", "3: missing '(' in expression\n"},
        {"()", "0", "3: missing expression between '(' and ')'\n"},
        {"1 ? 2", "0", "3: '?' without following ':'\n"},
        {"1 : 2", "0", "3:  ':' without preceding '?'\n"},
        {"1 2", "0", "3: missing binary operator before token \"2\"\n"},
        {"1 +", "0", "3: operator '+' has no right operand\n"},
        {"* 1", "0", "3: operator '*' has no left operand\n"},
        {"1 = 1", "0", "3: token \"=\" is not valid in preprocessor expressions\n"},
        {"1 += 1", "0", "3: token \"+=\" is not valid in preprocessor expressions\n"},
        {"1.0", "0", "3: floating constant in preprocessor expression\n"},
        {"defined", "0", "3: operator \"defined\" requires an identifier\n"},
        {"defined(X", "0", "3: missing ')' after \"defined\"\n"},
        {"defined and", "0",
         "3: operator \"defined\" requires an identifier\n"
         "3: (\"and\" is an alternative token for \"&&\" in C++)\n"},
    });
    // An empty #elif is reported on its own even though the #if before it was false.
    EXPECT_EQ(lex("#if 0\n#elif\n#endif\n"), "");
    EXPECT_EQ(reported(), "3: #elif with no expression\n");
}

TEST_F(If, SpaceshipIsNotUnaryPlus)
{
    reader->settings.language = CPP_LANG_GNUCXX2A;
    // In C++2a mode <=> lexes as one token, so it is rejected both as a prefix and between
    // operands, not taken as a unary operator.
    EXPECT_EQ(holds("<=> 1"), "0");
    EXPECT_EQ(reported(), "3: token \"<=>\" is not valid in preprocessor expressions\n");
    EXPECT_EQ(holds("1 <=> 1"), "0");
    EXPECT_EQ(reported(), "3: token \"<=>\" is not valid in preprocessor expressions\n");
}

TEST_F(If, MacrosAndDefined)
{
    // B expands to A + 1, which is 3.
    EXPECT_EQ(
        lex("#define A 2\n#define B A + 1\n#if B == 3 && defined A && !defined(C)\nyes\n#endif"),
        "yes");
    reader->settings.warn_undefined_in_if = 1;
    reader->settings.warn_defined_in_expansion = 1;
    // D brings defined in through an expansion, and U is an undefined name that evaluates to 0.
    // The result is false, and each enabled warning fires once.
    EXPECT_EQ(lex("#define D defined(A)\n#if D && U\nyes\n#endif"), "");
    EXPECT_EQ(reported(), "2: this use of \"defined\" may not be portable\n"
                          "0: \"U\" is not defined, evaluates to 0\n");
}

TEST_F(If, HasIncludeOperands)
{
    // The builtin macros are registered so that __has_include is recognised.
    register_builtin_macros(reader);
    EXPECT_EQ(holds("__has_include(<no/such/header.h>)"), "0");
    reported();
    EXPECT_EQ(holds("__has_include(<no/such/header.h>"), "0");
    EXPECT_EQ(reported(), "3: no include path in which to search for no/such/header.h\n"
                          "3: missing ')' after \"__has_include\" operand\n");
    EXPECT_EQ(holds("__has_include 1"), "0");
    EXPECT_EQ(reported(), "3: missing '(' before \"__has_include\" operand\n"
                          "3: operator \"__has_include\" requires a header-name\n");
}
