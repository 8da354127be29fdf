// The lexer's and the directive runner's entry points that expansion,
// definitions and the predefined macros call.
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
// Runs "#define TEXT" (a name, a space and a value).
void define_builtin_text(cpp_session *reader, const char *text);

}  // namespace orv
