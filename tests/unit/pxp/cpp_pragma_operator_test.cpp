#include "pxp/cpp_pragma.h"

#include <vector>

#include "macro_fixture.h"
#include "pxp/pxp.h"

using namespace orv;

namespace {

struct Pragmas : macro_fixture {
    // Predefined macros are defined so that __COUNTER__ exists as a built-in for the pop test.
    Pragmas() { define_predefined_macros(reader, true); }
};

TEST_F(Pragmas, PushAndPopMacro)
{
    // Trace: 1 is pushed, then X is undefined, redefined as 2 and pushed again. Redefining it as 3
    // without #undef gives the report below. X gives 3, the first pop restores 2 and the second
    // restores 1. The third pop finds an empty stack and leaves 1, and popping a name that was
    // never pushed is silent, so the last X is also 1.
    EXPECT_EQ(expand("#define X 1\n"
                     "#pragma push_macro(\"X\")\n"
                     "#undef X\n"
                     "#define X 2\n"
                     "#pragma push_macro(\"X\")\n"
                     "#define X 3\n"
                     "X\n"
                     "#pragma pop_macro(\"X\")\n"
                     "X\n"
                     "#pragma pop_macro(\"X\")\n"
                     "X\n"
                     "#pragma pop_macro(\"X\")\n"
                     "#pragma pop_macro(\"never\")\n"
                     "X\n"),
              "3 2 1 1");
    EXPECT_EQ(reported(),
              "2: \"X\" redefined\n5: this is the location of the previous definition\n");
}

TEST_F(Pragmas, PopRestoresBuiltinAndUndefinedNames)
{
    // A built-in and a name with no definition are pushed. The pops give __COUNTER__ back its
    // built-in kind and leave U with no macro, undoing both the #undef and the #define.
    expand("#pragma push_macro(\"__COUNTER__\")\n"
           "#pragma push_macro(\"U\")\n"
           "#undef __COUNTER__\n"
           "#define U 1\n"
           "#pragma pop_macro(\"__COUNTER__\")\n"
           "#pragma pop_macro(\"U\")\n");
    EXPECT_EQ(node("__COUNTER__")->kind, IDENT_BUILTIN_MACRO);
    EXPECT_FALSE(ident_is_macro(node("U")));
    reported();
    // An unquoted name and a missing pair of parentheses are each rejected.
    expand("#pragma push_macro(U)\n#pragma pop_macro \"U\"\n");
    EXPECT_EQ(reported(), "3: invalid #pragma push_macro directive\n"
                          "2: extra tokens at end of #pragma directive\n"
                          "3: invalid #pragma pop_macro directive\n");
}

TEST_F(Pragmas, PragmaOperator)
{
    // The operator yields no tokens, and its string is destringized so that the escaped quotes
    // enclose the warning text.
    EXPECT_EQ(expand("a _Pragma(\"ORV warning \\\"hi\\\"\") b"), "a b");
    EXPECT_EQ(reported(), "0: hi\n");
    EXPECT_EQ(expand("#define P(x) _Pragma(\"ORV error \\\"boom\\\"\") x\nP(1) P(2)\n"), "1 2");
    EXPECT_EQ(reported(), "3: boom\n3: boom\n");
    // An operand without parentheses, a character literal and a missing close parenthesis all get
    // the same report.
    for (const char *bad : {"_Pragma 1", "_Pragma('x')", "_Pragma(\"x\""}) {
        expand(bad);
        EXPECT_EQ(reported(), "3: _Pragma takes a parenthesized string literal\n") << bad;
    }
}

TEST_F(Pragmas, DeferredPragmaFromAMacro)
{
    // Registers omp parallel as deferred with number 7, so it reaches the token stream instead of
    // being run.
    cpp_add_deferred_pragma(reader, "omp", "parallel", 7, false, false);
    std::string text = "#define D _Pragma(\"omp parallel for\") y\nD\n";
    source_buffer *buffer = cpp_enter_buffer(
        reader, reinterpret_cast<const unsigned char *>(text.data()), text.size(), true);
    // Makes cpp_next_token return TOKEN_EOF at the end of this buffer.
    buffer->flags |= BUFFER_RETURN_AT_END;
    std::vector<const lexed_token *> seen;
    for (const lexed_token *token; (token = cpp_next_token(reader))->kind != TOKEN_EOF;)
        if (token->kind != TOKEN_PADDING)
            seen.push_back(token);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0]->kind, TOKEN_PRAGMA);
    EXPECT_EQ(seen[0]->value.pragma, 7u);
    EXPECT_TRUE(cpp_token_is_identifier(seen[1], "for"));
    EXPECT_TRUE(seen[1]->flags & TF_NO_EXPAND);
    EXPECT_EQ(seen[2]->kind, TOKEN_PRAGMA_EOL);
    EXPECT_EQ(seen[1]->location, seen[2]->location);
    EXPECT_TRUE(cpp_token_is_identifier(seen[3], "y"));
    EXPECT_EQ(reported(), "");
}

