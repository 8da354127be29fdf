/*
 * Tests the lexer's tokens and diagnostics: punctuators and digraphs by language, comments and
 * their warnings, detection of fallthrough comments at levels 0 to 5, line splices and trigraphs,
 * flags set by white space, token locations, and the line scanning routines. Most checks go
 * through the fixture's lex helper, which returns the spelling of each token, and reported, which
 * returns the diagnostics raised since its previous call. Tests that inspect flags or locations
 * enter text and then pull tokens one at a time with _cpp_lex_token.
 */
#include "pxp/cpp_lex.h"

#include <string>
#include <vector>

#include "lexer_fixture.h"
#include "pxp/cpp_lex_ident.h"

using namespace orv;

namespace {

struct Lex : lexer_fixture {};

}  // namespace

// One string serves as both input and expected output: each punctuator is spelled once between
// spaces and must come back unchanged, including '@'.
TEST_F(Lex, EveryPunctuator)
{
    // (Not "#" first: a line starting with it is a directive.)
    const std::string all =
        "= ! > < + - * / % & | ^ >> << ~ && || ? : , ( ) == != >= <= += -= *= /= %= &= |= ^= "
        ">>= <<= # ## [ ] { } ; ... ++ -- -> . :: ->* .* @";
    EXPECT_EQ(lex(all), all);
    EXPECT_EQ(reported(), "");
}

TEST_F(Lex, PunctuatorsAndDigraphs)
{
    reader->settings.language = CPP_LANG_GNUCXX2A;
    // Longest match decides: x+++y gives ++ then +, and '..' is two dots. '<::' before 'a' splits
    // as '<' '::', but before ':' or '>' the digraph '<:' is kept.
    expect_lexes({
        {"a<=>b", "a <=> b"},  // C++2a only, see below
        {"x <: :> <% %> %: %:%:", "x <: :> <% %> %: %:%:"},
        {"<::a", "< :: a"},
        {"<:::", "<: ::"},
        {"<::>", "<: :>"},
        {"x+++y", "x ++ + y"},
        {"a...b..c", "a ... b . . c"},
        {"p->*q.*r", "p ->* q .* r"},
        {"x %:%", "x %: %"},
        {"a>>=b<<=c", "a >>= b <<= c"},
    });
    // <=> exists only in C++2a, so in GNU C++17 it lexes as '<=' then '>'.
    reader->settings.language = CPP_LANG_GNUCXX17;
    EXPECT_EQ(lex("a<=>b"), "a <= > b");
    // Before C++11 "<::" keeps its digraph.
    reader->settings.language = CPP_LANG_CXX98;
    EXPECT_EQ(lex("<::a"), "<: : a");
    reader->settings.language = CPP_LANG_GNUCXX17;
    // With digraphs off, '<:' and '%>' come apart into their single characters.
    reader->settings.digraphs = 0;
    EXPECT_EQ(lex("<: %>"), "< : % >");
    // Outside C++ with no scope token, '::' and '->*' become ':' ':' and '->' '*'.
    reader->settings.cxx_mode = 0;
    reader->settings.scope_token = 0;
    EXPECT_EQ(lex("a::b->*c"), "a : : b -> * c");
}

TEST_F(Lex, DigraphsAreFlagged)
{
    // '%:' directly follows x and carries only TF_DIGRAPH, while '<:' comes after a space and also
    // carries TF_SPACE_BEFORE.
    enter("x%: <:");
    _cpp_lex_token(reader);
    const lexed_token *hash = _cpp_lex_token(reader);
    EXPECT_EQ(hash->kind, OP_HASH);
    EXPECT_EQ(hash->flags, TF_DIGRAPH);
    const lexed_token *square = _cpp_lex_token(reader);
    EXPECT_EQ(square->kind, OP_OPEN_SQUARE);
    EXPECT_EQ(square->flags, TF_DIGRAPH | TF_SPACE_BEFORE);
}

TEST_F(Lex, Comments)
{
    expect_lexes({
        {"a/* x */b", "a b"},
        {"a /*/ x */ b", "a b"},
        {"a // x\nb", "a b"},
        {"a/=b/c", "a /= b / c"},
        {"a /* x\n y */ b", "a b"},
    });
    EXPECT_EQ(reported(), "");
}

TEST_F(Lex, CommentDiagnostics)
{
    reader->settings.warn_comment_nesting = 1;
    EXPECT_EQ(lex("/* a /* b */ c"), "c");
    EXPECT_EQ(reported(), "0: \"/*\" within comment\n");
    EXPECT_EQ(lex("// a \\\n b\nc"), "c");
    EXPECT_EQ(reported(), "0: multi-line comment\n");
    EXPECT_EQ(lex("a /* b"), "a");
    EXPECT_EQ(reported(), "3: unterminated comment\n");
}

