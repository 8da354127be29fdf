/*
 * Tests how selecting a language fills the reader's settings, how applying settings adjusts
 * dependent flags and marks operator names, which built-in macros are registered, and the
 * identifier lookup calls. The Language fixture swaps the reader's identifier table for an empty
 * one it owns, so element counts show only what the calls under test entered. Most tests select a
 * language first, then change single settings and call cpp_apply_settings or
 * register_builtin_macros again to see the effect.
 */
#include "pxp/pxp.h"

#include <cstring>
#include <string>
#include <vector>

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "reader_fixture.h"
#include "support/xalloc.h"

using namespace orv;

namespace {

// A reader owning its identifier table, nodes on its obstack.
struct Language : reader_fixture {
    // Runs before every test, so each test starts from an empty table; the table-driven built-in
    // macro test calls empty_ident_table again for each case.
    Language() { empty_ident_table(); }

    // Replaces the reader's identifier table by an empty one it owns, so
    // that a test sees only the names it enters.
    void empty_ident_table()
    {
        // The current table goes first, so the obstack and table built below replace it rather
        // than sit beside it.
        cpp_release_ident_table(reader);
        obstack_setup(&reader->ident_obstack, 0, 0, malloc_or_exit, free);
        reader->idents = ident_table_create(13);
        // New nodes come from new_ident_node, and owner gives the table a link back to the reader;
        // IdentifierLookups expects the owner passed to a callback to be non-null.
        reader->idents->alloc_node = new_ident_node;
        reader->idents->owner = reader;
    }

    ident_node *find(const char *name)
    {
        // The false argument makes this a pure lookup, so a null result means the name was never
        // entered.
        return ident_table_lookup(reader->idents, name, strlen(name), false);
    }
};

}  // namespace

TEST_F(Language, RowsAreCopiedIntoTheSettings)
{
    // Each selection overwrites the whole row, so the flags checked after ASM show that CXX98's
    // values were replaced rather than left over.
    cpp_select_language(reader, CPP_LANG_CXX98);
    const cpp_settings &s = reader->settings;
    EXPECT_EQ(s.language, 12);
    EXPECT_TRUE(s.cxx_mode && s.trigraphs && s.strict_std && s.digraphs && s.scope_token);
    EXPECT_FALSE(s.c99_mode || s.ext_numbers || s.raw_strings || s.va_opt);
    cpp_select_language(reader, CPP_LANG_ASM);
    EXPECT_TRUE(s.ext_numbers);
    EXPECT_FALSE(s.cxx_mode || s.digraphs || s.scope_token || s.ucn_identifiers);
    cpp_select_language(reader, CPP_LANG_GNUC2X);
    EXPECT_TRUE(s.utf8_char_literals && s.decimal_float_constants && s.va_opt);
}

TEST_F(Language, TrigraphWarningsFollowTrigraphs)
{
    // Applying recomputes warn_trigraphs: strict CXX98 has trigraphs on and gets 0, while the GNU
    // mode gets 1 even after it was preset to 2.
    cpp_select_language(reader, CPP_LANG_CXX98);
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->settings.warn_trigraphs, 0);
    reader->settings.warn_trigraphs = 2;
    cpp_select_language(reader, CPP_LANG_GNUCXX98);
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->settings.warn_trigraphs, 1);
    cpp_select_language(reader, CPP_LANG_STDC89);
    // traditional also turns trigraphs off, and the warning then drops to 0 despite being preset
    // to 1.
    reader->settings.traditional = 1;
    reader->settings.warn_trigraphs = 1;
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->settings.trigraphs, 0);
    EXPECT_EQ(reader->settings.warn_trigraphs, 0);
}

TEST_F(Language, PreprocessedInputAndCxx)
{
    cpp_select_language(reader, CPP_LANG_GNUCXX17);
    reader->settings.warn_traditional = 1;
    reader->settings.preprocessed_input = 1;
    reader->settings.traditional = 1;
    // With preprocessed input in this GNU C++ mode, applying clears warn_traditional and
    // traditional and sets prevent_expansion.
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->settings.warn_traditional, 0);
    EXPECT_EQ(reader->settings.traditional, 0);
    EXPECT_EQ(reader->state.prevent_expansion, 1);
    // Resetting first shows that the second apply does not set prevent_expansion again once
    // directives_only is on.
    reader->state.prevent_expansion = 0;
    reader->settings.directives_only = 1;
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->state.prevent_expansion, 0);
}

