// The C++ name demangler: turns Itanium C++ ABI mangled names ("_Z...") and
// the "_GLOBAL_" constructor and destructor names back into C++ text.
//
// Allocation is through malloc/realloc/free only; every failure (a name that
// does not demangle, a limit reached, memory exhausted) is a null or 0 result,
// and nothing is ever printed. All state is per call, so calls may run
// concurrently. Limits that keep deep or hostile input from exhausting the
// stack or running away:
// - names longer than 1024 characters are refused unless DM_NO_DEPTH_LIMIT;
// - function types nest at most 2049 deep unless DM_NO_DEPTH_LIMIT;
// - the parser's nesting is bounded by DEMANGLE_MAX_NESTING (demangle_tree.h);
// - printing nests at most 1024 components deep, and no node is printed while
//   it is already being printed twice on the current path;
// - one print runs at most DEMANGLE_MAX_PRINT_STEPS component visits and makes
//   at most DEMANGLE_MAX_OUTPUT characters (shared subtrees could otherwise
//   make the output grow exponentially with the input).
#pragma once

#include <cstddef>

#include "support/demangle_tree.h"

namespace orv {

enum : int {
    DM_PARAMETERS = 0x1,         // parse and print function parameters and clone suffixes
    DM_QUALIFIERS = 0x2,         // accepted, no effect
    DM_JAVA = 0x4,               // Java style
    DM_VERBOSE = 0x8,            // standard abbreviations in full
    DM_TYPES = 0x10,             // a text that is no mangled name is read as a type
    DM_RETURN_AFTER = 0x20,      // return types after the parameters
    DM_RETURN_DROP = 0x40,       // no return types
    DM_ITANIUM = 0x4000,         // accepted, no effect
    DM_NO_DEPTH_LIMIT = 0x40000  // no length refusal, no function-type nesting limit
};

enum : unsigned long { DEMANGLE_MAX_PRINT_STEPS = 1UL << 22, DEMANGLE_MAX_OUTPUT = 1UL << 22 };

// Receives the output in pieces of at most 255 characters (NUL-terminated).
typedef void (*demangle_callback)(const char *text, size_t length, void *opaque);

// A new heap string (free it), or null when the name does not demangle or
// memory ran out.
char *demangle_symbol(const char *mangled, int options);
// 1 when the text was handed to CALLBACK, else 0.
int demangle_symbol_cb(const char *mangled, int options, demangle_callback callback, void *opaque);
// The same with the Java options (DM_PARAMETERS | DM_JAVA | DM_RETURN_AFTER).
char *demangle_java_symbol(const char *mangled);
int demangle_java_symbol_cb(const char *mangled, demangle_callback callback, void *opaque);
// Classifies, parses and prints; drives all of the above.
int demangle_core(const char *mangled, int options, demangle_callback callback, void *opaque);

// Printing a tree built by the parser or by the caller: 1 when it printed
// without error. demangle_print_to_buffer starts its string with the smallest
// power of two not below ESTIMATE (when not 0) and stores in *ALLOCATED the
// allocated size, 1 when memory ran out, 0 on failure.
int demangle_print_cb(int options, component_node *tree, demangle_callback callback, void *opaque);
char *demangle_print_to_buffer(int options, component_node *tree, size_t estimate,
                               size_t *allocated);

// Prepares PARSER for a caller that parses itself: the caller attaches arrays
// of component_capacity components and substitution_capacity pointers.
void demangle_init_info(const char *mangled, int options, size_t length, demangle_parser *parser);

// 1 when MANGLED names a constructor or destructor, with its variant (1-5) in
// *CTOR or *DTOR and 0 in the other.
int classify_structor(const char *mangled, int *ctor, int *dtor);
int constructor_kind(const char *mangled);
int destructor_kind(const char *mangled);

}  // namespace orv
