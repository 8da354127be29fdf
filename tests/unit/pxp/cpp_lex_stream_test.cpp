#include "pxp/cpp_lex_stream.h"

#include <string>
#include <vector>

#include "lexer_fixture.h"
#include "pxp/cpp_token_block.h"

using namespace orv;

namespace {

struct LexStream : lexer_fixture {};

}  // namespace

TEST_F(LexStream, LookAheadKeepsTheLineAndReturnsTheSameTokens)
{
    enter("a b\nc d e\n");
    const lexed_token *a = _cpp_lex_token(reader);
    EXPECT_EQ(describe(a), "a");
    EXPECT_EQ(describe(cpp_look_ahead(reader, 3)), "e");
    EXPECT_EQ(describe(a), "a");
    EXPECT_EQ(describe(cpp_look_ahead(reader, 0)), "b");
    EXPECT_EQ(rest(), "b c d e");
    EXPECT_EQ(cpp_look_ahead(reader, 5)->kind, TOKEN_EOF);
}

TEST_F(LexStream, SteppingBackAcrossRuns)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "t" + std::to_string(i) + " ";
    enter(text + "\n");
    reader->keep_tokens = 1;
    for (int i = 0; i < 260; i++)
        _cpp_lex_token(reader);
    EXPECT_NE(reader->cur_run, &reader->base_run);
    step_back_lexer(reader, 20);
    EXPECT_EQ(reader->cur_run, &reader->base_run);
    EXPECT_EQ(describe(_cpp_lex_token(reader)), "t240");
    for (int i = 241; i < 260; i++)
        _cpp_lex_token(reader);
    EXPECT_EQ(describe(_cpp_lex_token(reader)), "t260");
}

namespace {

// The bytes of the buffers on CHAIN.
size_t chain_bytes(const pool_buffer *chain)
{
    size_t bytes = 0;
    for (; chain != nullptr; chain = chain->next)
        bytes += size_t(chain->limit - chain->base);
    return bytes;
}

// One line of COUNT string literals "sN".
std::string line_of_strings(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "\"s" + std::to_string(i) + "\" ";
    return text + "\n";
}

}  // namespace

// The spellings of a line's literals go once their tokens are handed out
// and released: 20,000 literals of 160 KB reuse a few small buffers; a
// token still held keeps its spelling.
TEST_F(LexStream, ALongLineReusesTheSpellingsOfReleasedTokens)
{
    enter(line_of_strings(20000));
    for (int i = 0; i < 20000; i++)
        ASSERT_EQ(describe(_cpp_lex_token(reader)), "STRING(\"s" + std::to_string(i) + "\")");
    EXPECT_LE(chain_bytes(reader->line_pool) + chain_bytes(reader->previous_line_pool), size_t(4)
                                                                                            << 13);

    enter(line_of_strings(2000));
    reader->keep_tokens = 1;
    const lexed_token *first = _cpp_lex_token(reader);
    for (int i = 1; i < 2000; i++)
        _cpp_lex_token(reader);
    EXPECT_EQ(describe(first), "STRING(\"s0\")");
    reader->keep_tokens = 0;
}

// The spellings of #line directives and line markers go with their lines:
// a file that names another file at every line does not keep them all.
TEST_F(LexStream, LineDirectivesKeepNoSpellings)
{
    std::string text;
    for (int i = 0; i < 4000; i++)
        text += std::string(i % 2 ? "# " : "#line ") + std::to_string(i + 1) + " \"dir/file_" +
                std::to_string(i) + ".c\"\nint x;\n";
    size_t before = chain_bytes(reader->unaligned_pool);
    enter(text);
    int names = 0;
    for (const lexed_token *t = _cpp_lex_token(reader); t->kind != TOKEN_EOF;
         t = _cpp_lex_token(reader))
        names += t->kind == TOKEN_NAME;
    EXPECT_EQ(names, 8000);
    EXPECT_STREQ(table.file_maps[table.file_maps_used - 1].file, "dir/file_3999.c");
    EXPECT_LT(chain_bytes(reader->unaligned_pool), before + 16384);
}

TEST_F(LexStream, TemporaryTokensDoNotOverwriteLookAhead)
{
    enter("a b c\n");
    _cpp_lex_token(reader);
    cpp_look_ahead(reader, 1);
    lexed_token *temporary = new_temporary_token(reader);
    temporary->kind = OP_SEMICOLON;
    EXPECT_EQ(rest(), "b c");
}

TEST_F(LexStream, ForcedLocations)
{
    enter("a b\n");
    force_token_location(reader, 1234);
    EXPECT_EQ(linemap_adhoc_locus(&table, _cpp_lex_token(reader)->location), 1234u);
    stop_forcing_token_location(reader);
    EXPECT_NE(linemap_adhoc_locus(&table, _cpp_lex_token(reader)->location), 1234u);
}
