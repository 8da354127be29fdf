// The preprocessor library's public face. A client makes a reader, fills its
// settings and hooks, configures its search chains and command-line macros,
// enters the main file, reads tokens (or traditional-mode lines) until the
// end, and finishes the reader, which writes the dependency rule. Along the
// way the reader calls the client through the hooks of cpp_hooks.h.
// Everything a client may use is declared here or in the headers this one
// includes (settings, hooks, tokens, identifier nodes, string spans); the
// other headers of pxp/ are the library's own. The face keeps the library's
// historical name prefixes (`cpp_`, `_cpp_`, `deps_`, or none): a leading
// underscore marks no private name here, everything declared is public.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pxp/cpp_hooks.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_settings.h"
#include "pxp/cpp_string_walker.h"
#include "pxp/cpp_token.h"

namespace orv {

struct cpp_session;
struct dependency_set;
struct ident_table;
struct linemap_table;
struct macro_record;
struct source_buffer;

// ---- Making and destroying a reader

// A reader for LANGUAGE. TABLE null makes the reader own an identifier
// table of its own. Never fails.
cpp_session *cpp_new_session(int language, ident_table *table, linemap_table *line_table);
// Releases everything the reader owns.
void cpp_free_session(cpp_session *reader);

// Installs TABLE (or a table of the reader's own when null) and enters the
// directive names, the built-in pragmas and the special identifiers.
void cpp_setup_ident_table(cpp_session *reader, ident_table *table);
// Destroys the identifier table when the reader owns it.
void cpp_release_ident_table(cpp_session *reader);

// ---- Configuring a reader, before any input is read

// The settings and hooks a client configures before reading, in place.
cpp_settings *cpp_session_settings(cpp_session *reader);
cpp_client_hooks *cpp_session_hooks(cpp_session *reader);
void cpp_replace_hooks(cpp_session *reader, const cpp_client_hooks *hooks);
// The line table the reader records its locations in.
linemap_table *cpp_session_line_table(cpp_session *reader);
void cpp_attach_line_table(cpp_session *reader, linemap_table *table);
// Whether the lexer keeps comments as tokens; set after the settings.
void cpp_session_save_comments(cpp_session *reader, bool save);
// Whether the reader is inside a directive's line now.
bool cpp_session_in_directive(cpp_session *reader);

// Stores LANGUAGE and copies its row into the settings.
void cpp_select_language(cpp_session *reader, int language);
// Settles the settings that depend on each other and marks the C++ named
// operators in the identifier table; called once, before any input.
void cpp_apply_settings(cpp_session *reader);
// Opens the reader's five converters from its settings.
void cpp_setup_charsets(cpp_session *reader);

// A directory of a search chain; the client allocates and links them.
struct search_dir {
    search_dir *next;  // the next directory to search
    const char *name;
    uint32_t name_length;
    uint8_t system_level;  // 0 user, 1 system, 2 system needing C linkage
    bool user_supplied;
    const char *canonical_name;
    // Header-name map: from, to, from, to, ..., null; read on first use.
    const char **name_map;
    // Makes the path of a header in this directory; null: the plain join.
    char *(*construct)(const char *header, search_dir *dir);
    uint32_t inode;
    uint32_t device;
};

// Installs the client's chains: BRACKET must be a tail of QUOTE (the quote
// head is used when it is not). Each directory's map is forgotten and its
// name length computed.
void cpp_set_search_chains(cpp_session *reader, search_dir *quote, search_dir *bracket,
                           bool quote_ignores_source_dir);

// ---- Entering input

// Finds and enters the main file NAME; returns the name it is known by, or
// null when it cannot be found or read (already reported): a non-null result
// means the file is the current buffer.
const char *cpp_open_main_file(cpp_session *reader, const char *name);
// The text of the current buffer as read (converted to UTF-8): its start
// and length (LENGTH).
const unsigned char *cpp_current_buffer_text(cpp_session *reader, size_t *length);
// Pushes a buffer over TEXT (LENGTH bytes; ALREADY_PROCESSED: no trigraph
// or backslash-newline processing) and makes it the current buffer.
source_buffer *cpp_enter_buffer(cpp_session *reader, const unsigned char *text, size_t length,
                                bool already_processed);
// Pushes a buffer over TEXT (LENGTH bytes from malloc, freed when the buffer
// is popped) whose end yields an end-of-input token instead of going back
// to the buffer below: the text is read as a whole input of its own.
void cpp_enter_text_input(cpp_session *reader, unsigned char *text, size_t length);
// Adds a file map for REASON (LC_ENTER ...) to the line table, starts its
// first line, and tells the client.
void cpp_notify_file_change(cpp_session *reader, int reason, const char *name, int line,
                            unsigned system_level);
// Starts a file map for REASON (LC_RENAME ...) named NAME at line 1, as the
// pseudo-files "<built-in>" and "<command-line>" need.
void cpp_rename_file(cpp_session *reader, int reason, const char *name);

// ---- Macros and assertions from the command line and the client

// Enters the built-in macros and the predefined ones (__STDC__,
// __cplusplus or __STDC_VERSION__, __STDC_HOSTED__ ...); called once before
// the main file is opened.
void define_predefined_macros(cpp_session *reader, bool hosted);
// "NAME" or "NAME=VALUE".
void cpp_define_macro_text(cpp_session *reader, const char *text);
void cpp_undefine_macro_text(cpp_session *reader, const char *name);
// Every identifier becomes a plain one again (-undef).
void cpp_undefine_all(cpp_session *reader);
// "PREDICATE", "PREDICATE=ANSWER" or "PREDICATE(ANSWER)".
void cpp_assert_text(cpp_session *reader, const char *text);
void cpp_unassert_text(cpp_session *reader, const char *text);
// Enters NAME (-include) as if included from the current file; true when a
// buffer was pushed.
bool cpp_include_command_line_file(cpp_session *reader, const char *name);

// ---- Reading

// The next fully expanded token; with LOCATION, also its virtual location.
// A token handed out, and the spelling of a literal in it, may be reused
// once the reader reads on: a client copies what it keeps of either.
const lexed_token *cpp_next_token(cpp_session *reader);
const lexed_token *cpp_next_token_with_location(cpp_session *reader, location_t *location);
// The next token from the lexer, directives handled, macros not expanded.
const lexed_token *_cpp_lex_token(cpp_session *reader);
// Reads the current input to its end without output.
void cpp_scan_without_output(cpp_session *reader);
// Reads the next logical line that is not skipped into the output buffer;
// false at the end of the input.
bool trad_read_logical_line(cpp_session *reader);
// The logical line that the last traditional-mode read made: its text and
// length (LENGTH), and the location of its first line (FIRST_LINE).
const unsigned char *cpp_traditional_line(cpp_session *reader, size_t *length,
                                          location_t *first_line);

// ---- Spelling tokens back into text

// Spells TOKEN at BUFFER (room for token_spelling_bound); FOR_STRING spells
// identifiers as written. Returns the end. Tokens without a spelling are
// an internal error and write nothing.
unsigned char *spell_token_into(cpp_session *reader, const lexed_token *token,
                                unsigned char *buffer, bool for_string);
// The bytes spell_token_into writes for TOKEN not FOR_STRING, counted
// exactly: token_spelling_bound allows ten bytes a byte of a name, this
// only what its universal character names take.
size_t token_spelled_length(const lexed_token *token);
void write_token(const lexed_token *token, std::FILE *stream);
// Whether A written right before B would lex differently, so that output
// must put a space between them.
bool tokens_need_space(cpp_session *reader, const lexed_token *a, const lexed_token *b);

// ---- Macros and identifiers, for the callbacks and the dumps

// Calls CALLBACK for every node in slot order until it returns 0.
void cpp_for_each_identifier(cpp_session *reader,
                             int (*callback)(cpp_session *, ident_node *, void *), void *data);
// "NAME(PARAMS) REPLACEMENT" in the reader's macro text buffer, valid until
// the next call.
const unsigned char *macro_definition_text(cpp_session *reader, const ident_node *node,
                                           const macro_record *macro);
// Marks NODE used at LOCATION as an expansion does: loads a lazily recorded
// macro and calls the client's use hooks.
void _cpp_notify_macro_use(cpp_session *reader, ident_node *node, location_t location);

// ---- Diagnostics through the reader

// LEVEL is a CPP_DL_ level of cpp_hooks.h. At the current position:
// traditional mode uses the directive's line or the highest line read;
// otherwise the token before the current one, or 0 when none was lexed in
// the current run.
bool cpp_report(cpp_session *reader, int level, const char *message, ...);

// ---- String literals

struct cpp_string {
    const unsigned char *text;
    size_t length;
};

// Collects the source span of every byte of the strings into RANGES, one
// walker per string. Null on success, else why it cannot be done.
const char *cpp_gather_string_ranges(cpp_session *reader, const cpp_string *from,
                                     string_location_walker *walkers, size_t count,
                                     substring_span_list *ranges, token_kind kind);

// ---- Finishing and the dependency output

// The reader's dependency set, created empty on the first call.
dependency_set *cpp_session_deps(cpp_session *reader);
// QUOTE: the target is quoted for make when written; unquoted targets are
// kept in front of quoted ones.
void deps_note_target(dependency_set *set, const char *name, bool quote);

// Calls VISIT with the device and inode numbers of each file the reader
// took in, so that a client can refuse an output that would replace one.
void cpp_for_each_file_read(cpp_session *reader,
                            void (*visit)(unsigned long long device, unsigned long long inode,
                                          void *data),
                            void *data);

// The end-of-input work: unused-macro warnings, the dependency rule onto
// DEPS (when given), the include-guard report. Returns 0.
int cpp_finish_session(cpp_session *reader, std::FILE *deps);

}  // namespace orv
