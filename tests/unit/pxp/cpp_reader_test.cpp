/*
 * Tests the life of a reader session: the defaults a new session starts with, who owns the
 * identifier table, the hooks, and the dependency rule written when a session finishes. It also
 * covers the include-guard report and the release of what a session holds when reading ended at a
 * fatal report or left headers open. Sessions are made with cpp_new_session and ended with
 * cpp_free_session, with cpp_finish_session in between where output is wanted.
 */
#include "pxp/pxp.h"

#include <gtest/gtest.h>

#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "locations/line_map.h"
#include "open_descriptors.h"
#include "pxp/cpp_deps.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_expr.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_header_map.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_reader_internal.h"
#include "pxp/cpp_session.h"
#include "reader_fixture.h"
#include "scratch_dir.h"
#include "support/hashing.h"
#include "support/slot_table.h"
#include "token_builders.h"

using namespace orv;

namespace {

// Returns the node the session's identifier table holds for NAME, measured with strlen.
ident_node *find(cpp_session *reader, const char *name)
{
    return ident_table_lookup(reader->idents, name, strlen(name), false);
}

}  // namespace

TEST(Reader, NewSessionDefaults)
{
    // With no table passed, the session makes its own identifier table, which owns_idents records
    // below.
    cpp_session *reader = cpp_new_session(CPP_LANG_GNUCXX17, nullptr, nullptr);
    const cpp_settings &s = *cpp_session_settings(reader);
    EXPECT_EQ(s.language, CPP_LANG_GNUCXX17);
    EXPECT_TRUE(s.cxx_mode && s.raw_strings && s.va_opt);
    EXPECT_EQ(s.tab_stop, 8u);
    EXPECT_EQ(s.max_include_depth, 200u);
    EXPECT_EQ(s.precision, 32u);
    EXPECT_EQ(s.char_precision, 8u);
    EXPECT_TRUE(s.unsigned_wchar && s.big_endian && s.canonical_system_headers);
    EXPECT_EQ(s.warn_trigraphs, 2);
    EXPECT_EQ(s.warn_c90_c99, -1);
    EXPECT_STREQ(s.narrow_charset, "UTF-8");
    EXPECT_STREQ(s.input_charset, "UTF-8");
    EXPECT_EQ(s.wide_charset, nullptr);
    EXPECT_EQ(s.normalize_level, 1);
    EXPECT_EQ(reader->source_date_epoch, -2);
    EXPECT_EQ(reader->state.save_comments, 0);
    EXPECT_STREQ(reader->no_search_path.name, "");
    EXPECT_EQ(reader->avoid_paste.kind, TOKEN_PADDING);
    EXPECT_EQ(reader->end_arg.kind, TOKEN_EOF);
    // The base token run has room for 250 tokens, and reading starts at its first.
    EXPECT_EQ(reader->base_run.limit - reader->base_run.base, 250);
    EXPECT_EQ(reader->cur_token, reader->base_run.base);
    EXPECT_EQ(reader->context, &reader->base_context);
    EXPECT_EQ(reader->op_limit - reader->op_stack, 20);
    EXPECT_TRUE(reader->owns_idents);

    // The directive names are already in the table, each marked as a directive with its directive
    // number.
    ident_node *define = find(reader, "define");
    ASSERT_NE(define, nullptr);
    EXPECT_EQ(define->is_directive, 1);
    EXPECT_EQ(define->directive_or_operator, DIRECTIVE_DEFINE);
    EXPECT_EQ(find(reader, "sccs")->directive_or_operator, DIRECTIVE_SCCS);
    EXPECT_NE(lookup_pragma(reader->pragmas, find(reader, "once")), nullptr);
    EXPECT_EQ(reader->spec_defined, find(reader, "defined"));
    // Of the special nodes, those held in spec_va_opt and spec_va_args carry
    // IDENT_DIAGNOSE_WHEN_LEXED, and the one in spec_true does not.
    EXPECT_TRUE(reader->spec_va_opt->flags & IDENT_DIAGNOSE_WHEN_LEXED);
    EXPECT_TRUE(reader->spec_va_args->flags & IDENT_DIAGNOSE_WHEN_LEXED);
    EXPECT_FALSE(reader->spec_true->flags & IDENT_DIAGNOSE_WHEN_LEXED);

    EXPECT_EQ(trigraph_map[static_cast<unsigned char>('=')], '#');
    EXPECT_EQ(trigraph_map[static_cast<unsigned char>('/')], '\\');
    EXPECT_EQ(trigraph_map[static_cast<unsigned char>('-')], '~');
    EXPECT_EQ(trigraph_map[static_cast<unsigned char>('a')], 0);
    cpp_free_session(reader);
}

