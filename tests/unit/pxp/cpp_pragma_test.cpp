#include "pxp/cpp_pragma.h"

#include <cstring>
#include <string>
#include <vector>

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "reader_fixture.h"

using namespace orv;

namespace {

// A reader made by cpp_new_session, which registers the built-in pragmas.
struct Pragma : reader_fixture {
    pragma_record *find(pragma_record *list, const char *name)
    {
        // Lookup goes by identifier node, so the name is first interned in the reader's current
        // table.
        return lookup_pragma(list, cpp_find_identifier(reader, name, strlen(name)));
    }
    // A handler that does nothing, since the tests only need one that is not null.
    static void handler(cpp_session *) {}
};

}  // namespace

TEST_F(Pragma, BuiltinRegistry)
{
    pragma_record *once = find(reader->pragmas, "once");
    ASSERT_NE(once, nullptr);
    // once has a direct handler and is not deferred, expanding or a namespace.
    EXPECT_TRUE(once->is_internal);
    EXPECT_FALSE(once->is_deferred || once->allow_expansion || once->is_namespace);
    EXPECT_EQ(once->value.handler, pragma_once_handler);
    pragma_record *orv = find(reader->pragmas, "ORV");
    ASSERT_NE(orv, nullptr);
    EXPECT_TRUE(orv->is_namespace);
    pragma_record *poison = find(orv->value.children, "poison");
    ASSERT_NE(poison, nullptr);
    EXPECT_EQ(poison->value.handler, pragma_poison_handler);
    EXPECT_NE(find(orv->value.children, "error"), nullptr);
    // poison exists only under the ORV namespace, not at the top level.
    EXPECT_EQ(find(reader->pragmas, "poison"), nullptr);
    EXPECT_EQ(reported(), "");
}

TEST_F(Pragma, RegistrationErrorsLeaveTheRegistryAsItWas)
{
    cpp_add_pragma(reader, nullptr, "pack", handler, true);
    cpp_add_deferred_pragma(reader, "omp", "parallel", 7, true, true);
    pragma_record *omp = find(reader->pragmas, "omp");
    ASSERT_NE(omp, nullptr);
    EXPECT_TRUE(omp->allow_expansion);
    pragma_record *parallel = find(omp->value.children, "parallel");
    ASSERT_NE(parallel, nullptr);
    EXPECT_TRUE(parallel->is_deferred);
    EXPECT_EQ(parallel->value.number, 7u);

    // Each call below conflicts and is reported in turn, in the order of the expected text.
    cpp_add_pragma(reader, nullptr, "pack", handler, false);
    cpp_add_pragma(reader, "omp", "parallel", handler, false);
    cpp_add_pragma(reader, "pack", "x", handler, false);
    cpp_add_pragma(reader, nullptr, "omp", handler, false);
    cpp_add_deferred_pragma(reader, "omp", "for", 8, false, false);
    cpp_add_deferred_pragma(reader, nullptr, "solo", 9, false, true);
    cpp_add_pragma(reader, nullptr, "null", nullptr, false);
    EXPECT_EQ(reported(),
              "4: #pragma pack is already registered\n"
              "4: registering pragmas in namespace \"omp\" with mismatched name expansion\n"
              "4: registering \"pack\" as both a pragma and a pragma namespace\n"
              "4: registering \"omp\" as both a pragma and a pragma namespace\n"
              "4: registering pragmas in namespace \"omp\" with mismatched name expansion\n"
              "4: registering pragma \"solo\" with name expansion and no namespace\n"
              "4: registering pragma with NULL handler\n");
    EXPECT_EQ(find(reader->pragmas, "null"), nullptr);
    EXPECT_EQ(find(reader->pragmas, "solo"), nullptr);
    cpp_add_deferred_pragma(reader, "omp", "for", 8, false, true);
    cpp_add_deferred_pragma(reader, "omp", "for", 8, false, true);
    EXPECT_EQ(reported(), "4: #pragma omp for is already registered\n");
}

TEST_F(Pragma, NamesAreSavedDepthFirstAndRebound)
{
    // The names come out depth-first as one flat array.
    char **names = cpp_export_pragma_names(reader);
    // Newest first at each level; a namespace's children before it.
    std::vector<std::string> expected = {"error",         "warning",    "dependency",
                                         "system_header", "poison",     "ORV",
                                         "pop_macro",     "push_macro", "once"};
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(names[i], expected[i]) << i;

    // A fresh identifier table: the entries take its nodes.
    ident_table *old = reader->idents;
    // The new table needs the reader's node allocator and owner before the import can intern names
    // in it.
    reader->idents = ident_table_create(8);
    reader->idents->alloc_node = new_ident_node;
    reader->idents->owner = reader;
    // The import finds each name in the new table and binds the records to it, so a lookup through
    // the new table finds once with its handler.
    cpp_import_pragma_names(reader, names);
    pragma_record *once = find(reader->pragmas, "once");
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(once->value.handler, pragma_once_handler);
    EXPECT_NE(find(find(reader->pragmas, "ORV")->value.children, "warning"), nullptr);
    // The old table is freed only after the records have been rebound.
    ident_table_destroy(old);
}

TEST_F(Pragma, PoppedBuiltinMacrosAreBuiltinAgain)
{
    pushed_macro saved = {};
    char name[] = "__COUNTER__";
    saved.name = name;
    saved.was_builtin = 1;
    // With was_builtin set, the name becomes a built-in macro again and gets the redefinition
    // warning flag.
    restore_builtin_macro(reader, &saved);
    ident_node *node = cpp_find_identifier(reader, "__COUNTER__", 11);
    EXPECT_EQ(node->kind, IDENT_BUILTIN_MACRO);
    EXPECT_EQ(node->value.builtin, BUILTIN_COUNTER);
    EXPECT_TRUE(node->flags & IDENT_WARN_IF_REDEFINED);
    char other[] = "__COUNTER";
    saved.name = other;
    // A name that matches no built-in stays a plain identifier.
    restore_builtin_macro(reader, &saved);
    EXPECT_EQ(cpp_find_identifier(reader, "__COUNTER", 9)->kind, IDENT_PLAIN);
}
