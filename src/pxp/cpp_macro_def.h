// Turning the rest of a #define line into a macro definition, installing
// it (with the redefinition check), and pasting two tokens into one.
#pragma once

#include <cstddef>

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct lexed_token;

// Parses the rest of the directive line as NODE's definition and installs
// it. False (reported) when the definition is malformed; NODE is then left
// as it was.
bool build_macro_definition(cpp_session *reader, ident_node *node);

// Pastes *LEFT and RIGHT at LOCATION. True with *LEFT the new token; false
// (reported) when the two spellings do not form one token, or when the
// text they make passes the bound of the outermost expansion: *LEFT is
// then a copy of the old left token without TF_PASTE_LEFT and RIGHT is
// read next.
bool paste_token_pair(cpp_session *reader, location_t location, const lexed_token **left,
                      const lexed_token *right);
// The same, except that a RIGHT that does not paste is left to the caller.
bool paste_tokens(cpp_session *reader, location_t location, const lexed_token **left,
                  const lexed_token *right);

}  // namespace orv
