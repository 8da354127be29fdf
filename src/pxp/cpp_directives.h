// The directive table: one constant row per directive, in the order that
// gives each its index (also the conditional type and the value stored in
// an identifier's directive field).
#pragma once

#include <cstdint>

namespace orv {

struct cpp_session;

// Row flags.
enum : uint8_t {
    DIRECTIVE_CONDITIONAL = 0x01,  // runs even inside a skipped group
    DIRECTIVE_IF_COND = 0x02,      // opens a conditional
    DIRECTIVE_INCLUDE = 0x04,      // "<" starts a header name, padding kept
    DIRECTIVE_IN_PREPROCESSED = 0x08,  // honoured in preprocessed input at column 1
    DIRECTIVE_EXPAND = 0x10,       // operands are macro-expanded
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
    DIRECTIVE_DEFINE, DIRECTIVE_INCLUDE_ROW, DIRECTIVE_ENDIF, DIRECTIVE_IFDEF, DIRECTIVE_IF,
    DIRECTIVE_ELSE, DIRECTIVE_IFNDEF, DIRECTIVE_UNDEF, DIRECTIVE_LINE, DIRECTIVE_ELIF,
    DIRECTIVE_ERROR, DIRECTIVE_PRAGMA, DIRECTIVE_WARNING, DIRECTIVE_INCLUDE_NEXT,
    DIRECTIVE_IDENT, DIRECTIVE_IMPORT, DIRECTIVE_ASSERT, DIRECTIVE_UNASSERT, DIRECTIVE_SCCS,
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

}  // namespace orv
