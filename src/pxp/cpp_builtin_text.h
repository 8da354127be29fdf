// The texts the built-in macros expand to.
#pragma once

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
struct ident_node;

// The NUL-terminated text of built-in macro NODE expanded at LOCATION
// (strings with their double quotes). Never fails: errors give 0 or fixed
// texts.
const unsigned char *_cpp_builtin_macro_text(cpp_session *reader, ident_node *node,
                                             location_t location);
// The value of built-in macro NODE expanded at LOCATION when its text is a
// decimal number (__LINE__, __COUNTER__, __INCLUDE_LEVEL__, __STDC__, the
// __has_ operators): true with *VALUE set, with what making the text does
// (reading the operand, the reports). False, with nothing done, for the
// others. NAME_LOCATION is where the built-in's name was read (0 when
// unknown): a name used where it may not be is reported there, also when
// it was read in a macro argument, whose end the reader has already lexed.
bool builtin_macro_number(cpp_session *reader, ident_node *node, location_t location,
                          location_t name_location, unsigned *value);

}  // namespace orv
