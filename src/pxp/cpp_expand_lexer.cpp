// Stand-ins for the lexer and directive entry points until they are built.

#include "pxp/cpp_expand_lexer.h"

#include "pxp/cpp_not_built.h"

namespace orv {

const lexed_token *_cpp_lex_token(cpp_session *) { cpp_not_built("the lexer"); }
lexed_token *lex_one_token(cpp_session *) { cpp_not_built("the lexer"); }
const lexed_token *cpp_look_ahead(cpp_session *, unsigned) { cpp_not_built("the lexer"); }
void _cpp_backup_tokens(cpp_session *, unsigned) { cpp_not_built("the lexer"); }
lexed_token *new_temporary_token(cpp_session *) { cpp_not_built("the lexer"); }
void clean_physical_line(cpp_session *) { cpp_not_built("the lexer"); }
void start_directive(cpp_session *) { cpp_not_built("directives"); }
void end_directive(cpp_session *, bool) { cpp_not_built("directives"); }
void check_end_of_directive(cpp_session *, bool, int) { cpp_not_built("directives"); }
void skip_rest_of_line(cpp_session *) { cpp_not_built("directives"); }
char *token_line_to_string(cpp_session *, const char *) { cpp_not_built("the lexer"); }
const char *read_include_operand(cpp_session *, int *, location_t *) { cpp_not_built("directives"); }
ident_node *lex_identifier_from_text(cpp_session *, const unsigned char *) { cpp_not_built("the lexer"); }
void define_builtin_text(cpp_session *, const char *) { cpp_not_built("directives"); }

}  // namespace orv
