// The token stream over the direct lexer: token slots in runs of 250 that
// are reused line by line, and within a long line, unless tokens are being
// kept, stepping back and peeking ahead, temporary tokens, and directives
// handed to the directive code when a line starts with "#".
#pragma once

#include "locations/line_map.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct lexed_token;
struct token_context;

// The token N places ahead (0: the next one), consuming nothing.
const lexed_token *cpp_look_ahead(cpp_session *reader, unsigned n);
// Steps the lexer back N tokens, which will be returned again.
void step_back_lexer(cpp_session *reader, unsigned n);
// Steps the current macro context back one token (N must be 1), or the
// lexer back N tokens when no macro context is open.
void _cpp_backup_tokens(cpp_session *reader, unsigned n);
// Whether nothing holds the tokens lexed so far (no macro context, look-
// ahead, kept run, directive or argument collection): what they spell may
// then be reused.
bool line_tokens_released(const cpp_session *reader);
// The slot the next token is lexed into: past the end of a full run, the
// base of the next run, which becomes the current run as lexing makes it,
// or the base run again when nothing holds the line's tokens any more.
lexed_token *current_token_slot(cpp_session *reader);
// A fresh slot that lives as long as the current line's tokens, with the
// location of the token before it.
lexed_token *new_temporary_token(cpp_session *reader);

// The tokens left in a macro context, and its token at INDEX.
unsigned _cpp_remaining_tokens_num_in_context(const token_context *context);
const lexed_token *_cpp_token_from_context_at(const token_context *context, unsigned index);

// Every new token gets LOCATION until stop_forcing_token_location.
void force_token_location(cpp_session *reader, location_t location);
void stop_forcing_token_location(cpp_session *reader);

}  // namespace orv
