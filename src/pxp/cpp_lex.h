// The direct lexer: prepares each logical line of the current buffer
// (backslash-newline splices and trigraphs, remembered as line notes) and
// lexes one preprocessing token at a time from it, with white space,
// comments, punctuators and digraphs. Identifiers, numbers and literals are
// lexed by cpp_lex_ident. A buffer's text is writable and the byte at its
// limit belongs to it (the new-line that ends every buffer).
#pragma once

#include <cstdint>

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
struct cpp_comment;
struct lexed_token;
struct source_buffer;

// The next token of the current buffer, in the reader's current slot.
lexed_token *lex_one_token(cpp_session *reader);
// Whether the token being lexed is one that nothing will look at: text of
// a failed conditional group, or the rest of a directive line there. Such a
// token is only passed over: its name is not entered, its text not copied
// and its range not recorded; what decides where it ends, and what is
// reported while it is read, stay the same.
bool lexing_discarded_token(const cpp_session *reader);
// Prepares the next logical line of the current buffer.
void clean_physical_line(cpp_session *reader);
// Handles the notes of the current line that the cursor has reached.
void _cpp_process_line_notes(cpp_session *reader, bool in_comment);
// Skips a block comment, the cursor on its '*'; true when the input ends
// inside it.
bool skip_comment_block(cpp_session *reader);
// Makes a line ready to lex, popping finished buffers; false at the end of
// what the caller may read.
bool fetch_next_line(cpp_session *reader);

// The first '\n', '\r', '\\' or '?' from POSITION, reading no byte after
// END (which is returned when none comes before it).
using line_scan_fn = const unsigned char *(*)(const unsigned char *position,
                                              const unsigned char *end);
extern line_scan_fn line_scan_routine;
const unsigned char *scan_line_by_words(const unsigned char *position, const unsigned char *end);
#if defined(__SSE2__)
// Sixteen bytes at a time with the processor's vector compares.
const unsigned char *scan_line_by_vectors(const unsigned char *position, const unsigned char *end);
#endif

// Notes the current line of BUFFER at POSITION with TYPE.
void add_line_note(source_buffer *buffer, const unsigned char *position, int type);

// The reader's comment table, COUNT entries.
const cpp_comment *cpp_comment_table(cpp_session *reader, int *count);

// Whether a comment's TEXT (after its opening "//" or "/*", LENGTH bytes up
// to the comment's end, "*/" included for a block comment) marks a fall
// through at LEVEL.
bool comment_marks_fallthrough(const unsigned char *text, size_t length, bool block, int level);

}  // namespace orv
