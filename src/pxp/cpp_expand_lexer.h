// Directive entry points that pragmas and the predefined macros call,
// standing in until the directives are merged.
#pragma once

#include "pxp/line_map.h"

namespace orv {

struct cpp_session;

// Directives: starting and finishing one; the end-of-line check; reading
// an include operand (null when there is none, reported).
void start_directive(cpp_session *reader);
void end_directive(cpp_session *reader, bool skip_line);
void check_end_of_directive(cpp_session *reader, bool expand, int reason);
void skip_rest_of_line(cpp_session *reader);
// The rest of the line as text; malloc'd.
char *token_line_to_string(cpp_session *reader, const char *directive);
const char *read_include_operand(cpp_session *reader, int *angled, location_t *location);
// Runs "#define TEXT" (a name, a space and a value).
void define_builtin_text(cpp_session *reader, const char *text);

}  // namespace orv
