// Lexing identifiers, preprocessing numbers and string, character and
// header-name literals (raw strings included), from the direct lexer's
// cursor in the current buffer, with the checks only visible there.
#pragma once

#include <cstddef>

#include "pxp/cpp_token.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct normalization_state;

// Whether '$', a universal character name or a UTF-8 character at the
// cursor starts (AT_START) or continues an identifier; on true the cursor
// has passed it.
bool continues_identifier(cpp_session *reader, bool at_start, normalization_state *state);
// The identifier whose first character is at BASE: the cursor is one past
// it, or past the extended character it started with (EXTENDED). *SPELLING
// is the node of the spelling as written.
ident_node *lex_identifier_token(cpp_session *reader, const unsigned char *base, bool extended,
                                 normalization_state *state, ident_node **spelling);
// The identifier at the start of TEXT, entered and checked like a lexed one.
ident_node *lex_identifier_from_text(cpp_session *reader, const unsigned char *text);
// The preprocessing number starting at BASE (the cursor one past it).
void lex_number_token(cpp_session *reader, lexed_token *token, const unsigned char *base,
                      normalization_state *state);
// The literal whose first character (prefix included) is at BASE.
void lex_string_token(cpp_session *reader, lexed_token *token, const unsigned char *base);
// Gives TOKEN KIND and a NUL-terminated copy of TEXT in the unaligned pool.
void make_literal_token(cpp_session *reader, lexed_token *token, const unsigned char *text,
                        size_t length, token_kind kind);
// Whether the identifier at POSITION names a macro.
bool names_defined_macro(cpp_session *reader, const unsigned char *position);
void check_va_opt_use(cpp_session *reader);
// Warns that TOKEN's normalization (the level in STATE) is worse than the
// settings accept.
void report_token_normalization(cpp_session *reader, const lexed_token *token,
                                const normalization_state *state);

}  // namespace orv
