// #include, #include_next and #import: reading the operand and handing the
// file to the include search.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

// Reads the rest of a <...> header name as macro-expanded tokens and respells them into one
// string: a token with a space before it gets one space, and the string is null-terminated and
// held in reader->held.
char *cpp_read_bracketed_header(cpp_session *reader)
{
    size_t capacity = 1024, used = 0;
    unsigned char *name =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(capacity)));
    for (;;) {
        const lexed_token *token = next_real_token(reader);
        if (token->kind == OP_GREATER)
            break;
        if (token->kind == TOKEN_EOF) {
            cpp_report(reader, CPP_DL_ERROR, "missing terminating > character");
            // The end of the line or of a macro argument is read again by
            // whoever reads past the operand.
            _cpp_backup_tokens(reader, 1);
            break;
        }
        // Room for the spelling plus a leading space and the final NUL, so name[used] = 0 below
        // always has a byte left.
        size_t need = token_spelling_bound(token) + 2;
        if (used + need > capacity) {
            // Growth example: with capacity 1024, used 1020 and need 10, the new capacity is (1024
            // + 10) * 2 = 2068.
            capacity = (capacity + need) * 2;
            name = static_cast<unsigned char *>(held_resize(reader->held, name, capacity));
        }
        if (token->flags & TF_SPACE_BEFORE)
            name[used++] = ' ';
        // spell_token_into returns the end of what it wrote, so used becomes the new length.
        used = size_t(spell_token_into(reader, token, name + used, true) - name);
    }
    name[used] = 0;
    return reinterpret_cast<char *>(name);
}

// The operand; with COMMENTS (and comments kept) the comment tokens of the
// rest of the line are collected into a null-terminated array.
static char *read_operand(cpp_session *reader, int *angled, location_t *location,
                          const lexed_token ***comments)
{
    // Padding is skipped so that the first real token decides the operand's form.
    const lexed_token *header;
    do
        header = cpp_next_token_with_location(reader, location);
    while (header->kind == TOKEN_PADDING);

    char *name;
    // A string whose spelling starts with R is not taken here and goes to the error branch; every
    // other string or header-name token loses its first and last character, so "a.h" or <a.h>
    // gives a.h, and "" gives an empty name.
    if ((header->kind == TOKEN_STRING && header->value.literal.text[0] != 'R') ||
        header->kind == TOKEN_HEADER_NAME) {
        name =
            held_copy(reader->held, reinterpret_cast<const char *>(header->value.literal.text) + 1,
                      header->value.literal.length - 2);
        *angled = header->kind == TOKEN_HEADER_NAME;
    } else if (header->kind == OP_LESS) {
        // The name is built from the tokens up to the closing >, and it counts as angled just like
        // a header-name token.
        name = cpp_read_bracketed_header(reader);
        *angled = 1;
    } else {
        bool pragma = reader->directive == &directive_table[DIRECTIVE_PRAGMA];
        cpp_report(reader, CPP_DL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>",
                   pragma ? "pragma dependency" : reader->directive->name);
        return nullptr;
    }

    if (reader->directive == &directive_table[DIRECTIVE_PRAGMA])
        return name;
    // When no comments are collected, only one more token is checked, with macro expansion.
    if (comments == nullptr || reader->settings.drop_comments) {
        check_end_of_directive(reader, true, CPP_W_NONE);
        return name;
    }
    // The comment tokens are gathered into a held, null-terminated array; any other token draws
    // one pedwarn each and is dropped.
    size_t capacity = 8, count = 0;
    const lexed_token **list = static_cast<const lexed_token **>(
        hold_block(reader->held, malloc_or_exit(capacity * sizeof(lexed_token *))));
    for (;;) {
        const lexed_token *token = _cpp_lex_token(reader);
        if (token->kind == TOKEN_EOF)
            break;
        if (token->kind != TOKEN_COMMENT) {
            cpp_report(reader, CPP_DL_PEDWARN, "extra tokens at end of #%s directive",
                       reader->directive->name);
            continue;
        }
        // Growing when count + 1 reaches capacity keeps a slot free for the terminating null: with
        // capacity 8, the eighth comment first doubles the array to 16.
        if (count + 1 == capacity) {
            capacity *= 2;
            list = static_cast<const lexed_token **>(
                held_resize(reader->held, list, capacity * sizeof(lexed_token *)));
        }
        list[count++] = token;
    }
    list[count] = nullptr;
    *comments = list;
    return name;
}

// The operand without comment collection, so the end of the line is checked with expansion.
const char *read_include_operand(cpp_session *reader, int *angled, location_t *location)
{
    return read_operand(reader, angled, location, nullptr);
}

// Shared body of #include, #include_next and #import; TYPE tells cpp_include_file which of them
// runs.
static void handle_include_like(cpp_session *reader, int type)
{
    // Comments are kept while the operand line is lexed, so that read_operand can pass them to the
    // include hook.
    reader->state.save_comments = !reader->settings.drop_comments;
    reader->state.in_directive = 2;
    int angled = 0;
    location_t location = 0;
    const lexed_token **comments = nullptr;
    char *name = read_operand(reader, &angled, &location, &comments);
    // On a failed operand nothing was held, so there is nothing to release.
    if (name == nullptr)
        return;
    uint32_t limit = reader->settings.max_include_depth;
    unsigned depth = cpp_files_entered(reader);
    // An empty name, as from #include "", is reported at the operand's location and no file is
    // searched.
    if (name[0] == 0) {
        cpp_report_with_line(reader, CPP_DL_ERROR, location, 0, "empty filename in #%s",
                             reader->directive->name);
    } else if (depth >= limit) {
        cpp_report(reader, CPP_DL_ERROR,
                   "#include nested depth %u exceeds maximum of %u (use -fmax-include-depth=DEPTH "
                   "to increase the maximum)",
                   depth, limit);
    } else {
        // The rest of the directive line is consumed before the hook runs and before
        // cpp_include_file is called.
        skip_rest_of_line(reader);
        if (reader->hooks.include != nullptr)
            reader->hooks.include(reader, reader->directive_line,
                                  reinterpret_cast<const unsigned char *>(reader->directive->name),
                                  name, angled, comments);
        cpp_include_file(reader, name, angled != 0, type, location);
    }
    // The comment array and the name are released on every path that got a name, the error
    // branches included.
    drop_held_block(reader->held, comments);
    drop_held_block(reader->held, name);
}

void directive_include(cpp_session *reader)
{
    handle_include_like(reader, INCLUDE_PLAIN);
}

void directive_include_next(cpp_session *reader)
{
    int type = INCLUDE_NEXT;
    // An include depth of 1 means the directive is in the main file, where there is no directory
    // to continue from; it warns and then works as a plain #include.
    if (reader->line_table->include_depth == 1) {
        cpp_report(reader, CPP_DL_WARNING, "#include_next in primary source file");
        type = INCLUDE_PLAIN;
    }
    handle_include_like(reader, type);
}

void directive_import(cpp_session *reader)
{
    handle_include_like(reader, INCLUDE_IMPORT);
}

}  // namespace orv
