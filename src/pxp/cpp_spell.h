// Spelling tokens back into text: into buffers, into the unaligned pool and
// onto streams; comparing tokens for macro redefinition; and deciding where
// output needs a space so that adjacent tokens do not lex as one.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;

// The text that spells a punctuator: its digraph, its operator name, or
// the table spelling; for other kinds the kind's name.
const char *token_kind_spelling(token_kind kind, uint16_t flags);

// Writes the code point of the UTF-8 character at TEXT as "\UXXXXXXXX"
// (10 bytes) and returns the bytes consumed.
size_t utf8_to_ucn(unsigned char *buffer, const unsigned char *text);
// The identifier's name with every non-ASCII character as a universal
// character name; returns the end of what was written.
unsigned char *identifier_with_ucns(unsigned char *buffer, const ident_node *node);

// The NUL-terminated spelling in the unaligned pool.
const unsigned char *token_text_of(cpp_session *reader, const lexed_token *token);
// The fully expanded rest of the line as text, after "#DIRECTIVE " when
// DIRECTIVE is given; held by the reader (reader->held) until the caller
// drops it.
char *token_line_to_string(cpp_session *reader, const char *directive);

bool tokens_equivalent(const lexed_token *a, const lexed_token *b);
// TOKEN is a NAME whose text is TEXT.
bool cpp_token_is_identifier(const lexed_token *token, const char *text);

}  // namespace orv
