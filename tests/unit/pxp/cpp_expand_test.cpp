#include "macro_fixture.h"

#include <string>
#include <utility>
#include <vector>

using namespace orv;

namespace {

using Expansion = macro_fixture;

// COUNT copies of WORD, one space apart.
std::string words(int count, const char *word)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::string(i > 0 ? " " : "") + word;
    return text;
}

// The replacement examples of the C standard, with the results it gives.
TEST_F(Expansion, RescanningAndFurtherReplacement)
{
    for (const char *d : {"x 3", "f(a) f(x * (a))"})
        ASSERT_TRUE(define(d)) << d;
    undef("x");
    for (const char *d : {"x 2", "g f", "z z[0]", "h g(~", "m(a) a(w)", "w 0,1", "t(a) a",
                          "p() int", "q(x) x", "r(x,y) x ## y", "str(x) # x"})
        ASSERT_TRUE(define(d)) << d;
    for (uint8_t tracking : {2, 1, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_EQ(expand("f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);"),
                  tokens("f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);"));
        EXPECT_EQ(expand("g(x+(3,4)-w) | h 5) & m\n(f)^m(m);"),
                  tokens("f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);"));
        EXPECT_EQ(expand("p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };"),
                  tokens("int i[] = { 1, 23, 4, 5, };"));
        EXPECT_EQ(expand("char c[2][6] = { str(hello), str() };"),
                  tokens("char c[2][6] = { \"hello\", \"\" };"));
    }
    EXPECT_EQ(reported(), "");
}

TEST_F(Expansion, StringifyingAndPasting)
{
    for (const char *d : {"str(s) # s", "xstr(s) str(s)",
                          "debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", x ## s, x ## t)",
                          "INCFILE(n) vers ## n", "glue(a, b) a ## b", "xglue(a, b) glue(a, b)",
                          "HIGHLOW \"hello\"", "LOW LOW \", world\""})
        ASSERT_TRUE(define(d)) << d;
    EXPECT_EQ(expand("debug(1, 2);"),
              tokens("printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);"));
    EXPECT_EQ(
        expand("fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n"
               " == 0) str(: @\\n), s);"),
        tokens("fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": @\\n\", s);"));
    EXPECT_EQ(expand("xstr(INCFILE(2).h)"), "\"vers2.h\"");
    EXPECT_EQ(expand("glue(HIGH, LOW);"), tokens("\"hello\";"));
    EXPECT_EQ(expand("xglue(HIGH, LOW)"), tokens("\"hello\" \", world\""));
    EXPECT_EQ(reported(), "");
}

TEST_F(Expansion, PlacemarkersInPasting)
{
    ASSERT_TRUE(define("t(x,y,z) x ## y ## z"));
    EXPECT_EQ(expand("int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
                     " t(10,,), t(,11,), t(,,12), t(,,) };"),
              tokens("int j[] = { 123, 45, 67, 89, 10, 11, 12, };"));
}

TEST_F(Expansion, HashHashFromAnExpansionIsNotAnOperator)
{
    for (const char *d : {"hash_hash # ## #", "mkstr(a) # a", "in_between(a) mkstr(a)",
                          "join(c, d) in_between(c hash_hash d)"})
        ASSERT_TRUE(define(d)) << d;
    EXPECT_EQ(expand("char p[] = join(x, y);"), tokens("char p[] = \"x ## y\";"));
}

TEST_F(Expansion, VariableArguments)
{
    for (const char *d :
         {"debug(...) fprintf(stderr, __VA_ARGS__)", "showlist(...) puts(#__VA_ARGS__)",
          "report(test, ...) ((test)?puts(#test): printf(__VA_ARGS__))"})
        ASSERT_TRUE(define(d)) << d;
    EXPECT_EQ(expand("debug(\"Flag\");"), tokens("fprintf(stderr, \"Flag\");"));
    EXPECT_EQ(expand("debug(\"X = %d\\n\", x);"), tokens("fprintf(stderr, \"X = %d\\n\", x);"));
    EXPECT_EQ(expand("showlist(The first, second, and third items.);"),
              tokens("puts(\"The first, second, and third items.\");"));
    EXPECT_EQ(expand("report(x>y, \"x is %d but y is %d\", x, y);"),
              tokens("((x>y)?puts(\"x>y\"): printf(\"x is %d but y is %d\", x, y));"));
}

TEST_F(Expansion, VaOpt)
{
    ASSERT_TRUE(define("F(a, ...) f(a __VA_OPT__(,) __VA_ARGS__)"));
    ASSERT_TRUE(define("E"));
    EXPECT_EQ(expand("F(1) F(1, E) F(1, 2, 3)"), tokens("f(1) f(1) f(1, 2, 3)"));
    ASSERT_TRUE(define("G(x, ...) a ## __VA_OPT__(x) b"));
    EXPECT_EQ(expand("G(1) G(1, 2)"), tokens("a b a1 b"));
}

TEST_F(Expansion, CommaBeforeAnEmptyVariadicArgument)
{
    ASSERT_TRUE(define("e(fmt, ...) fmt , ## __VA_ARGS__"));
    ASSERT_TRUE(define("g(...) x , ## __VA_ARGS__"));
    EXPECT_EQ(expand("e(a) e(a,) e(a,b)"), tokens("a a , a , b"));
    EXPECT_EQ(expand("g()"), "x");
    reader->settings.strict_std = 1;
    EXPECT_EQ(expand("g()"), "x ,");
}

TEST_F(Expansion, RecursionStopsAndTheNameStaysUnexpanded)
{
    ASSERT_TRUE(define("foo foo + 1"));
    ASSERT_TRUE(define("id(x) x"));
    ASSERT_TRUE(define("a b"));
    ASSERT_TRUE(define("b a"));
    EXPECT_EQ(expand("foo id(foo) a b"), "foo + 1 foo + 1 a b");
    ASSERT_TRUE(define("f(x) g(x"));
    ASSERT_TRUE(define("k(x) f(x) + 1)"));
    EXPECT_EQ(expand("k(2)"), tokens("g(2 + 1)"));
}

// An invocation inside an argument takes its arguments from the enclosing
// argument's tokens in place; the enclosing argument still reads whole
// afterwards when it is also stringified or pasted.
TEST_F(Expansion, ArgumentsInsideArgumentsLeaveTheirTokensIntact)
{
    for (const char *d :
         {"T(x) x #x", "H(x) x e_ ## x", "V(...) __VA_ARGS__ #__VA_ARGS__", "P(x) x"})
        ASSERT_TRUE(define(d)) << d;
    struct {
        const char *text, *expected;
    } cases[] = {
        {"T(T(a) b)", "a \"a\" b \"T(a) b\""},
        {"H(H(a))", "a e_a e_H(a)"},
        {"T(T(T(z)))", "z \"z\" \"T(z)\" \"T(T(z))\""},
        {"V(V(a, b), c)", "a, b \"a, b\", c \"V(a, b), c\""},
        {"P(T(P(q) r))", "q r \"P(q) r\""},
    };
    for (uint8_t tracking : {2, 1, 0}) {
        reader->settings.track_macro_expansion = tracking;
        for (const auto &c : cases)
            EXPECT_EQ(expand(c.text), tokens(c.expected)) << c.text << " at " << int(tracking);
    }
    EXPECT_EQ(reported(), "");
}

// Each level of a nested invocation reads the paddings of the levels inside
// it; those that change no spacing fold into one, so the token stream of a
// deep nest is as long as that of a shallow one.
TEST_F(Expansion, NestedInvocationsAddNoPaddingPerLevel)
{
    ASSERT_TRUE(define("P(x) x"));
    auto stream_length = [this](int depth) {
        std::string line;
        for (int i = 0; i < depth; i++)
            line += "P(";
        line += "1" + std::string(size_t(depth), ')') + "\n";
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        int length = 0;
        while (cpp_next_token(reader)->kind != TOKEN_EOF)
            length++;
        return length;
    };
    for (uint8_t tracking : {2, 1, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_EQ(stream_length(60), stream_length(3)) << "at " << int(tracking);
    }
}

// A line of many invocations of one macro takes a slot of the token runs
// for each token it holds and for the padding after each macro name (all
// different tokens), and a few more: the paddings made for the same
// replacement tokens are shared, and the tokens stay as they were.
TEST_F(Expansion, InvocationsShareTheirPaddings)
{
    ASSERT_TRUE(define("F(x) [x]"));
    auto slots_used = [this](int invocations) {
        std::string line;
        for (int i = 0; i < invocations; i++)
            line += i % 2 ? "F(a) " : "F( b )";
        line += "\n";
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        std::string spelled;
        for (const lexed_token *token; (token = cpp_next_token(reader))->kind != TOKEN_EOF;)
            if (token->kind != TOKEN_PADDING)
                spelled += reinterpret_cast<const char *>(token_text_of(reader, token));
        EXPECT_EQ(spelled.substr(0, 12), "[b][a][b][a]");
        size_t used = size_t(reader->cur_token - reader->cur_run->base);
        for (const token_block *run = reader->cur_run->previous; run != nullptr;
             run = run->previous)
            used += size_t(run->limit - run->base);
        return used;
    };
    for (uint8_t tracking : {2, 1, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_LT(slots_used(1000), 5 * 1000 + 100) << "at " << int(tracking);
    }
}

// An invocation nested in an argument takes its own arguments without
// reading them token by token again, and an argument takes the result of
// the invocation in it without reading it token by token, so the tokens
// read one by one from macro contexts grow linearly with the depth, in
// running text and in #if.
TEST_F(Expansion, NestedInvocationsReadLinearlyManyTokens)
{
    ASSERT_TRUE(define("P(x) x"));
    ASSERT_TRUE(define("Q(x, ...) x"));
    ASSERT_TRUE(define("R(x) (x)"));
    auto tokens_read = [this](const char *opening, const char *closing, int depth, bool in_if) {
        std::string line = in_if ? "#if " : "";
        for (int i = 0; i < depth; i++)
            line += opening;
        line += "1";
        for (int i = 0; i < depth; i++)
            line += closing;
        line += in_if ? "\n#endif\n" : "\n";
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        size_t before = reader->context_tokens_read;
        while (cpp_next_token(reader)->kind != TOKEN_EOF)
            ;
        return reader->context_tokens_read - before;
    };
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        for (bool in_if : {false, true})
            for (auto [opening, closing] :
                 {std::pair{"P(", ")"}, std::pair{"Q(", ", 2, 3)"}, std::pair{"R(", ")"}}) {
                size_t shallow = tokens_read(opening, closing, 400, in_if);
                size_t deep = tokens_read(opening, closing, 800, in_if);
                EXPECT_LT(deep, 2 * shallow + 100)
                    << opening << (in_if ? " in #if" : "") << " at " << int(tracking);
            }
    }
    EXPECT_EQ(reported(), "");
}

// Each level of P(P(...P(1)...)) hands on the tokens of the level inside
// it and two of its own. Its map holds the inner level's consecutive
// locations as one run, so the locations all maps hold grow linearly with
// the depth, at both tracking levels, in running text and in #if, and
// the number still resolves to where it was written.
TEST_F(Expansion, NestedInvocationsMapLinearlyManyLocations)
{
    ASSERT_TRUE(define("P(x) (x)"));
    auto words_held = [this](int depth, bool in_if) {
        std::string line = in_if ? "#if " : "";
        for (int i = 0; i < depth; i++)
            line += "P(";
        line += "1" + std::string(size_t(depth), ')') + (in_if ? "\n#endif\n" : "\n");
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        unsigned before = table.macro_maps_used;
        int columns = 0;
        location_t location;
        for (const lexed_token *token;
             (token = cpp_next_token_with_location(reader, &location))->kind != TOKEN_EOF;) {
            if (token->kind == TOKEN_PADDING)
                continue;
            const file_line_map *map;
            location_t spelling =
                linemap_resolve_location(&table, location, LRK_SPELLING_LOCATION, &map);
            if (token->kind == TOKEN_NUMBER && reader->settings.track_macro_expansion == 2)
                EXPECT_EQ(linemap_expand_location(&table, map, spelling).column, 2 * depth + 1);
            columns++;
        }
        EXPECT_EQ(columns, in_if ? 0 : 2 * depth + 1);
        size_t words = 0;
        for (unsigned i = before; i < table.macro_maps_used; i++) {
            const expansion_line_map &map = table.macro_maps[i];
            words += linemap_macro_map_words(&table, &map);
        }
        return words;
    };
    for (uint8_t tracking : {2, 1}) {
        reader->settings.track_macro_expansion = tracking;
        for (bool in_if : {false, true}) {
            size_t shallow = words_held(400, in_if);
            size_t deep = words_held(800, in_if);
            EXPECT_GT(shallow, 400u);
            EXPECT_LT(deep, 2 * shallow + 100)
                << (in_if ? "in #if" : "") << " at " << int(tracking);
        }
    }
    EXPECT_EQ(reported(), "");
}

// An argument that has taken a run of tokens meets a longer run (of its own
// tokens, which count once they are taken) that its room cannot grow to
// hold under the bound a client sets (four times the result's): the
// expansion stops with the tokens that fit, and nothing after the bound is
// read one token at a time (each such read would scan the rest of the run
// again).
TEST_F(Expansion, ArgumentRunPastTheBoundStopsAtOnce)
{
    ASSERT_TRUE(define("I(x) x"));
    ASSERT_TRUE(define("D(x) x x x x x x x x x x x x x x x x"));
    reader->settings.max_expansion_tokens = 1 << 12;
    std::string many;
    for (int i = 0; i < 16384; i++)
        many += " b";
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        size_t before = reader->context_tokens_read;
        EXPECT_EQ(expand("I(D(D(a a a a a a a a a))" + many + ")"), "I");
        EXPECT_EQ(reported(), "3: expansion of macro \"I\" holds more than 16384 tokens at once\n");
        EXPECT_LT(reader->context_tokens_read - before, 100u) << int(tracking);
    }
}

// The result an outermost expansion hands on and the tokens it holds at
// once are bounded apart: an argument substituted twice (once measured,
// once handed on) passes though its expansion holds twice the result's
// bound; a result past the bound stops at the token that passes it and
// the rest of the expansion is dropped; what is held at once stops at
// four times the result's bound.
TEST_F(Expansion, HeldAndHandedOnTokensAreBoundedApart)
{
    for (const char *d :
         {"SIZE(x) n", "TWICE(x) SIZE(x) x", "FOUR(x) x x x x", "ALL(x) FOUR(FOUR(x))"})
        ASSERT_TRUE(define(d)) << d;
    reader->settings.max_expansion_tokens = 1 << 10;
    struct bound_case {
        std::string use, result, report;
    };
    const bound_case cases[] = {
        {"TWICE(" + words(1023, "a") + ") b", "n " + words(1023, "a") + " b", ""},
        {"TWICE(" + words(1024, "a") + ") b", "n " + words(1024, "a") + " b",
         "3: expansion of macro \"TWICE\" makes more than 1024 tokens\n"},
        {"ALL(" + words(64, "a") + ") b", words(1024, "a") + " b", ""},
        {"ALL(" + words(65, "a") + ") b", words(1025, "a") + " b",
         "3: expansion of macro \"ALL\" makes more than 1024 tokens\n"},
        {"FOUR(FOUR(" + words(1025, "a") + ")) b", "FOUR b",
         "3: expansion of macro \"FOUR\" holds more than 4096 tokens at once\n"},
    };
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        for (const bound_case &c : cases) {
            EXPECT_EQ(expand(c.use), c.result) << c.use.substr(0, 20) << " at " << int(tracking);
            EXPECT_EQ(reported(), c.report) << c.use.substr(0, 20) << " at " << int(tracking);
        }
    }
}

