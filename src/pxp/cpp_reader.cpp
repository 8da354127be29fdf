// Reader creation and destruction, settings, hooks and the identifier table.

#include "pxp/pxp.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_deps.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_expr.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_reader_internal.h"
#include "pxp/cpp_session.h"
#include "support/message_catalogue.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

unsigned char trigraph_map[256];

static bool library_initialized;

static void initialize_library()
{
    library_initialized = true;
    const char *pairs = "=#([/\\)]'^<{!|>}-~";
    for (const char *p = pairs; *p != 0; p += 2)
        trigraph_map[static_cast<unsigned char>(p[0])] = static_cast<unsigned char>(p[1]);
    bind_message_catalogue("pxplib");
}

static void set_default_settings(cpp_settings &s)
{
    s.tab_stop = 8;
    s.drop_comments = 1;
    s.drop_comments_in_macros = 1;
    s.warn_deprecated = 1;
    s.warn_trigraphs = 2;
    s.warn_multichar = 1;
    s.warn_endif_labels = 1;
    s.warn_variadic = 1;
    s.warn_builtin_redefined = 1;
    s.dollars_in_identifiers = 1;
    s.warn_dollars = 1;
    s.track_macro_expansion = 2;
    s.named_operators = 1;
    s.warn_literal_suffix = 1;
    s.ext_numeric_suffixes = 1;
    s.narrow_charset = cpp_default_input_charset();
    s.input_charset = cpp_default_input_charset();
    s.normalize_level = 1;
    s.warn_c90_c99 = -1;
    s.warn_c11_c2x = -1;
    s.precision = 32;
    s.char_precision = 8;
    s.int_precision = 32;
    s.wchar_precision = 32;
    s.unsigned_wchar = true;
    s.big_endian = true;
    s.canonical_system_headers = true;
    s.max_include_depth = 200;
    s.max_line_expansion = size_t(4) << 20;
    s.max_expansion_tokens = uint32_t(1) << 23;
}

cpp_session *cpp_new_session(int language, ident_table *table, linemap_table *line_table)
{
    if (!library_initialized)
        initialize_library();
    cpp_session *reader = static_cast<cpp_session *>(calloc_or_exit(1, sizeof(cpp_session)));
    cpp_select_language(reader, language);
    set_default_settings(reader->settings);
    reader->no_search_path.name = "";
    reader->line_table = line_table;
    reader->state.save_comments = !reader->settings.drop_comments;
    reader->avoid_paste.kind = TOKEN_PADDING;
    reader->end_arg.kind = TOKEN_EOF;
    init_token_block(&reader->base_run, 250);
    reader->cur_run = &reader->base_run;
    reader->cur_token = reader->base_run.base;
    reader->context = &reader->base_context;
    reader->aligned_pool = get_pool_buffer(reader, 0);
    reader->unaligned_pool = get_pool_buffer(reader, 0);
    reader->source_date_epoch = -2;
    expand_operator_stack(reader);
    obstack_setup(&reader->buffer_obstack, 0, 0, malloc_or_exit, free);
    cpp_init_file_cache(reader);
    cpp_setup_ident_table(reader, table);
    return reader;
}

void cpp_setup_ident_table(cpp_session *reader, ident_table *table)
{
    if (table == nullptr) {
        reader->owns_idents = true;
        table = ident_table_create(13);
        table->alloc_node = new_ident_node;
        // Nodes come in chunks of 64 KiB: a file of a million names asks the
        // allocator for 1,500 blocks rather than 25,000.
        obstack_setup(&reader->ident_obstack, 65536, 0, malloc_or_exit, free);
    }
    table->owner = reader;
    reader->idents = table;
    register_directive_names(reader);
    register_builtin_pragmas(reader);
    reader->spec_defined = cpp_find_identifier(reader, "defined", 7);
    reader->spec_true = cpp_find_identifier(reader, "true", 4);
    reader->spec_false = cpp_find_identifier(reader, "false", 5);
    reader->spec_va_args = cpp_find_identifier(reader, "__VA_ARGS__", 11);
    reader->spec_va_args->flags |= IDENT_DIAGNOSE_WHEN_LEXED;
    reader->spec_va_opt = cpp_find_identifier(reader, "__VA_OPT__", 10);
    reader->spec_va_opt->flags |= IDENT_DIAGNOSE_WHEN_LEXED;
}

