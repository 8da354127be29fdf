/*
 * Tests the macro record layer directly, without parsing any definition text. The MacroRecord
 * fixture builds records by hand from token vectors, keeps their memory until teardown and renders
 * them with macro_definition_text. Tests cover creating a record from the reader's state and
 * dropping a definition from a node. They also cover saving and restoring parameter bindings in
 * the aligned pool, rendering stringify, paste and variadic forms, and sizing output for long
 * text. The rest checks record equality, string quoting and the unused-macro warning.
 */
#include "pxp/cpp_macro_record.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_pool.h"
#include "reader_fixture.h"
#include "token_builders.h"

using namespace orv;

namespace {

struct MacroRecord : reader_fixture {
    node_store store;
    // Raw calloc blocks passed to new_macro_record and freed in the destructor, so records must
    // not be used after the fixture is gone.
    std::vector<void *> records;

    ~MacroRecord() override
    {
        for (void *r : records)
            free(r);
    }
    ident_node *node(const char *text) { return store.make(text); }
    macro_record *record(std::vector<lexed_token> tokens,
                         std::vector<ident_node *> *params = nullptr)
    {
        // The replacement tokens sit in the same block after the record, so room for tokens.size()
        // tokens is added; calloc makes every field start at zero.
        size_t size = sizeof(macro_record) + tokens.size() * sizeof(lexed_token);
        macro_record *m = new_macro_record(reader, MACRO_ORDINARY, calloc(1, size));
        records.push_back(m);
        m->count = uint32_t(tokens.size());
        for (size_t i = 0; i < tokens.size(); i++)
            m->replacement.tokens[i] = tokens[i];
        if (params != nullptr) {
            // Any params pointer, even to an empty vector, makes the macro function-like, as with
            // "g()" below.
            m->function_like = 1;
            m->param_count = uint16_t(params->size());
            // The record points into the caller's vector, which must outlive every use of the
            // record.
            m->params.params = params->data();
        }
        return m;
    }
    lexed_token name(ident_node *n, uint16_t flags = 0) { return make_name(n, nullptr, flags); }
    lexed_token arg(unsigned index, ident_node *spelling, uint16_t flags = 0)
    {
        return make_arg(index, spelling, flags);
    }
    lexed_token op(token_kind kind, uint16_t flags = 0) { return make_op(kind, flags); }
    std::string text(const ident_node *n, const macro_record *m)
    {
        return reinterpret_cast<const char *>(macro_definition_text(reader, n, m));
    }
};

}  // namespace

TEST_F(MacroRecord, NewRecordsAndDroppingThem)
{
    // The new record takes its line from directive_line and its system-header flag from the
    // current buffer's system level.
    reader->directive_line = 77;
    reader->settings.warn_unused_macros = 1;
    source_buffer buffer = {};
    buffer.system_level = 1;
    reader->buffer = &buffer;
    macro_record *m = record({});
    EXPECT_EQ(m->line, 77u);
    EXPECT_FALSE(m->used);
    EXPECT_TRUE(m->system_header);
    // Cleared so the reader keeps no pointer to the local buffer after the test.
    reader->buffer = nullptr;

    ident_node *n = node("M");
    n->kind = IDENT_USER_MACRO;
    n->value.macro = m;
    // Lazy index 4 is stored as 5, one more than the index passed.
    set_lazy_definition(reader, n, 4);
    EXPECT_EQ(m->lazy, 5);
    // Dropping the definition clears the disabled and used flags but keeps poisoned, and returns
    // the node to a plain identifier.
    n->flags = IDENT_DISABLED | IDENT_USED | IDENT_POISONED;
    free_macro_definition(n);
    EXPECT_EQ(n->kind, IDENT_PLAIN);
    EXPECT_EQ(n->value.macro, nullptr);
    EXPECT_EQ(n->flags, IDENT_POISONED);
}