// A few tokens that stringize or paste their own result again double its
// text at each step: the text '#' and '##' make in one outermost expansion
// is bounded at 16 bytes per token of the token bound, and the expansion
// stops there (twenty steps would take megabytes here, gigabytes under the
// reader's own bound). Below the bound the same macros expand whole.
TEST_F(Expansion, TextMadeByStringizingAndPastingIsBounded)
{
    for (const char *d : {"S(x) #x", "T(x) S(x)", "C(x) x ## x", "D(x) C(x)"})
        ASSERT_TRUE(define(d)) << d;
    reader->settings.max_expansion_tokens = 1 << 10;
    auto nest = [](const char *name, int depth, const char *inner) {
        std::string text;
        for (int i = 0; i < depth; i++)
            text += std::string(name) + "(";
        return text + inner + std::string(size_t(depth), ')');
    };
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_EQ(expand(nest("D", 3, "ab")), "abababababababab");
        EXPECT_EQ(reported(), "");
        EXPECT_EQ(expand(nest("T", 2, R"("\\")")), R"("\"\\\"\\\\\\\\\\\"\"")");
        EXPECT_EQ(reported(), "");
        EXPECT_EQ(expand(nest("D", 20, "a")), "D");
        EXPECT_EQ(reported(), "3: expansion of macro \"D\" makes more than 16384 bytes of text "
                              "with '#' and '##'\n");
        EXPECT_EQ(expand(nest("T", 20, R"("\\")")), "T");
        EXPECT_EQ(reported(), "3: expansion of macro \"T\" makes more than 16384 bytes of text "
                              "with '#' and '##'\n");
    }
}

