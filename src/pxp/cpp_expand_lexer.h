// The lexer's and the directive runner's entry points that expansion,
// definitions and the predefined macros call.
#pragma once

#include "pxp/line_map.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct lexed_token;

const lexed_token *_cpp_lex_token(cpp_session *reader);
lexed_token *lex_one_token(cpp_session *reader);
const lexed_token *cpp_look_ahead(cpp_session *reader, unsigned n);
void _cpp_backup_tokens(cpp_session *reader, unsigned n);
lexed_token *new_temporary_token(cpp_session *reader);
void clean_physical_line(cpp_session *reader);
// Directives: starting and finishing one; the end-of-line check; reading
// an include operand (null when there is none, reported).
void start_directive(cpp_session *reader);
void end_directive(cpp_session *reader, bool skip_line);
void check_end_of_directive(cpp_session *reader, bool expand, int reason);
void skip_rest_of_line(cpp_session *reader);
// The rest of the line as text; malloc'd.
char *token_line_to_string(cpp_session *reader, const char *directive);
const char *read_include_operand(cpp_session *reader, int *angled, location_t *location);
ident_node *lex_identifier_from_text(cpp_session *reader, const unsigned char *text);
// Runs "#define TEXT" (a name, a space and a value).
void define_builtin_text(cpp_session *reader, const char *text);

}  // namespace orv