TEST(Reader, ClientTableOutlivesTheReader)
{
    ident_table *table = ident_table_create(6);
    node_store store;
    // The lambda below must have no captures to convert to the table's allocator, so it reaches
    // the store through this static pointer.
    static node_store *nodes;
    nodes = &store;
    table->alloc_node = [](ident_table *, size_t) {
        ident_node *node = nodes->make("");
        node->text = nullptr;  // the table places the spelling
        return node;
    };
    // A table passed in stays the client's: the session does not own it, but the table records the
    // session as its owner.
    cpp_session *reader = cpp_new_session(CPP_LANG_STDC11, table, nullptr);
    EXPECT_FALSE(reader->owns_idents);
    EXPECT_EQ(table->owner, reader);
    cpp_free_session(reader);
    // After the session is freed, the table still holds the directive nodes the session entered,
    // so the client frees the table itself.
    ident_node *define = ident_table_lookup(table, "define", 6, false);
    ASSERT_NE(define, nullptr);
    EXPECT_EQ(define->is_directive, 1);
    ident_table_destroy(table);
}

TEST(Reader, HooksAndDependencyRule)
{
    cpp_session *reader = cpp_new_session(CPP_LANG_GNUC17, nullptr, nullptr);
    cpp_client_hooks hooks = {};
    hooks.has_attribute = [](cpp_session *) { return 1; };
    cpp_replace_hooks(reader, &hooks);
    EXPECT_EQ(cpp_session_hooks(reader)->has_attribute, hooks.has_attribute);

    dependency_set *deps = cpp_session_deps(reader);
    EXPECT_EQ(cpp_session_deps(reader), deps);
    // With main.c as the default target, the rule's target is main.o. With phony targets on, a.h
    // gets an empty rule of its own while main.c gets none.
    deps_note_default_target(deps, "main.c");
    deps_add_dep(deps, "main.c");
    deps_add_dep(deps, "a.h");
    reader->settings.deps_style = 1;
    reader->settings.deps_phony_targets = true;
    std::string rule =
        stream_text([&](std::FILE *stream) { EXPECT_EQ(cpp_finish_session(reader, stream), 0); });
    EXPECT_EQ(rule, "main.o: main.c a.h\na.h:\n");
    cpp_free_session(reader);
}

TEST(Reader, IncludeGuardReport)
{
    cpp_session *reader = cpp_new_session(CPP_LANG_GNUC17, nullptr, nullptr);
    reader->settings.show_includes = 1;
    search_dir dir = {};
    cached_file files[4] = {};
    const char *paths[4] = {"b.h", "a.h", "guarded.h", "main.c"};
    file_cache_entry entries[4] = {};
    // Four files are placed in the file table by hand, each with a stack_count of 1.
    for (int i = 0; i < 4; i++) {
        files[i].name = files[i].path = paths[i];
        files[i].stack_count = 1;
        entries[i].start_dir = &dir;
        entries[i].u.file = &files[i];
        void **slot = slot_table_find_slot_with_hash(reader->file_table, paths[i],
                                                     string_hash(paths[i]), true);
        *slot = &entries[i];
    }
    static ident_node guard;
    // The guarded header and the main file are left out of the report, so only a.h and b.h are
    // named, a.h first even though b.h was placed first.
    files[2].guard_macro = &guard;
    files[3].flags = CACHED_MAIN_FILE;
    testing::internal::CaptureStderr();
    cpp_finish_session(reader, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Multiple include guards may be useful for:\na.h\nb.h\n");
    // The entries and files live in this frame, so the table is emptied before the session is
    // freed.
    slot_table_empty(reader->file_table);
    cpp_free_session(reader);
}

namespace {

// Jump target for end_reading, set by the test before each reading.
sigjmp_buf reading_ended;

// Ends the reading at its first diagnostic, as a fatal error ends the
// compiler's run.
bool end_reading(cpp_session *, int, int, annotated_location *, const char *, va_list *)
{
    // Jumps back with 1 so that the sigsetjmp in the test sees reading ended; the function never
    // returns normally.
    siglongjmp(reading_ended, 1);
}

}  // namespace

// A fatal error ends the run inside a report, leaving frames of the reader
// without freeing what they hold: the reader and its line table hold those
// blocks, and their release frees them. The sanitizer build's leak check
// judges.
TEST(Reader, ReleaseFreesWhatAnEndingInAReportLeft)
{
    static const char *const texts[] = {
        "#define F(x) x\nF(1,\n",
        "#define P(a, b) a ## b\nP(+, -)\n",
        "#define S(...) #__VA_OPT__(a ## +)\nS(x)\n",
        "#error stop\n",
        "#assert p(\n",
        "#if 'abcde'\n#endif\n",
        "#pragma ORV error \"stop\"\n",
        "_Pragma(\"ORV error \\\"stop\\\"\")\n",
        "#define X 1\n#pragma push_macro(\"X\")\n#pragma pop_macro(\"X\") more\n",
        "#inclde <x>\n",
    };
    for (const char *text : texts) {
        linemap_table table;
        linemap_table_init(&table, 1);
        cpp_session *reader = cpp_new_session(CPP_LANG_GNUC17, nullptr, &table);
        cpp_setup_charsets(reader);
        cpp_notify_file_change(reader, LC_ENTER, "main.c", 1, 0);
        define_predefined_macros(reader, true);
        reader->hooks.diagnostic = end_reading;
        // The suggestion hook answers "include", the directive the last text misspells.
        reader->hooks.suggestion = [](cpp_session *, const char *, const char *const *) {
            return "include";
        };
        // sigsetjmp returns 0 when called and 1 when end_reading jumps back, so ended tells which
        // way control arrived here.
        bool ended = sigsetjmp(reading_ended, 0) != 0;
        if (!ended) {
            cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(text), strlen(text),
                             true);
            // Reads to the end; since every text reports, the jump leaves this loop early.
            while (cpp_next_token(reader)->kind != TOKEN_EOF) {
            }
        }
        EXPECT_TRUE(ended) << text;
        // The release reports what the reading left open.
        reader->hooks.diagnostic = [](cpp_session *, int, int, annotated_location *, const char *,
                                      va_list *) { return false; };
        cpp_free_session(reader);
        linemap_free_table(&table);
    }
}