// The bytes counted under the text bound are those the strings and pasted
// names hold, not the room taken to make them (ten bytes a character of a
// name, where universal character names could stand): 512 pasted names of
// 12 bytes, and one string of 1489 names of ten bytes (16380 bytes with its
// spaces, quotes and NUL), fit in 16384; with a name more the expansion
// stops.
TEST_F(Expansion, TextBoundCountsTheTextMade)
{
    ASSERT_TRUE(define("C(a, b) a ## b"));
    ASSERT_TRUE(define("P0 C(ABCDEFGHIJ, 12)"));
    for (int i = 1; i <= 9; i++)
        ASSERT_TRUE(define("P" + std::to_string(i) + " P" + std::to_string(i - 1) + " P" +
                           std::to_string(i - 1)));
    ASSERT_TRUE(define("S(x) #x"));
    reader->settings.max_expansion_tokens = 1 << 10;
    const std::string names = words(1489, "ABCDEFGHIJ"), pasted = words(512, "ABCDEFGHIJ12");
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_EQ(expand("P9"), pasted);
        EXPECT_EQ(reported(), "");
        EXPECT_EQ(expand("S(" + names + ")"), "\"" + names + "\"");
        EXPECT_EQ(reported(), "");
        EXPECT_EQ(expand("S(" + names + " ABCDEFGHIJ)"), "S");
        EXPECT_EQ(reported(), "3: expansion of macro \"S\" makes more than 16384 bytes of text "
                              "with '#' and '##'\n");
    }
}

