// The location of a range of characters inside a string literal (or inside
// a concatenation of literals recorded in a string_join_registry), found by
// re-reading the literal's source line and interpreting its escapes.
#pragma once

#include "diagnostics/string_joins.h"
#include "pxp/cpp_token.h"

namespace orv {

struct cpp_session;

// Sets *OUT to the caret character CARET_INDEX spanning from character
// START_INDEX to character END_INDEX of the string at STRING_LOCATION, read
// as KIND; REGISTRY may be null. Null on success, else why it cannot be
// done.
const char *substring_location(cpp_session *reader, string_join_registry *registry,
                               location_t string_location, token_kind kind, int caret_index,
                               int start_index, int end_index, location_t *out);

}  // namespace orv
