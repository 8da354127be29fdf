// Traditional mode: logical lines copied character by character into the
// reader's output buffer with macros expanded as text, definitions kept as
// text cut into blocks at each parameter, and the overlay through which
// the directive code lexes an output line.
#pragma once

#include <cstddef>

#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct macro_record;

// Scans one logical line into the output (MACRO: the definition being
// built; BUILTIN_ARGS: the arguments of a built-in macro). False when the
// line was a directive or a null directive.
bool trad_scan_logical_line(cpp_session *reader, macro_record *macro, bool builtin_args);
// The definition on the rest of the directive line; null (reported) when
// its parameter list is malformed.
macro_record *trad_build_definition(cpp_session *reader);
bool trad_definitions_differ(const macro_record *a, const macro_record *b);
// The replacement as written, parameters by name.
size_t trad_replacement_length(const macro_record *macro);
unsigned char *trad_copy_replacement(const macro_record *macro, unsigned char *destination);

void overlay_current_buffer(cpp_session *reader, const unsigned char *text, size_t length);
void remove_buffer_overlay(cpp_session *reader);
// Pushes TEXT (LENGTH bytes, then a new-line) as the expansion of NODE.
void push_macro_text_context(cpp_session *reader, ident_node *node, const unsigned char *text,
                             size_t length);
// True (reported) when expanding NODE now would recurse without end.
bool trad_check_recursion(cpp_session *reader, ident_node *node);

}  // namespace orv