// Two like uses on consecutive lines: the second one's maps share the
// shapes the first one's made, and each of its tokens resolves in every
// mode where the first one's token does, a line further down where that
// is the use's line. The uses cover a list's first and last tokens,
// arguments, pasted and stringified ones, __VA_OPT__ and nesting.
TEST_F(Expansion, LikeExpansionsResolveAlike)
{
    for (const char *d : {"ONE 1", "ID(x) x", "SQ(x) ((x) * (x))", "CAT_(a, b) a ## b",
                          "CAT(a, b) CAT_(a, b)", "STR(x) #x", "LAST(x) x + 9",
                          "OPT(a, ...) f(a __VA_OPT__(, __VA_ARGS__) #__VA_OPT__(a ## a))"})
        ASSERT_TRUE(define(d)) << d;
    static const char *const uses[] = {
        "ONE",           "SQ(y)",  "ID(ID(ONE))",  "CAT(g, 5)",     "CAT(ONE, x)",
        "STR(a  ONE b)", "OPT(1)", "OPT(1, 2, 3)", "SQ(SQ(z + 1))", "ID(LAST(ONE)) ONE",
    };
    auto resolved = [this](location_t location, int mode) {
        const file_line_map *map;
        location = linemap_resolve_location(&table, location, mode, &map);
        return linemap_expand_location(&table, map, location);
    };
    for (uint8_t tracking : {2, 1}) {
        reader->settings.track_macro_expansion = tracking;
        for (const char *use : uses) {
            // Below the definitions' lines.
            std::string text = "\n\n\n" + std::string(use) + "\n" + use + "\n";
            source_buffer *buffer = cpp_enter_buffer(
                reader, reinterpret_cast<const unsigned char *>(text.data()), text.size(), true);
            buffer->flags |= BUFFER_RETURN_AT_END;
            std::vector<std::pair<std::string, location_t>> read;
            location_t location;
            for (const lexed_token *token;
                 (token = cpp_next_token_with_location(reader, &location))->kind != TOKEN_EOF;)
                if (token->kind != TOKEN_PADDING)
                    read.emplace_back(reinterpret_cast<const char *>(token_text_of(reader, token)),
                                      location);
            ASSERT_EQ(read.size() % 2, 0u) << use;
            size_t half = read.size() / 2;
            int use_line = resolved(read[0].second, LRK_MACRO_EXPANSION_POINT).line;
            for (size_t i = 0; i < half; i++) {
                const auto &first = read[i], &second = read[half + i];
                EXPECT_EQ(first.first, second.first) << use;
                for (int mode : {LRK_MACRO_EXPANSION_POINT, LRK_SPELLING_LOCATION,
                                 LRK_MACRO_DEFINITION_LOCATION}) {
                    location_parts a = resolved(first.second, mode);
                    location_parts b = resolved(second.second, mode);
                    EXPECT_EQ(b.line, a.line + (a.line == use_line ? 1 : 0))
                        << use << ", token " << i << ", mode " << mode << " at " << int(tracking);
                    EXPECT_EQ(b.column, a.column)
                        << use << ", token " << i << ", mode " << mode << " at " << int(tracking);
                }
            }
        }
    }
    EXPECT_GT(table.shapes_used, 10u);
    EXPECT_EQ(reported(), "");
}

