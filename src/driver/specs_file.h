// Reading specs files. A file is a sequence of entries "NAME:" followed by a
// body that ends at a blank line: "*NAME" defines the named spec NAME,
// "*link_command" the link command, and a NAME without '*' adds a
// compilers-table row for that suffix. Lines that begin with '%' are the
// directives "%include <FILE>", "%include_noerr <FILE>" and
// "%rename OLD NEW" (not in the installation's own "specs" file). '#' starts
// a comment. Every syntax error is fatal and names its position in the text
// (line ends normalised to newlines).
#pragma once

namespace orv {

struct run_state;

// The first position at or after POSITION that is not a blank, a tab, a
// single newline or a comment line; at "\n\n\n" the second newline (a blank
// line ends an entry).
const char *skip_spec_blanks(const char *position);

// Reads FILE_NAME into RUN's specs. MAIN_FILE: the installation's own specs file, read without
// directives. USER_DEFINED: a -specs= file or one that it includes; specs it
// defines are marked user-defined.
void load_specs_file(run_state &run, const char *file_name, bool main_file, bool user_defined);

}  // namespace orv