TEST_F(Lex, LineCommentsInC90)
{
    reader->settings.language = CPP_LANG_STDC89;
    reader->settings.cxx_mode = 0;
    reader->settings.warn_c90_c99 = 0;
    EXPECT_EQ(lex("a //* b */ c"), "a / c");
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(lex("a // b\nc // d\n"), "a c");
    EXPECT_EQ(reported(), "3: C++ style comments are not allowed in ISO C90\n"
                          "5: (this will be reported only once per input file)\n");
}

TEST_F(Lex, CommentTokens)
{
    // save_comments turns each comment into a COMMENT token and records it in the comment table.
    reader->state.save_comments = 1;
    EXPECT_EQ(lex("a /* x */ // y\n"), "a COMMENT(/* x */) COMMENT(// y)");
    int count;
    const cpp_comment *table = cpp_comment_table(reader, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[1].text, "// y");
    // In a directive a line comment becomes a block comment.
    enter("x // x/*y\n");
    lex_one_token(reader);
    reader->state.in_directive = 1;
    const lexed_token *t = lex_one_token(reader);
    EXPECT_EQ(describe(t), "COMMENT(/* x|*y*/)");
    reader->state.in_directive = 0;
    // The table keeps no copy of its own: an entry is the token's spelling.
    table = cpp_comment_table(reader, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[2].text, reinterpret_cast<const char *>(t->value.literal.text));
}

TEST_F(Lex, FallthroughComments)
{
    // levels is a mask over levels 0 to 5: every case has bit 1 set and bits 0 and 5 clear, and
    // each higher level accepts a subset of the wordings accepted by the level below, e.g. 0x06
    // accepts only at levels 1 and 2.
    struct {
        const char *comment;
        bool block;
        int levels;  // bit N: marks at level N
    } cases[] = {
        {" FALLTHRU */", true, 0x1E},
        {" Else, fall through */", true, 0x0E},
        {" fallthrough", false, 0x0E},
        {" fall fallthru", false, 0x02},
        {" -fallthrough", false, 0x06},
        {"-fallthrough", false, 0x1E},
        {" nothing here at all */", true, 0x02},
        {" falls through. */", true, 0x0E},
        {" Fall-Through */", true, 0x0E},
        {" FALL-Through */", true, 0x06},
        {" intentionally fall through */", true, 0x0E},
        {" ELSE, FALLTHRU */", true, 0x0E},
        {" ELSE FALLTHRU */", true, 0x0E},
        {" INTENTIONALLY, FALLTHRU */", true, 0x06},
    };
    for (const auto &c : cases)
        for (int level = 0; level <= 5; level++)
            EXPECT_EQ(comment_marks_fallthrough(reinterpret_cast<const unsigned char *>(c.comment),
                                                strlen(c.comment), c.block, level),
                      ((c.levels >> level) & 1) != 0)
                << c.comment << " at level " << level;
}

TEST_F(Lex, FallthroughMarkReachesTheNextIdentifier)
{
    // At level 3 the FALLTHRU comment flags only the token that follows it.
    reader->settings.fallthrough_level = 3;
    enter("a /* FALLTHRU */ b");
    EXPECT_FALSE(_cpp_lex_token(reader)->flags & TF_AFTER_FALLTHROUGH);
    EXPECT_TRUE(_cpp_lex_token(reader)->flags & TF_AFTER_FALLTHROUGH);
}

TEST_F(Lex, SplicesAndTrigraphs)
{
    // A backslash-newline joins 'ab' and 'cd' into one identifier; spaces before the newline still
    // splice but are warned about, and a backslash before CR LF splices too.
    EXPECT_EQ(lex("ab\\\ncd e"), "abcd e");
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(lex("ab\\  \ncd"), "abcd");
    EXPECT_EQ(reported(), "0: backslash and newline separated by space\n");
    EXPECT_EQ(lex("a\\\r\nb"), "ab");

    reader->settings.trigraphs = 1;
    reader->settings.warn_trigraphs = 1;
    EXPECT_EQ(lex("x ?\?=x ?\?( ?\?) ?\?< ?\?> ?\?' ?\?! ?\?-"), "x # x [ ] { } ^ | ~");
    EXPECT_EQ(lex("a?\?/\nb"), "ab");
    reported();

    reader->settings.trigraphs = 0;
    EXPECT_EQ(lex("a ?\?/\nb"), "a ? ? / b");
    EXPECT_EQ(reported(), "0: trigraph ?\?/ ignored, use -trigraphs to enable\n");
    // In a comment only a trigraph that would have spliced is reported.
    EXPECT_EQ(lex("/* ?\?= */ // ?\?/\nb"), "b");
    EXPECT_EQ(reported(), "0: trigraph ?\?/ ignored, use -trigraphs to enable\n");
}