TEST_F(Expansion, FunctionLikeNameWithoutArguments)
{
    ASSERT_TRUE(define("f(x) [x]"));
    EXPECT_EQ(expand("f\n+ f (1)"), "f + [ 1 ]");
    reader->settings.warn_traditional = 1;
    EXPECT_EQ(expand("f;"), "f ;");
    EXPECT_EQ(reported(),
              "0: function-like macro \"f\" must be used with arguments in traditional C\n");
}

TEST_F(Expansion, ArgumentCountErrors)
{
    ASSERT_TRUE(define("two(a, b) a b"));
    EXPECT_EQ(expand("two(1, 2, 3) two(1)"), "two two");
    EXPECT_EQ(reported(), "3: macro \"two\" passed 3 arguments, but takes just 2\n"
                          "3: macro \"two\" requires 2 arguments, but only 1 given\n");
    EXPECT_EQ(expand("two(1,"), "two");
    EXPECT_EQ(reported(), "3: unterminated argument list invoking macro \"two\"\n");
}

TEST_F(Expansion, StringifyingSpacingAndEscapes)
{
    ASSERT_TRUE(define("s(x) #x"));
    EXPECT_EQ(expand("s(a   \"b\\n\"c)"), "\"a \\\"b\\\\n\\\"c\"");
    EXPECT_EQ(expand("s( \\ )"), "\"\"");
    EXPECT_EQ(reported(), "0: invalid string literal, ignoring final '\\'\n");
}

