// The rest of a line as text, in a new string.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/xalloc.h"

namespace orv {

// Collects the tokens that cpp_next_token returns, up to TOKEN_EOF, into one NUL-terminated
// string. Each token is spelled by spell_token_into, and the string starts with "#DIRECTIVE " when
// DIRECTIVE is given. The block is registered with reader->held.
char *token_line_to_string(cpp_session *reader, const char *directive)
{
    size_t capacity = 120 + (directive != nullptr ? strlen(directive) : 0);
    unsigned char *text =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(capacity)));
    size_t used = 0;
    if (directive != nullptr) {
        text[used++] = '#';
        memcpy(text + used, directive, strlen(directive));
        used += strlen(directive);
        text[used++] = ' ';
    }
    bool first = true;
    for (const lexed_token *token = cpp_next_token(reader); token->kind != TOKEN_EOF;
         token = cpp_next_token(reader)) {
        if (token->kind == TOKEN_PADDING)
            continue;
        // The two extra bytes leave room for a separating space and the final NUL.
        size_t need = token_spelling_bound(token) + 2;
        if (used + need > capacity) {
            // Doubling is used unless it falls short, then exactly the need: capacity 120, used
            // 110, need 20 gives 240.
            capacity = capacity * 2 >= used + need ? capacity * 2 : used + need;
            text = static_cast<unsigned char *>(held_resize(reader->held, text, capacity));
        }
        // The first token never gets a leading space, even when flagged.
        if (!first && (token->flags & TF_SPACE_BEFORE))
            text[used++] = ' ';
        used = size_t(spell_token_into(reader, token, text + used, false) - text);
        first = false;
    }
    text[used] = 0;
    return reinterpret_cast<char *>(text);
}

}  // namespace orv