TEST_F(Language, NamedOperators)
{
    // A C mode marks no operator names, so the table stays empty; enabling warn_named_operators
    // then enters 'and' with both warning flags but without IDENT_NAMED_OPERATOR.
    cpp_select_language(reader, CPP_LANG_GNUC11);
    cpp_apply_settings(reader);
    EXPECT_EQ(reader->idents->element_count, 0u) << "C marks nothing";
    reader->settings.warn_named_operators = 1;
    cpp_apply_settings(reader);
    EXPECT_EQ(find("and")->flags, IDENT_DIAGNOSE_WHEN_LEXED | IDENT_WARN_NAMED_OPERATOR);

    // The warning flags from the C pass stay on bitor after the warning is turned off; the final
    // count of 11 equals the number of C++ operator names, so no name was entered twice across the
    // two applies.
    cpp_select_language(reader, CPP_LANG_CXX17);
    reader->settings.warn_named_operators = 0;
    cpp_apply_settings(reader);
    ident_node *bitor_node = find("bitor");
    ASSERT_NE(bitor_node, nullptr);
    // The marks are ORed into what the names had.
    EXPECT_EQ(bitor_node->flags,
              IDENT_NAMED_OPERATOR | IDENT_DIAGNOSE_WHEN_LEXED | IDENT_WARN_NAMED_OPERATOR);
    EXPECT_EQ(bitor_node->directive_or_operator, OP_OR);
    EXPECT_EQ(bitor_node->is_directive, 0);
    EXPECT_EQ(find("xor_eq")->directive_or_operator, OP_XOR_EQ);
    EXPECT_EQ(reader->idents->element_count, 11u);
}

TEST_F(Language, BuiltinMacros)
{
    // Only rows of builtin_macro_table whose node kind is a built-in macro are counted, so other
    // identifiers in the table do not affect the count.
    auto names = [&]() {
        std::vector<std::string> found;
        for (const builtin_macro &row : builtin_macro_table) {
            ident_node *node = find(row.name);
            if (node != nullptr && node->kind == IDENT_BUILTIN_MACRO)
                found.push_back(row.name);
        }
        return found;
    };
    // The hook only returns 0; the next test shows that whether a hook is present changes the set
    // that is registered.
    reader->hooks.has_attribute = [](cpp_session *) { return 0; };
    cpp_select_language(reader, CPP_LANG_GNUCXX17);
    register_builtin_macros(reader);
    EXPECT_EQ(names().size(), 14u);
    ident_node *line = find("__LINE__");
    EXPECT_EQ(line->value.builtin, BUILTIN_LINE);
    // Among the registered macros, __LINE__ warns if it is redefined and __DATE__ does not.
    EXPECT_TRUE(line->flags & IDENT_WARN_IF_REDEFINED);
    EXPECT_FALSE(find("__DATE__")->flags & IDENT_WARN_IF_REDEFINED);
    EXPECT_EQ(find("__has_cpp_attribute")->value.builtin, BUILTIN_HAS_ATTRIBUTE);
    EXPECT_EQ(find("__STDC__"), nullptr);
}

TEST_F(Language, BuiltinMacrosByLanguageAndHooks)
{
    // Because the table is emptied for each case, count is the whole table after registration: a
    // traditional GNU C11 reader lacks _Pragma, and an ASM or hookless reader lacks __has_builtin.
    struct {
        int language;
        bool hook, traditional, stdc_zero;
        size_t count;
        const char *absent;
    } cases[] = {
        {CPP_LANG_ASM, true, false, false, 11, "__has_builtin"},
        {CPP_LANG_GNUC11, false, false, false, 11, "__has_builtin"},
        {CPP_LANG_GNUC11, true, true, false, 13, "_Pragma"},
        {CPP_LANG_GNUC11, true, false, true, 15, ""},
        {CPP_LANG_STDC11, true, false, true, 14, "__STDC__"},
    };
    for (const auto &c : cases) {
        empty_ident_table();
        cpp_select_language(reader, c.language);
        reader->hooks.has_attribute = c.hook ? [](cpp_session *) { return 0; } : nullptr;
        reader->settings.traditional = c.traditional;
        reader->settings.stdc_zero_in_system_headers = c.stdc_zero;
        register_builtin_macros(reader);
        EXPECT_EQ(reader->idents->element_count, c.count) << c.language;
        if (*c.absent != 0)
            EXPECT_EQ(find(c.absent), nullptr) << c.absent;
    }
}

TEST_F(Language, IdentifierLookups)
{
    // The first cpp_find_identifier call enters the name, and a second call returns the same node,
    // which has no flags.
    ident_node *a = cpp_find_identifier(reader, "abc", 3);
    EXPECT_EQ(cpp_find_identifier(reader, "abc", 3), a);
    EXPECT_EQ(a->flags, 0);
    EXPECT_EQ(cpp_is_macro_defined(reader, "xyz", 3), 0);
    EXPECT_EQ(find("xyz"), nullptr) << "never inserts";
    // Setting the kind to a user macro is enough for cpp_is_macro_defined to report 1.
    a->kind = IDENT_USER_MACRO;
    EXPECT_EQ(cpp_is_macro_defined(reader, "abc", 3), 1);
    cpp_find_identifier(reader, "def", 3);
    int seen = 0;
    cpp_for_each_identifier(
        reader,
        [](cpp_session *owner, ident_node *, void *data) {
            EXPECT_NE(owner, nullptr);
            ++*static_cast<int *>(data);
            return 0;
        },
        &seen);
    // Two names were entered but the callback ran once, so not every entered name is visited.
    EXPECT_EQ(seen, 1);
}
