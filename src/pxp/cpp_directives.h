// The directive table: one constant row per directive, in the order that
// gives each its index (also the conditional type and the value stored in
// an identifier's directive field).
#pragma once

#include <cstdint>

#include "locations/line_map.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct macro_record;

// Row flags.
enum : uint8_t {
    DIRECTIVE_CONDITIONAL = 0x01,      // runs even inside a skipped group
    DIRECTIVE_IF_COND = 0x02,          // opens a conditional
    DIRECTIVE_INCLUDE = 0x04,          // "<" starts a header name, padding kept
    DIRECTIVE_IN_PREPROCESSED = 0x08,  // honoured in preprocessed input at column 1
    DIRECTIVE_EXPAND = 0x10,           // operands are macro-expanded
    DIRECTIVE_DEPRECATED = 0x20,
};

// Origins.
enum : uint8_t { DIRECTIVE_CLASSIC = 0, DIRECTIVE_C89 = 1, DIRECTIVE_EXTENSION = 2 };

struct directive_descriptor {
    void (*handler)(cpp_session *reader);
    const char *name;
    uint16_t length;
    uint8_t origin;
    uint8_t flags;
};

enum : int {
    DIRECTIVE_DEFINE,
    DIRECTIVE_INCLUDE_ROW,
    DIRECTIVE_ENDIF,
    DIRECTIVE_IFDEF,
    DIRECTIVE_IF,
    DIRECTIVE_ELSE,
    DIRECTIVE_IFNDEF,
    DIRECTIVE_UNDEF,
    DIRECTIVE_LINE,
    DIRECTIVE_ELIF,
    DIRECTIVE_ERROR,
    DIRECTIVE_PRAGMA,
    DIRECTIVE_WARNING,
    DIRECTIVE_INCLUDE_NEXT,
    DIRECTIVE_IDENT,
    DIRECTIVE_IMPORT,
    DIRECTIVE_ASSERT,
    DIRECTIVE_UNASSERT,
    DIRECTIVE_SCCS,
    DIRECTIVE_COUNT
};

extern const directive_descriptor directive_table[DIRECTIVE_COUNT];
// The line-marker pseudo-directive "#".
extern const directive_descriptor linemarker_directive;
// The directive names in table order, then null (for the suggestion hook).
extern const char *const directive_names[DIRECTIVE_COUNT + 1];

// Marks each directive name's identifier with its row.
void register_directive_names(cpp_session *reader);

// Runs the directive of the line whose "#" was just lexed (INDENTED: white
// space came before it). 1 when the line was consumed, 0 when it must be
// read again as text.
int dispatch_directive(cpp_session *reader, bool indented);

// Starting and finishing a directive: SKIP_LINE leaves what is left of its
// line unread.
void start_directive(cpp_session *reader);
void end_directive(cpp_session *reader, bool skip_line);
// Reads the rest of the line (unexpanded), leaving every macro context.
void skip_rest_of_line(cpp_session *reader);
// Reports "extra tokens" with REASON unless the line ends here; EXPAND
// reads the next token macro-expanded.
void check_end_of_directive(cpp_session *reader, bool expand, int reason);

// The operand of an include-like directive: the file name (held by the
// reader, reader->held, until the caller drops it), or null when there is
// none (reported).
const char *read_include_operand(cpp_session *reader, int *angled, location_t *location);
// The name of an angled header rebuilt from the tokens up to ">" (held as
// above); an EOF before it (reported) is left to be read again.
char *cpp_read_bracketed_header(cpp_session *reader);

// Runs directive INDEX on TEXT (LENGTH bytes ending with a new-line).
void execute_directive_text(cpp_session *reader, int index, const char *text, size_t length);
void cpp_define_printf(cpp_session *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// "NAME VALUE".
void define_builtin_text(cpp_session *reader, const char *text);

// An assertion test in #if after its "#": *VALUE is the result. 0 when a
// predicate was read.
int cpp_evaluate_assertion(cpp_session *reader, bool *value);

}  // namespace orv
