// The lexer's entry points that expansion and definitions call.
#pragma once

namespace orv {

struct cpp_session;
struct lexed_token;

lexed_token *_cpp_lex_token(cpp_session *reader);
lexed_token *lex_one_token(cpp_session *reader);
const lexed_token *cpp_look_ahead(cpp_session *reader, int n);
void _cpp_backup_tokens(cpp_session *reader, unsigned n);
lexed_token *new_temporary_token(cpp_session *reader);
void clean_physical_line(cpp_session *reader);

}  // namespace orv
