// The directive handlers named by the directive table, and what they share.
#pragma once

#include "pxp/cpp_ident_node.h"

namespace orv {

struct cpp_session;
struct lexed_token;

void directive_define(cpp_session *reader);
void directive_undef(cpp_session *reader);
void directive_include(cpp_session *reader);
void directive_include_next(cpp_session *reader);
void directive_import(cpp_session *reader);
void directive_if(cpp_session *reader);
void directive_ifdef(cpp_session *reader);
void directive_ifndef(cpp_session *reader);
void directive_elif(cpp_session *reader);
void directive_else(cpp_session *reader);
void directive_endif(cpp_session *reader);
void directive_line(cpp_session *reader);
void directive_linemarker(cpp_session *reader);
void directive_error(cpp_session *reader);
void directive_warning(cpp_session *reader);
void directive_ident(cpp_session *reader);
void directive_assert(cpp_session *reader);
void directive_unassert(cpp_session *reader);

// Whether the last token lexed ended the line.
bool seen_end_of_line(const cpp_session *reader);
// The next macro-expanded token that is not padding.
const lexed_token *next_real_token(cpp_session *reader);
// Reads the macro name of #define, #undef, #ifdef and #ifndef; null after
// an error (a poisoned name is reported by the lexer).
ident_node *read_macro_name(cpp_session *reader, bool is_def_or_undef);
// What #ifdef and "defined" test: a macro not flagged conditional.
inline bool ident_defines_macro(const ident_node *node)
{
    return ident_is_macro(node) && !(node->flags & IDENT_CONDITIONAL_MACRO);
}
// Marks NODE used by a test of the directive line (#ifdef, "defined").
void mark_macro_tested(cpp_session *reader, ident_node *node);

}  // namespace orv
