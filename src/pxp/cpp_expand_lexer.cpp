// Stand-ins for the directive entry points until they are merged.

#include "pxp/cpp_expand_lexer.h"

#include "pxp/cpp_not_built.h"

namespace orv {

// Each entry point here only calls cpp_not_built with a name, "directives", or "the lexer" for
// token_line_to_string; none of them reads or changes the reader or its other arguments.
void start_directive(cpp_session *) { cpp_not_built("directives"); }
void end_directive(cpp_session *, bool) { cpp_not_built("directives"); }
void check_end_of_directive(cpp_session *, bool, int) { cpp_not_built("directives"); }
void skip_rest_of_line(cpp_session *) { cpp_not_built("directives"); }
char *token_line_to_string(cpp_session *, const char *) { cpp_not_built("the lexer"); }
const char *read_include_operand(cpp_session *, int *, location_t *) { cpp_not_built("directives"); }
void define_builtin_text(cpp_session *, const char *) { cpp_not_built("directives"); }

}  // namespace orv