TEST_F(MacroRecord, ParametersAreSavedAndRestored)
{
    ident_node *a = node("a"), *b = node("b"), *c = node("c");
    a->kind = IDENT_USER_MACRO;
    // a starts as a macro with a value, so restoring must bring back both its kind and its value.
    a->value.builtin = 1234;
    // Nearly full: the third pointer needs a new pool buffer.
    pool_buffer *pool = reader->aligned_pool;
    // Leaves room for exactly two pointers, so the third save must move to a new pool buffer; all
    // three pointers are then found together at the new buffer's cursor.
    aligned_pool_alloc(reader, pool_room(pool) - 2 * sizeof(ident_node *));
    ASSERT_TRUE(save_macro_parameter(reader, 0, a, a));
    ASSERT_TRUE(save_macro_parameter(reader, 1, b, b));
    EXPECT_EQ(reader->aligned_pool, pool);
    ASSERT_TRUE(save_macro_parameter(reader, 2, c, c));
    EXPECT_NE(reader->aligned_pool, pool);
    ident_node **params = reinterpret_cast<ident_node **>(reader->aligned_pool->cursor);
    EXPECT_EQ(params[0], a);
    EXPECT_EQ(params[1], b);
    EXPECT_EQ(params[2], c);
    // Saved names become macro arguments with one-based indices: slot 1 gives b index 2.
    EXPECT_EQ(a->kind, IDENT_MACRO_ARG);
    EXPECT_EQ(b->value.arg_index, 2u);
    // Saving an already bound name fails and reports a duplicate parameter.
    EXPECT_FALSE(save_macro_parameter(reader, 3, a, a));
    EXPECT_EQ(reported(), "3: duplicate macro parameter \"a\"\n");
    // Restoring a count of 3 undoes the three successful saves.
    restore_macro_parameters(reader, 3);
    EXPECT_EQ(a->kind, IDENT_USER_MACRO);
    EXPECT_EQ(a->value.builtin, 1234u);
    EXPECT_EQ(b->kind, IDENT_PLAIN);
    EXPECT_EQ(c->kind, IDENT_PLAIN);
}

TEST_F(MacroRecord, DefinitionText)
{
    ident_node *x = node("x"), *a = node("a"), *b = node("b"), *va = node("__VA_ARGS__");
    ident_node *e = node("caf\xC3\xA9");
    // A name that is not plain ASCII is written with a \U escape; TF_SPACE_BEFORE puts the space
    // before '+'.
    EXPECT_EQ(text(e, record({name(x), op(OP_PLUS, TF_SPACE_BEFORE)})), "caf\\U000000e9 x +");
    std::vector<ident_node *> ab = {a, b};
    // Argument indices are one-based; TF_STRINGIFY writes '#' before a token, and TF_PASTE_LEFT
    // writes " ##" after it.
    macro_record *f = record({arg(1, a, TF_STRINGIFY), arg(2, b, TF_SPACE_BEFORE | TF_PASTE_LEFT),
                              name(x, TF_SPACE_BEFORE)},
                             &ab);
    // With variadic set, the last parameter is written with "..." (b...); when that parameter is
    // __VA_ARGS__, only "..." appears.
    f->variadic = 1;
    EXPECT_EQ(text(node("f"), f), "f(a,b...) #a b ## x");
    std::vector<ident_node *> variadic = {va};
    macro_record *v = record({arg(1, va)}, &variadic);
    v->variadic = 1;
    EXPECT_EQ(text(node("v"), v), "v(...) __VA_ARGS__");
    std::vector<ident_node *> none;
    // No parameters and no tokens still give "()" and the trailing space.
    EXPECT_EQ(text(node("g"), record({}, &none)), "g() ");

    // #define g(a) a ## ## b: the extra "##" is written where it stood.
    std::vector<ident_node *> one = {a};
    lexed_token extra = op(OP_PASTE, TF_SPACE_BEFORE);
    // With paste_index 1 and extra_tokens set, the extra ## is written before token 1 (b), not at
    // the end of the array.
    extra.value.paste_index = 1;
    macro_record *pasted =
        record({arg(1, a, TF_PASTE_LEFT), name(b, TF_SPACE_BEFORE), extra}, &one);
    pasted->extra_tokens = 1;
    EXPECT_EQ(text(node("g"), pasted), "g(a) a ## ## b");
}