// An identifier whose invalid universal character name leaves its name
// shorter than its spelling is stringized as written, within the room
// reserved for it (the sanitizer build reports a write past it).
TEST_F(Expansion, StringifyingAnIdentifierWithAnInvalidUcn)
{
    ASSERT_TRUE(define("s(x) #x"));
    EXPECT_EQ(expand("s(\\UF0020203)"), "\"\\UF0020203\"");
    EXPECT_EQ(reported(), "3: \\UF0020203 is not a valid universal character\n");
}

TEST_F(Expansion, PastingThatFormsNoToken)
{
    ASSERT_TRUE(define("cat(a, b) a ## b"));
    EXPECT_EQ(expand("cat(x, 1) cat(/, /) cat(+, -)"), "x1 / / + -");
    EXPECT_EQ(reported(), "3: pasting \"/\" and \"/\" does not give a valid preprocessing token\n"
                          "3: pasting \"+\" and \"-\" does not give a valid preprocessing token\n");
    reader->settings.language = CPP_LANG_ASM;
    EXPECT_EQ(expand("cat(/, /)"), "/ /");
    EXPECT_EQ(reported(), "");
}

// Arguments may be taken from the array of the context they were read from
// without a copy. Collecting a later argument may read past that context's
// end (here, in assembler, a directive line ends the arguments of both
// invocations), and the array stays until the arguments are given back.
TEST_F(Expansion, ArgumentsTakenFromAContextThatEndsStayReadable)
{
    reader->settings.language = CPP_LANG_ASM;
    ASSERT_TRUE(define("Q(a,b,c)R(,b,c"));
    EXPECT_EQ(expand("Q(,b,(\n#define R(a,b,c)[b,c]\n#x\n#y"), "[ b , ( x ] y");
    EXPECT_EQ(reported(), "");
}