TEST_F(Lex, WhiteSpace)
{
    // Null characters count as white space, and each run gives one warning: two runs, two
    // warnings.
    EXPECT_EQ(lex(std::string("a \0\0 b\0c", 8)), "a b c");
    EXPECT_EQ(reported(), "0: null character(s) ignored\n0: null character(s) ignored\n");
    // TF_LINE_START marks the first token of each line; b also has TF_SPACE_BEFORE because of its
    // indent.
    enter("a\n  b c");
    const lexed_token *a = _cpp_lex_token(reader);
    EXPECT_EQ(a->flags, TF_LINE_START);
    const lexed_token *b = _cpp_lex_token(reader);
    EXPECT_EQ(b->flags, TF_LINE_START | TF_SPACE_BEFORE);
    EXPECT_EQ(linemap_expansion_line(&table, b->location), 2);
    const lexed_token *c = _cpp_lex_token(reader);
    EXPECT_EQ(c->flags, TF_SPACE_BEFORE);
}

TEST_F(Lex, Locations)
{
    enter("ab  cd\n\n  ef\\\ngh");
    const lexed_token *ab = _cpp_lex_token(reader);
    location_span span = linemap_location_span(&table, ab->location);
    EXPECT_EQ(linemap_expansion_line(&table, span.start), 1);
    const lexed_token *cd = _cpp_lex_token(reader);
    location_span cd_span = linemap_location_span(&table, cd->location);
    EXPECT_EQ(cd_span.finish - cd_span.start, span.finish - span.start);
    const lexed_token *efgh = _cpp_lex_token(reader);
    EXPECT_EQ(linemap_expansion_line(&table, efgh->location), 3);
    EXPECT_EQ(_cpp_lex_token(reader)->kind, TOKEN_EOF);
}

TEST_F(Lex, LineScanNeverReadsPastItsEnd)
{
    // The vector scanner is tested only where SSE2 is compiled in.
    line_scan_fn routines[] = {
        scan_line_by_words,
#if defined(__SSE2__)
        scan_line_by_vectors,
#endif
    };
    // A scanner returns the first newline, CR, backslash or '?' before the end, or the end itself;
    // the buffers are malloc'd at exact length, so a read past the end leaves the block.
    for (line_scan_fn scan : routines) {
        // The buffer is exactly as long as the text: no padding.
        for (size_t length = 1; length <= 40; length++) {
            unsigned char *text = static_cast<unsigned char *>(malloc(length));
            memset(text, 'a', length);
            for (size_t offset = 0; offset < length; offset++)
                EXPECT_EQ(scan(text + offset, text + length), text + length);
            text[length - 1] = '?';
            EXPECT_EQ(scan(text, text + length), text + length - 1);
            free(text);
        }
        // Backslash is at index 8 and CR at 12: from any start up to 8 the scan stops at 8, and
        // from 9 it stops at 12.
        const unsigned char text[] = "abcdefgh\\ijk\rl";
        for (size_t from = 0; from <= 8; from++)
            EXPECT_EQ(scan(text + from, text + sizeof text - 1), text + 8);
        EXPECT_EQ(scan(text + 9, text + sizeof text - 1), text + 12);
        // Each target found at each place of a long line.
        unsigned char line[48];
        for (unsigned char target : {'\n', '\r', '\\', '?'})
            for (size_t at = 0; at < sizeof line; at++) {
                memset(line, 'x', sizeof line);
                line[at] = target;
                EXPECT_EQ(scan(line, line + sizeof line), line + at) << int(target) << " " << at;
            }
    }
}

TEST_F(Lex, FallthroughTestOfACommentCutOffByTheEnd)
{
    // A comment cut off by the end of input is reported as unterminated, and a block comment text
    // of just "x" is not a fallthrough mark at level 3.
    reader->settings.fallthrough_level = 3;
    EXPECT_EQ(lex("a /*"), "a");
    EXPECT_EQ(reported(), "3: unterminated comment\n");
    EXPECT_FALSE(
        comment_marks_fallthrough(reinterpret_cast<const unsigned char *>("x"), 1, true, 3));
}
