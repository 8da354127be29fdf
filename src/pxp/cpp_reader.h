// The preprocessor library's public face: making and destroying a reader,
// its settings and hooks, and the parts of it that are made on first use.
// A client includes this header and the types it hands out (cpp_settings.h,
// cpp_hooks.h, cpp_token.h, cpp_ident_node.h); the other headers of pxp/ are
// the library's own.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pxp/cpp_hooks.h"
#include "pxp/cpp_settings.h"

namespace orv {

struct cpp_session;
struct dependency_set;
struct ident_table;
struct linemap_table;

// A reader for LANGUAGE. TABLE null makes the reader own an identifier
// table of its own. Never fails.
cpp_session *cpp_new_session(int language, ident_table *table, linemap_table *line_table);
// Releases everything the reader owns.
void cpp_free_session(cpp_session *reader);

// The settings and hooks a client configures before reading, in place.
cpp_settings *cpp_session_settings(cpp_session *reader);
cpp_client_hooks *cpp_session_hooks(cpp_session *reader);
// The line table the reader records its locations in.
linemap_table *cpp_session_line_table(cpp_session *reader);
// Whether the reader is inside a directive's line now.
bool cpp_session_in_directive(cpp_session *reader);
// Whether the lexer keeps comments as tokens; set after the settings.
void cpp_session_save_comments(cpp_session *reader, bool save);
// The logical line that the last traditional-mode read made: its text and
// length (LENGTH), and the location of its first line (FIRST_LINE).
const unsigned char *cpp_traditional_line(cpp_session *reader, size_t *length,
                                          location_t *first_line);
void cpp_replace_hooks(cpp_session *reader, const cpp_client_hooks *hooks);
void cpp_attach_line_table(cpp_session *reader, linemap_table *table);
// The reader's dependency set, created empty on the first call.
dependency_set *cpp_session_deps(cpp_session *reader);

// Installs TABLE (or a table of the reader's own when null) and enters the
// directive names, the built-in pragmas and the special identifiers.
void cpp_setup_ident_table(cpp_session *reader, ident_table *table);
// Destroys the identifier table when the reader owns it.
void cpp_release_ident_table(cpp_session *reader);

// Finds and enters the main file NAME; returns the name it is known by, or
// null when it cannot be found (already reported).
const char *cpp_open_main_file(cpp_session *reader, const char *name);

// The end-of-input work: unused-macro warnings, the dependency rule onto
// DEPS (when given), the include-guard report. Returns 0.
int cpp_finish_session(cpp_session *reader, std::FILE *deps);

}  // namespace orv
