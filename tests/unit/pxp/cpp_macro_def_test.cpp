/*
 * Tests macro definition through the fixture. Each case defines a macro from the text that follows
 * #define. The test then either reads the definition back as text or checks the report the fixture
 * collected. The defined helper splits off the name, asks the fixture to define the macro and, on
 * success, renders the name's record with macro_definition_text. A refusal returns the reported
 * text instead, so one string comparison covers both outcomes.
 */
#include "macro_fixture.h"

using namespace orv;

namespace {

using Definition = macro_fixture;

// The definition written back, or "refused" with what was reported.
std::string defined(macro_fixture &f, const std::string &text)
{
    // The name ends at the first '(' or space, so "f (x)" gives "f" and "g(x)x" gives "g"; text
    // with neither gives the whole string.
    std::string name = text.substr(0, text.find_first_of("( "));
    if (!f.define(text))
        return "refused: " + f.reported();
    // Only reached after a successful define, so the node is expected to hold a macro record.
    ident_node *node = f.node(name.c_str());
    return reinterpret_cast<const char *>(macro_definition_text(f.reader, node, node->value.macro));
}

TEST_F(Definition, ParametersAndReplacement)
{
    EXPECT_EQ(defined(*this, "f (x)"), "f (x)");
    // Written text is normalised: one space separates the parameter list from the body, and spaces
    // after commas in the list are dropped.
    EXPECT_EQ(defined(*this, "g(x)x"), "g(x) x");
    EXPECT_EQ(defined(*this, "h(a, b) # a ## b"), "h(a,b) #a ## b");
    EXPECT_EQ(defined(*this, "v(x, ...) x __VA_ARGS__"), "v(x,...) x __VA_ARGS__");
    EXPECT_EQ(defined(*this, "w(...) __VA_ARGS__"), "w(...) __VA_ARGS__");
    EXPECT_EQ(defined(*this, "n(x...) x"), "n(x...) x");
    // An empty body still keeps the separating space after the parameter list.
    EXPECT_EQ(defined(*this, "e()"), "e() ");
    // A doubled ## is accepted and marks the record as having extra tokens; expanding p(x) pastes
    // the argument with b to give xb.
    EXPECT_EQ(defined(*this, "p(a) a ## ## b"), "p(a) a ## ## b");
    EXPECT_TRUE(node("p")->value.macro->extra_tokens);
    EXPECT_EQ(expand("p(x)"), "xb");
    EXPECT_EQ(reported(), "");
}

TEST_F(Definition, MalformedDefinitionsAreRefused)
{
    struct {
        const char *text, *report;
    } cases[] = {
        {"f(x,x) x", "3: duplicate macro parameter \"x\"\n"},
        {"f(x) #y", "3: '#' is not followed by a macro parameter\n"},
        {"f(x) ## x", "3: '##' cannot appear at either end of a macro expansion\n"},
        {"f(x) x ##", "3: '##' cannot appear at either end of a macro expansion\n"},
        {"f(x y)", "3: expected ',' or ')', found \"y\"\n"},
        {"f(x,)", "3: expected parameter name, found \")\"\n"},
        {"f(x", "3: expected ')' before end of line\n"},
        {"f(x,", "3: expected parameter name before end of line\n"},
        {"f(... x)", "3: expected ')' after \"...\"\n"},
        {"f(...) __VA_OPT__ x", "3: __VA_OPT__ must be followed by an open parenthesis\n"},
        {"f(...) __VA_OPT__(## x)", "3: '##' cannot appear at either end of __VA_OPT__\n"},
        {"f(...) __VA_OPT__(x", "3: unterminated __VA_OPT__\n"},
    };
    // Every refusal must leave f undefined and x a plain identifier again, so parameters bound
    // during parsing are undone on each error path.
    for (const auto &c : cases) {
        EXPECT_EQ(defined(*this, c.text), std::string("refused: ") + c.report) << c.text;
        EXPECT_FALSE(ident_is_macro(node("f"))) << c.text;
        EXPECT_EQ(node("x")->kind, IDENT_PLAIN) << "parameters restored after " << c.text;
    }
    // In assembler language the check on '#' is not applied, so the same text is accepted and
    // written back unchanged.
    reader->settings.language = CPP_LANG_ASM;
    EXPECT_EQ(defined(*this, "f(x) #y"), "f(x) #y");
}

TEST_F(Definition, VaArgsOutsideAVariadicMacro)
{
    // The flag allowing __VA_ARGS__ is off before and after a variadic definition, so a later
    // non-variadic body that uses it gets a report.
    EXPECT_FALSE(reader->state.va_args_ok);
    ASSERT_TRUE(define("v(...) __VA_ARGS__"));
    EXPECT_FALSE(reader->state.va_args_ok) << "cleared after the definition";
    define("f(x) __VA_ARGS__");
    EXPECT_NE(reported().find("__VA_ARGS__"), std::string::npos);
}

TEST_F(Definition, WhiteSpaceAfterTheName)
{
    // With these settings, a '+' and a '$' right after the name give differently prefixed reports,
    // and C99 without C++ gives the ISO wording.
    reader->settings.c99_mode = 0;
    reader->settings.dollars_in_identifiers = 0;
    ASSERT_TRUE(define("f+"));
    EXPECT_EQ(reported(), "0: missing whitespace after the macro name\n");
    ASSERT_TRUE(define("g$"));
    EXPECT_EQ(reported(), "2: missing whitespace after the macro name\n");
    reader->settings.c99_mode = 1;
    reader->settings.cxx_mode = 0;
    ASSERT_TRUE(define("h+"));
    EXPECT_EQ(reported(), "2: ISO C99 requires whitespace after the macro name\n");
}

TEST_F(Definition, Redefinitions)
{
    // The standard's examples: the first two pairs are the same definition.
    for (const char *d :
         {"OBJ_LIKE (1-1)", "OBJ_LIKE /* white space */ (1-1) /* other */", "FUNC_LIKE(a) ( a )",
          "FUNC_LIKE( a )( /* note the white space */ a /* other */ )"})
        ASSERT_TRUE(define(d)) << d;
    // Matching redefinitions are silent; comments count only as white space, so the second form of
    // each pair matches the first.
    EXPECT_EQ(reported(), "");
    struct {
        const char *text;
    } different[] = {
        {"OBJ_LIKE (0)"}, {"OBJ_LIKE (1 - 1)"}, {"FUNC_LIKE(b) ( a )"}, {"FUNC_LIKE(b) ( b )"}};
    // Each text differs from the current definition in tokens, spacing or parameter names, so each
    // gives a redefinition report and a note at the earlier definition.
    for (const auto &c : different) {
        std::string name = std::string(c.text).substr(0, std::string(c.text).find_first_of("( "));
        ASSERT_TRUE(define(c.text));
        EXPECT_EQ(reported(), "2: \"" + name + "\" redefined\n" +
                                  "5: this is the location of the previous definition\n")
            << c.text;
    }
    // An identical redefinition of a name starting __STDC_ is still reported, but
    // __STDC_LIMIT_MACROS is not.
    ASSERT_TRUE(define("__STDC_FOO 1"));
    ASSERT_TRUE(define("__STDC_FOO 1"));
    EXPECT_EQ(reported(),
              "2: \"__STDC_FOO\" redefined\n5: this is the location of the previous definition\n");
    ASSERT_TRUE(define("__STDC_LIMIT_MACROS 1"));
    ASSERT_TRUE(define("__STDC_LIMIT_MACROS 1"));
    EXPECT_EQ(reported(), "");
}

}  // namespace