// Argument pre-expansion keeps pointers to the tokens a _Pragma pushes
// after their context is popped; they stay as they were until used.
TEST_F(Pragmas, DeferredPragmaInAnArgument)
{
    cpp_add_deferred_pragma(reader, "omp", "parallel", 7, false, false);
    auto spell = [this](const std::string &text) {
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(text.data()), text.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        std::string out;
        for (const lexed_token *token; (token = cpp_next_token(reader))->kind != TOKEN_EOF;)
            if (token->kind == TOKEN_PRAGMA)
                out += "<pragma " + std::to_string(token->value.pragma) + ">";
            else if (token->kind == TOKEN_PRAGMA_EOL)
                out += "<eol>";
            else if (token->kind != TOKEN_PADDING)
                out +=
                    reinterpret_cast<const char *>(token_text_of(reader, token)) + std::string(" ");
        return out;
    };
    const std::string text = "#define R(x) x\n#define V(...) [__VA_ARGS__]\n"
                             "R(a _Pragma(\"omp parallel for\") b)\n"
                             "V(c _Pragma(\"omp parallel\") R(d))\n";
    std::string first = spell(text);
    EXPECT_EQ(first, "a <pragma 7>for <eol>b [ c <pragma 7><eol>d ] ");
    // A second run over the same text must give the same spelling, so the pointers kept during
    // pre-expansion still see unchanged tokens.
    EXPECT_EQ(spell(text), first);
    EXPECT_EQ(reported(), "");
}

TEST_F(Pragmas, UnknownPragmaGoesToTheHook)
{
    expand("#pragma unknown thing\n");
    EXPECT_EQ(reported(), "");
    // These are static so that the captureless lambda, which converts to the hook's function
    // pointer, can reach them.
    static int calls;
    static std::string next;
    calls = 0;
    reader->hooks.def_pragma = [](cpp_session *r, location_t) {
        calls++;
        next = reinterpret_cast<const char *>(token_text_of(r, cpp_next_token(r)));
    };
    expand("#pragma unknown thing\n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(next, "unknown") << "the pragma's tokens are read again by the hook";
}

TEST_F(Pragmas, PoisonAndDiagnosticPragmas)
{
    // Poisoning a defined macro reports it and removes the definition, and poisoning p a second
    // time adds no report.
    expand("#define m 1\n#pragma ORV poison m p\n#pragma ORV poison p\n");
    EXPECT_EQ(reported(), "0: poisoning existing macro \"m\"\n");
    EXPECT_TRUE(node("p")->flags & IDENT_POISONED);
    EXPECT_FALSE(ident_is_macro(node("m")));
    // A number where a name belongs, a warning without a string and an error with an empty string
    // are each rejected.
    expand("#pragma ORV poison 1\n#pragma ORV warning 1\n#pragma ORV error \"\"\n");
    EXPECT_EQ(reported(), "3: invalid #pragma ORV poison directive\n"
                          "3: invalid \"#pragma ORV warning\" directive\n"
                          "3: invalid \"#pragma ORV error\" directive\n");
}

}  // namespace
