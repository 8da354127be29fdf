// Token pasting: the two spellings side by side are lexed again and must
// give exactly one token.

#include <cstdlib>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "support/xalloc.h"

namespace orv {

bool paste_tokens(cpp_session *reader, location_t location, const lexed_token **left,
                  const lexed_token *right)
{
    // The two spellings as written, which the pasted token holds; a space
    // between "/" and "/" and the new-line that ends the buffer.
    size_t length = token_written_length(*left) + token_written_length(right);
    size_t size = length + 2;
    // Past the bound of the text the outermost expansion makes, which it
    // then stops, the tokens stay apart.
    if (!expansion_text_fits(reader, length)) {
        lexed_token *copy = new_temporary_token(reader);
        *copy = **left;
        copy->flags &= ~TF_PASTE_LEFT;
        *left = copy;
        return false;
    }
    count_expansion_text(reader, length);
    unsigned char *text =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(size)));
    unsigned char *left_end = spell_token_into(reader, *left, text, true);
    unsigned char *end = left_end;
    // "/" and "/" must not start a comment.
    if ((*left)->kind == OP_DIV && right->kind != OP_EQ)
        *end++ = ' ';
    if (right->kind != TOKEN_PADDING)
        end = spell_token_into(reader, right, end, true);
    *end = '\n';
    cpp_enter_buffer(reader, text, size_t(end - text), true);
    clean_physical_line(reader);
    reader->cur_token = new_temporary_token(reader);
    lexed_token *token = lex_one_token(reader);
    bool pasted = reader->buffer->cursor == reader->buffer->limit;
    cpp_leave_buffer(reader);
    if (!pasted) {
        *left_end = 0;
        location_t new_location = token->location;
        *token = **left;
        token->location = new_location;
        token->flags &= ~TF_PASTE_LEFT;
        if (reader->settings.language != CPP_LANG_ASM)
            cpp_report_with_line(
                reader, CPP_DL_ERROR, location, 0,
                "pasting \"%s\" and \"%s\" does not give a valid preprocessing token", text,
                token_text_of(reader, right));
    }
    *left = token;
    drop_held_block(reader->held, text);
    return pasted;
}

bool paste_token_pair(cpp_session *reader, location_t location, const lexed_token **left,
                      const lexed_token *right)
{
    if (paste_tokens(reader, location, left, right))
        return true;
    _cpp_backup_tokens(reader, 1);
    return false;
}

}  // namespace orv
