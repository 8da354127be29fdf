// Spec functions: %:NAME(ARGS) calls the handler of NAME in the table with
// the words that ARGS interprets into; a non-null result is interpreted in
// place as spec text. The table is a constant array searched linearly by
// exact name and ended by a row {null, null}.
#pragma once

namespace orv {

// A handler receives (argument count, argument texts) and returns a text or
// null; the caller never releases the text.
using spec_function_handler = const char *(*)(int argc, const char **argv);

struct spec_function {
    const char *name;
    spec_function_handler handler;
};

// The built-in table.
extern const spec_function spec_function_table[];

// The table that calls search: spec_function_table, or a table that a test
// installs.
extern const spec_function *active_spec_functions;

// The row of NAME (LENGTH bytes), or null.
const spec_function *find_spec_function(const char *name, int length);

}  // namespace orv
