#include "pxp/cpp_traditional.h"

#include <unistd.h>

#include "macro_fixture.h"
#include "pxp/pxp.h"

using namespace orv;

namespace {

struct Traditional : macro_fixture {
    Traditional() { reader->settings.traditional = 1; }

    // The output lines of TEXT, each ended by a new-line.
    std::string scan(const std::string &text)
    {
        std::string copy = text;
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(copy.data()), copy.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        std::string out;
        while (trad_read_logical_line(reader))
            out.append(reinterpret_cast<const char *>(reader->out.base),
                       size_t(reader->out.cur - reader->out.base)) += '\n';
        return out;
    }
};

TEST_F(Traditional, ParametersAreReplacedInsideStrings)
{
    ASSERT_TRUE(define("str(x) \"x is here\""));
    EXPECT_EQ(scan("str(a)\nstr(say \"hi\")\n"), "\"a is here\"\n\"say \\\"hi\\\" is here\"\n");
    EXPECT_EQ(reported(), "");
    EXPECT_STREQ(reinterpret_cast<const char *>(
                     macro_definition_text(reader, node("str"), node("str")->value.macro)),
                 "str(x) \"x is here\"");
}

TEST_F(Traditional, ArgumentsSpanLines)
{
    ASSERT_TRUE(define("f(a, b) [a|b]"));
    EXPECT_EQ(scan("f\n(1,\n2) f (3, (4,5))\n"), "[1| 2] [3| (4,5)]\n");
    EXPECT_EQ(scan("f(1,\n"), "");
    EXPECT_EQ(reported(), "3: unterminated argument list invoking macro \"f\"\n");
}

TEST_F(Traditional, Recursion)
{
    ASSERT_TRUE(define("o o + 1"));
    EXPECT_EQ(scan("o\n"), "o + 1\n");
    EXPECT_EQ(reported(), "3: detected recursion whilst expanding macro \"o\"\n");
    ASSERT_TRUE(define("f(x) f(x)"));
    scan("f(1)\n");
    EXPECT_EQ(reported(), "3: detected recursion whilst expanding macro \"f\"\n");
}

// A replacement calling its own macro twice: after the first recursion no
// call is nested again, so the line ends promptly (the scan runs in a child
// with an alarm) with each refused call left as written.
TEST_F(Traditional, RecursionInsideABranchingReplacementStops)
{
    ASSERT_TRUE(define("f() f() f()"));
    EXPECT_EXIT(
        {
            alarm(10);
            scan("f()\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string refused;
    std::string errors;
    for (int i = 0; i < 22; i++) {
        refused += i == 0 ? "f()" : " f()";
        errors += "3: detected recursion whilst expanding macro \"f\"\n";
    }
    EXPECT_EQ(scan("f()\n"), refused + "\n");
    EXPECT_EQ(reported(), errors);
    ASSERT_TRUE(define("g() h() h()"));
    ASSERT_TRUE(define("h() g() g()"));
    scan("g()\n");
    EXPECT_LT(reported().size(), 2000u);
}

// A call that doubles its argument at each self-nesting: the line's
// expansions stop at a bound, reported once, and reading goes on with the
// next line.
TEST_F(Traditional, GrowingSelfCallStopsAtABound)
{
    ASSERT_TRUE(define("f(x) f((x)x)"));
    std::string out = scan("f(a) b\nc\n");
    EXPECT_EQ(reported(), "3: expansion of macro \"f\" is too large\n");
    EXPECT_LT(out.size(), size_t(8) << 20);
    EXPECT_EQ(out.substr(out.size() - 5), " b\nc\n");
}

// The bound is the reader's setting: a line's expansions may push up to it
// and not a byte more.
TEST_F(Traditional, ExpansionBoundIsASetting)
{
    ASSERT_TRUE(define("ten 0123456789"));
    reader->settings.max_line_expansion = 30;
    EXPECT_EQ(scan("ten ten ten\n"), "0123456789 0123456789 0123456789\n");
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(scan("ten ten ten ten\n"), "0123456789 0123456789 0123456789 \n");
    EXPECT_EQ(reported(), "3: expansion of macro \"ten\" is too large\n");
}

// A built-in's operand is read from its argument text only: an unclosed
// header name stops at the end of it instead of reading on into the lines
// after the call.
TEST_F(Traditional, BuiltinOperandEndsWithItsArguments)
{
    define_predefined_macros(reader, true);
    EXPECT_EXIT(
        {
            alarm(10);
            scan("__has_include(<x)\n#x 1\nint y;\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The macro calls itself inside the arguments of a built-in, each call
    // scanned apart from the contexts outside it.
    ASSERT_TRUE(define("f(x) __has_include(f() x"));
    EXPECT_EXIT(
        {
            alarm(10);
            scan("f())\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(scan("__has_include(<x)\n#x 1\nint y;\n"), "0\nint y;\n");
    EXPECT_EQ(reported(), "3: missing terminating > character\n"
                          "3: no include path in which to search for x)\n"
                          "3: missing ')' after \"__has_include\" operand\n"
                          "3: invalid preprocessing directive #x\n");
}

TEST_F(Traditional, RedefinitionComparesTextUpToWhiteSpace)
{
    ASSERT_TRUE(define("a(x) x  +  \"s  t\""));
    ASSERT_TRUE(define("a(x) x +\t\"s  t\""));
    EXPECT_EQ(reported(), "");
    ASSERT_TRUE(define("a(x) x + \"s t\""));
    EXPECT_EQ(reported(),
              "2: \"a\" redefined\n5: this is the location of the previous definition\n");
    ASSERT_TRUE(define("b  1  2 "));
    ASSERT_TRUE(define("b 1 2"));
    EXPECT_EQ(reported(), "");
}

TEST_F(Traditional, MalformedParameterList)
{
    EXPECT_FALSE(define("f(x,) x"));
    EXPECT_EQ(reported(), "3: syntax error in macro parameter list\n");
    EXPECT_EQ(node("x")->kind, IDENT_PLAIN);
    EXPECT_FALSE(ident_is_macro(node("f")));
}

TEST_F(Traditional, NullDirectiveAndAssemblerHash)
{
    EXPECT_EQ(scan("#\nx\n"), "x\n");
    reader->settings.language = CPP_LANG_ASM;
    EXPECT_EQ(scan("# comment here\n"), "# comment here\n");
}

TEST_F(Traditional, CommentsInOutput)
{
    reader->settings.drop_comments = 0;
    EXPECT_EQ(scan("a /* c */ b\n"), "a /* c */ b\n");
    reader->settings.drop_comments = 1;
    EXPECT_EQ(scan("a /* c */ b\n"), "a  b\n");
}

}  // namespace