void cpp_release_ident_table(cpp_session *reader)
{
    if (!reader->owns_idents)
        return;
    ident_table_destroy(reader->idents);
    reader->idents = nullptr;
    obstack_release_to(&reader->ident_obstack, nullptr);
}

cpp_settings *cpp_session_settings(cpp_session *reader)
{
    return &reader->settings;
}

cpp_client_hooks *cpp_session_hooks(cpp_session *reader)
{
    return &reader->hooks;
}

linemap_table *cpp_session_line_table(cpp_session *reader)
{
    return reader->line_table;
}

bool cpp_session_in_directive(cpp_session *reader)
{
    return reader->state.in_directive;
}

void cpp_session_save_comments(cpp_session *reader, bool save)
{
    reader->state.save_comments = save;
}

const unsigned char *cpp_traditional_line(cpp_session *reader, size_t *length,
                                          location_t *first_line)
{
    *length = size_t(reader->out.cur - reader->out.base);
    *first_line = reader->out.first_line;
    return reader->out.base;
}

const unsigned char *cpp_current_buffer_text(cpp_session *reader, size_t *length)
{
    const source_buffer *buffer = reader->buffer;
    *length = size_t(buffer->limit - buffer->start);
    return buffer->start;
}

void cpp_replace_hooks(cpp_session *reader, const cpp_client_hooks *hooks)
{
    reader->hooks = *hooks;
}

void cpp_attach_line_table(cpp_session *reader, linemap_table *table)
{
    reader->line_table = table;
}

dependency_set *cpp_session_deps(cpp_session *reader)
{
    if (reader->deps == nullptr)
        reader->deps = deps_new_set();
    return reader->deps;
}

// The next token of a marker's line: the end of the line reads as
// TOKEN_EOF, so a look at a marker never runs into the lines after it.
static const lexed_token *lex_marker_token(cpp_session *reader)
{
    reader->state.in_directive = 1;
    const lexed_token *token = lex_one_token(reader);
    reader->state.in_directive = 0;
    return token;
}

// Preprocessed input may start with a second marker naming the directory
// it was made in, its string ending in two directory separators: the
// directory-change hook gets the text before them. Anything else is left
// in the stream.
static void read_source_directory_marker(cpp_session *reader)
{
    const lexed_token *hash = lex_one_token(reader);
    if (hash->kind != OP_HASH) {
        step_back_lexer(reader, 1);
        return;
    }
    if (lex_marker_token(reader)->kind != TOKEN_NUMBER) {
        step_back_lexer(reader, 2);
        return;
    }
    const lexed_token *token = lex_marker_token(reader);
    uint32_t length = token->value.literal.length;
    const unsigned char *text = token->value.literal.text;
    if (token->kind != TOKEN_STRING || length < 5 || !is_dir_separator(text[length - 2]) ||
        !is_dir_separator(text[length - 3])) {
        step_back_lexer(reader, 3);
        return;
    }
    if (reader->hooks.dir_change != nullptr) {
        char *directory = static_cast<char *>(malloc_or_exit(length - 3));
        memcpy(directory, text + 1, length - 4);
        directory[length - 4] = '\0';
        reader->hooks.dir_change(reader, directory);
        free(directory);
    }
}

// A first line of the form "# NUMBER ..." in preprocessed input is a line
// marker naming the source the input was made from; it is handled as a
// directive, and a directory marker may follow it.
static void read_source_name_marker(cpp_session *reader)
{
    const lexed_token *hash = lex_one_token(reader);
    if (hash->kind == OP_HASH) {
        const lexed_token *next = lex_marker_token(reader);
        step_back_lexer(reader, 1);
        if (next->kind == TOKEN_NUMBER &&
            dispatch_directive(reader, (hash->flags & TF_SPACE_BEFORE) != 0)) {
            read_source_directory_marker(reader);
            return;
        }
    }
    step_back_lexer(reader, 1);
}

