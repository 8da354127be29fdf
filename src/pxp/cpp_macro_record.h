// Macro records: making and dropping definitions, the parameters of a
// definition being parsed, comparing two definitions, and writing a
// definition back as text.
#pragma once

#include <cstddef>

#include "pxp/cpp_macro.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct ident_node;

// Initialises the record at PLACE: no parameters or tokens, the directive's
// line, used unless unused macros are warned about, in a system header when
// the current buffer is one.
macro_record *new_macro_record(cpp_session *reader, uint8_t kind, void *place);
// NODE becomes a plain identifier again.
void free_macro_definition(ident_node *node);
// The client must materialise NODE's definition, passing NUMBER.
void set_lazy_definition(cpp_session *reader, ident_node *node, unsigned number);

// Makes NODE parameter INDEX (from 0) of the definition being parsed,
// saving what it was; its spelling node goes to slot INDEX of the parameter
// array growing at the aligned pool's cursor. False (reported) for a
// duplicate parameter.
bool save_macro_parameter(cpp_session *reader, unsigned index, ident_node *node,
                          ident_node *spelling);
// Gives the first COUNT saved parameters their old meaning back.
void restore_macro_parameters(cpp_session *reader, unsigned count);

// Warns about a user macro of the main file that was never used; returns 1
// (a visitor for cpp_for_each_identifier).
int warn_unused_macro(cpp_session *reader, ident_node *node, void *unused);

// True when the two definitions differ as a redefinition check sees them.
bool macros_differ(const macro_record *a, const macro_record *b);
// Copies LENGTH bytes of SOURCE with '\\' and '"' escaped, new-lines as
// "\\n" and carriage returns as "\\r"; returns the end.
unsigned char *quote_string(unsigned char *destination, const unsigned char *source, size_t length);

}  // namespace orv