// An argument borrowed from a context that ends, followed by one long
// enough to need more room: the ended context's array stays with the
// arguments and goes back with them (the sanitizer build reports a leak).
TEST_F(Expansion, ArgumentsTakenFromAContextThatEndsGoBackWithTheInvocation)
{
    ASSERT_TRUE(define("F(x,y) [x|y]"));
    ASSERT_TRUE(define("L F(a,"));
    ASSERT_TRUE(define("ID(x) x"));
    std::string many;
    for (int i = 0; i < 1200; i++)
        many += " t";
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        EXPECT_EQ(expand("L" + many + ")"), tokens("[a|" + many + "]"));
        EXPECT_EQ(expand("ID(ID(L) b)"), "F b");
        EXPECT_EQ(reported(), "3: unterminated argument list invoking macro \"F\"\n");
    }
}

// Reading may stop inside an expansion (the compiler stops at a fatal
// error): the reader, freed then, gives back the buffers of the contexts
// still open (the sanitizer build reports a leak).
TEST_F(Expansion, ReaderFreedInsideAnExpansionGivesBackItsBuffers)
{
    ASSERT_TRUE(define("R(x) x"));
    static const char text[] = "R(R(a b)) c\n";
    orv::cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(text), sizeof text - 1,
                          true);
    const orv::lexed_token *token;
    do
        token = orv::cpp_next_token(reader);
    while (token->kind == orv::TOKEN_PADDING);
    EXPECT_STREQ(reinterpret_cast<const char *>(orv::token_text_of(reader, token)), "a");
}

TEST_F(Expansion, CountersOfTheLineTable)
{
    long expanded = pxp_expanded_macro_count, tokens_before = pxp_macro_token_count;
    ASSERT_TRUE(define("one 1"));
    ASSERT_TRUE(define("pair(a) a a"));
    EXPECT_EQ(expand("one pair(one)"), "1 1 1");
    EXPECT_GE(pxp_expanded_macro_count - expanded, 2);
    EXPECT_GE(pxp_macro_token_count - tokens_before, 3);
}