const char *cpp_open_main_file(cpp_session *reader, const char *name)
{
    if (reader->settings.deps_style != 0)
        deps_note_default_target(cpp_session_deps(reader), name);
    cached_file *file =
        locate_header_file(reader, name, &reader->no_search_path, false, false, false, false, 0);
    reader->main_file = file;
    if (file->error != 0 || !enter_found_file(reader, file, INCLUDE_MAIN_FILE, 0))
        return nullptr;
    if (!reader->settings.preprocessed_input)
        return name;
    // The markers are read ahead and stepped back over: the tokens are kept,
    // so a new line cannot take the slots of tokens still to be returned.
    reader->keep_tokens++;
    read_source_name_marker(reader);
    reader->keep_tokens--;
    const linemap_table *table = reader->line_table;
    return table->file_maps[table->file_maps_used - 1].file;
}

// Pops what is left of the input stack.
static void pop_all_buffers(cpp_session *reader)
{
    while (reader->buffer != nullptr)
        cpp_leave_buffer(reader);
}

int cpp_finish_session(cpp_session *reader, std::FILE *deps)
{
    if (reader->settings.warn_unused_macros)
        cpp_for_each_identifier(reader, warn_unused_macro, nullptr);
    pop_all_buffers(reader);
    if (reader->settings.deps_style != 0 && deps != nullptr)
        deps_emit_rule(cpp_session_deps(reader), deps, reader->settings.deps_phony_targets, 72);
    if (reader->settings.show_includes)
        list_guard_candidates(reader);
    return 0;
}

void cpp_free_session(cpp_session *reader)
{
    // Reading may stop inside a _Pragma (at a fatal error), which reads
    // through a chain of contexts of its own: the context it left current
    // is lost with the frame that saved it.
    while (!vec_is_empty(reader->pragma_chains)) {
        token_context *base = vec_pop(reader->pragma_chains);
        free_token_contexts(reader, base);
        free(base);
        reader->context = &reader->base_context;
    }
    vec_free(reader->pragma_chains);
    // Reading may stop inside an expansion: its contexts give back their
    // buffers while the macros they disabled still exist, and so do the
    // arguments being collected or substituted.
    free_token_contexts(reader, &reader->base_context);
    release_open_argument_sets(reader);
    free(reader->op_stack);
    pop_all_buffers(reader);
    free(reader->out.base);
    free(reader->macro_buffer);
    reader->macro_buffer = nullptr;
    reader->macro_buffer_length = 0;
    deps_delete_set(reader->deps);
    obstack_release_to(&reader->buffer_obstack, nullptr);
    free(reader->spare_notes);
    reader->spare_notes = nullptr;
    reader->spare_notes_allocated = 0;
    cpp_release_ident_table(reader);
    cpp_release_file_cache(reader);
    cpp_release_charsets(reader);
    free_pool_buffers(reader->aligned_pool);
    free_pool_buffers(reader->unaligned_pool);
    free_pool_buffers(reader->line_pool);
    free_pool_buffers(reader->previous_line_pool);
    free_pool_buffers(reader->free_pools);
    free_live_pool_buffers(reader);
    free(reader->base_run.base);
    for (token_block *run = reader->base_run.next; run != nullptr;) {
        token_block *next = run->next;
        free(run->base);
        free(run);
        run = next;
    }
    free(reader->comments);
    for (pushed_macro *saved = reader->pushed_macros; saved != nullptr;) {
        pushed_macro *next = saved->next;
        free(saved->name);
        free(saved->definition);
        free(saved);
        saved = next;
    }
    release_held_blocks(&reader->held);
    free(reader);
}

}  // namespace orv
