// Expanding a built-in macro: its text is lexed as one token and pushed.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_builtin_text.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_ident.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_pragma.h"
#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

// The token of built-in macro NODE, read at NAME, expanded at EXPANSION, in
// a temporary slot. A number is made into its token at once, as lexing its digits would
// make it; any other text is lexed as a line of its own, which must hold
// one token.
static lexed_token *lex_builtin_text(cpp_session *reader, ident_node *node, location_t name,
                                     location_t expansion)
{
    unsigned value;
    if (builtin_macro_number(reader, node, expansion, name, &value)) {
        char digits[16];
        int length = snprintf(digits, sizeof digits, "%u", value);
        lexed_token *token = new_temporary_token(reader);
        make_literal_token(reader, token, reinterpret_cast<const unsigned char *>(digits),
                           size_t(length), TOKEN_NUMBER);
        return token;
    }
    const unsigned char *text = _cpp_builtin_macro_text(reader, node, expansion);
    size_t length = strlen(reinterpret_cast<const char *>(text));
    unsigned char *line =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(length + 1)));
    memcpy(line, text, length);
    line[length] = '\n';
    cpp_enter_buffer(reader, line, length, true);
    clean_physical_line(reader);
    reader->cur_token = new_temporary_token(reader);
    lexed_token *token = lex_one_token(reader);
    if (reader->buffer->cursor != reader->buffer->limit)
        cpp_report(reader, CPP_DL_ICE, "invalid built-in macro \"%s\"", node->text);
    cpp_leave_buffer(reader);
    drop_held_block(reader->held, line);
    return token;
}

int expand_builtin_macro(cpp_session *reader, ident_node *node, location_t location,
                         location_t expansion)
{
    if (node->value.builtin == BUILTIN_PRAGMA) {
        if (reader->state.in_directive)
            return 0;
        return cpp_pragma_operator(reader, expansion);
    }
    // Where the name was read, as the tokens handed out are placed: without
    // tracking, a name from a macro's replacement is at the invocation.
    location_t name_location = location;
    if (!reader->settings.track_macro_expansion && context_macro(reader->context) != nullptr)
        name_location = reader->invocation_location;
    lexed_token *token = lex_builtin_text(reader, node, name_location, expansion);
    token->location = location;
    expansion_line_map *map = reader->context->kind == CONTEXT_TRACKED
                                  ? new_expansion_map(reader, node, location, 1)
                                  : nullptr;
    if (map != nullptr) {
        location_t *locations;
        pool_buffer *buffer = tokens_buffer_new(reader, 1, &locations);
        location_t builtin = reader->line_table->builtin_loc;
        tokens_buffer_add(reader, buffer, locations, token, builtin, builtin, map, 0);
        push_tracked_context(reader, node, buffer, locations,
                             reinterpret_cast<const lexed_token **>(buffer->base), 1);
    } else {
        push_direct_context(reader, nullptr, token, 1);
    }
    return 1;
}

}  // namespace orv