// A header that __has_include found but no #include entered stays open for
// the session (as entering it would need); freeing the session closes it,
// so that a process making many sessions holds no more descriptors.
TEST(Reader, FreeingASessionClosesTheFilesItOpened)
{
    orv::test::scratch_dir scratch("orv-reader-");
    std::ofstream(scratch.file("a.h")) << "int a;\n";
    std::ofstream(scratch.file("b.h")) << "int b;\n";
    const std::string directory = scratch.path();
    static const char text[] = "#if __has_include(<a.h>) && __has_include(<b.h>)\n"
                               "int both;\n"
                               "#endif\n"
                               "#if __has_include(<missing.h>)\n"
                               "#endif\n";
    // Counts the descriptors open before any session; each round must end back at this count.
    const int before = orv::test::open_descriptors();
    ASSERT_GT(before, 0);
    // A hundred rounds make any descriptor kept per session add up.
    for (int round = 0; round < 100; round++) {
        linemap_table table;
        linemap_table_init(&table, 1);
        cpp_session *reader = cpp_new_session(CPP_LANG_GNUC17, nullptr, &table);
        cpp_setup_charsets(reader);
        reader->hooks.diagnostic = [](cpp_session *, int, int, annotated_location *,
                                      const char *message, va_list *args) {
            // The va_list is copied so that printing leaves *args as the hook received it.
            va_list copy;
            va_copy(copy, *args);
            std::vfprintf(stderr, message, copy);
            va_end(copy);
            ADD_FAILURE() << "a diagnostic";
            return true;
        };
        search_dir bracket = {nullptr, directory.c_str(), 0,       0, true,
                              nullptr, nullptr,           nullptr, 0, 0};
        // The scratch directory serves as both search chains.
        cpp_set_search_chains(reader, &bracket, &bracket, false);
        cpp_notify_file_change(reader, LC_ENTER, "main.c", 1, 0);
        define_predefined_macros(reader, true);
        cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(text), strlen(text), true);
        int names = 0;
        // Only "int both;" reaches the output, giving two names, and only when both headers are
        // found.
        for (const lexed_token *token; (token = cpp_next_token(reader))->kind != TOKEN_EOF;)
            names += token->kind == TOKEN_NAME;
        ASSERT_EQ(names, 2) << "both headers are found";
        ASSERT_GT(orv::test::open_descriptors(), before) << "the headers found are open";
        cpp_free_session(reader);
        // The search dir lives in this frame and is released apart from the session.
        free_header_map(&bracket);
        linemap_free_table(&table);
        ASSERT_EQ(orv::test::open_descriptors(), before) << "round " << round;
    }
}