TEST_F(Expansion, ConditionalMacrosAskTheClient)
{
    ASSERT_TRUE(define("vector V"));
    node("vector")->flags |= IDENT_CONDITIONAL_MACRO;
    EXPECT_EQ(expand("vector int"), "vector int") << "no hook: never expanded";
    reader->hooks.macro_to_expand = [](cpp_session *r, const lexed_token *token) -> ident_node * {
        const lexed_token *next = cpp_look_ahead(r, 0);
        return cpp_token_is_identifier(next, "int") ? token->value.name.node : nullptr;
    };
    EXPECT_EQ(expand("vector int vector x"), "V int vector x");
}

TEST_F(Expansion, VirtualLocations)
{
    ASSERT_TRUE(define("one 1"));
    ASSERT_TRUE(define("id(x) x"));
    for (uint8_t tracking : {2, 0}) {
        reader->settings.track_macro_expansion = tracking;
        std::string line = "id(one)\n";
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        location_t location;
        const lexed_token *token;
        do
            token = cpp_next_token_with_location(reader, &location);
        while (token->kind == TOKEN_PADDING);
        ASSERT_EQ(token->kind, TOKEN_NUMBER);
        EXPECT_EQ(linemap_is_macro_location(&table, location), tracking != 0);
        while (cpp_next_token(reader)->kind != TOKEN_EOF)
            ;
    }
}

// When the macro location range is used up, whichever expansion asks for
// the map that no longer fits, the run goes on as without tracking: every
// token is where it is without tracking (at its expansion point).
TEST_F(Expansion, UsedUpMacroLocationsEndTracking)
{
    struct {
        const char *definition;
        const char *text;
        location_t room;  // the macro locations left
    } cases[] = {
        {"O a b c", "O O", 2},            // the replacement of O
        {"F(x) [x]", "F(1) F(2)", 5},     // the second substitution
        {"F(x) [x]", "F(F(1)) F(2)", 5},  // the substitution around an argument
        {"F(x) [x]", "F(F(1)) F(2)", 4},  // the substitution in an argument
        {"L __LINE__", "L\nL", 1},        // the built-in in a tracked context
    };
    auto run = [this](const char *definition, const char *text, uint8_t tracking, location_t room) {
        cpp_free_session(reader);
        linemap_free_table(&table);
        linemap_table_init(&table, 1);
        reader = cpp_new_session(CPP_LANG_GNUCXX17, nullptr, &table);
        reader->hooks.diagnostic = record;
        cpp_notify_file_change(reader, LC_ENTER, "main.c", 1, 0);
        reader->settings.track_macro_expansion = tracking;
        if (room != 0)
            linemap_reserve_map(&table, LINE_MAP_MIN_MACRO_LOCATION + room);
        EXPECT_TRUE(define(definition));
        std::string line = text + std::string("\n");
        source_buffer *buffer = cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= BUFFER_RETURN_AT_END;
        std::vector<std::pair<std::string, location_t>> seen;
        location_t location;
        for (const lexed_token *token;
             (token = cpp_next_token_with_location(reader, &location))->kind != TOKEN_EOF;)
            if (token->kind != TOKEN_PADDING)
                seen.emplace_back(
                    reinterpret_cast<const char *>(token_text_of(reader, token)),
                    linemap_resolve_location(&table, location, LRK_MACRO_EXPANSION_POINT, nullptr));
        return seen;
    };
    for (const auto &c : cases) {
        auto untracked = run(c.definition, c.text, 0, 0);
        EXPECT_EQ(run(c.definition, c.text, 2, c.room), untracked) << c.text << " in " << c.room;
        EXPECT_EQ(reader->settings.track_macro_expansion, 0) << c.text;
        EXPECT_EQ(reported(), "");
    }
}

}  // namespace