TEST_F(MacroRecord, TextRoomCountsEveryUseOfAParameter)
{
    // A long parameter used many times, each use spelled in full.
    std::string long_name(200, 'p');
    ident_node *p = node(long_name.c_str());
    std::vector<ident_node *> params = {p};
    // Fifty stringified uses of a 200-character name need 50 × 202 = 10100 bytes after the head,
    // so output room must be counted per use, not per parameter.
    std::vector<lexed_token> uses(50, arg(1, p, TF_SPACE_BEFORE | TF_STRINGIFY));
    std::string expected = "m(" + long_name + ") ";
    for (int i = 0; i < 50; i++)
        expected += " #" + long_name;
    EXPECT_EQ(text(node("m"), record(uses, &params)), expected);
}

TEST_F(MacroRecord, Differences)
{
    ident_node *x = node("x"), *y = node("y"), *a = node("a");
    macro_record *m1 = record({name(x), op(OP_PLUS, TF_SPACE_BEFORE)});
    macro_record *m2 = record({name(x), op(OP_PLUS, TF_SPACE_BEFORE)});
    // Same tokens with same spacing are equal; dropping a space flag, a different or missing
    // token, other parameter names, object-like versus function-like, or a variadic flag all
    // differ.
    EXPECT_FALSE(macros_differ(m1, m2));
    EXPECT_TRUE(macros_differ(m1, record({name(x), op(OP_PLUS)}))) << "white space removed";
    EXPECT_TRUE(macros_differ(m1, record({name(y), op(OP_PLUS, TF_SPACE_BEFORE)})));
    EXPECT_TRUE(macros_differ(m1, record({name(x)})));
    std::vector<ident_node *> pa = {a}, px = {x};
    EXPECT_TRUE(macros_differ(record({}, &pa), record({}, &px)));
    EXPECT_TRUE(macros_differ(record({}, &pa), record({})));
    macro_record *variadic = record({}, &pa);
    variadic->variadic = 1;
    EXPECT_TRUE(macros_differ(record({}, &pa), variadic));
}

TEST(QuoteString, EscapesQuotesBackslashesAndNewLines)
{
    const char *source = "a\"b\\c\nd";
    unsigned char out[32];
    // Quotes and backslashes get a leading backslash and a newline becomes \n; the output length
    // comes from the returned end pointer.
    unsigned char *end =
        quote_string(out, reinterpret_cast<const unsigned char *>(source), strlen(source));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(end - out)), "a\\\"b\\\\c\\nd");
}

TEST_F(MacroRecord, UnusedMacrosOfTheMainFile)
{
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    reader->line_table = &table;
    // main.c is entered first and inc.h second, so one location lies in the main file and one in a
    // header.
    linemap_new_file_map(&table, LC_ENTER, 0, "main.c", 1);
    location_t in_main = linemap_begin_line(&table, 2, 80);
    linemap_new_file_map(&table, LC_ENTER, 0, "inc.h", 1);
    location_t in_header = linemap_begin_line(&table, 1, 80);

    ident_node *a = node("A"), *b = node("B"), *c = node("C");
    macro_record *unused = record({}), *used = record({}), *included = record({});
    unused->line = in_main;
    unused->used = 0;
    used->line = in_main;
    used->used = 1;
    included->line = in_header;
    included->used = 0;
    for (auto [n, m] : {std::pair{a, unused}, std::pair{b, used}, std::pair{c, included}}) {
        n->kind = IDENT_USER_MACRO;
        n->value.macro = m;
    }
    // Each call returns 1, but only A is reported: B was used and C lies in the header.
    for (ident_node *n : {a, b, c})
        EXPECT_EQ(warn_unused_macro(reader, n, nullptr), 1);
    EXPECT_EQ(reported(), "0: macro \"A\" is not used\n");
    linemap_free_table(&table);
}
