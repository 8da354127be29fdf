// How the source-locus printer shows text taken from a source file (quoted
// lines, fix-it texts, labels): every character as it is, except control
// characters (C0 other than tab, DEL, C1) and bytes that are not part of
// well-formed UTF-8, which are written as "\xHH" per byte. A quoted line
// thus never drives the terminal of whoever reads it, and what it holds
// stays visible. Widths and columns count the escaped forms, so that
// carets line up under them; a tab is one column.
#pragma once

#include "diagnostics/text_printer.h"

namespace orv {

// Steps over one character of the LEFT bytes at DATA (LEFT > 0): its length
// in bytes, with the columns it takes when shown in *WIDTH.
int quoted_char_step(const char *data, int left, int *width);

// The display column of byte BYTE (1-based) of a LENGTH-byte line: the
// first column of the character that starts there, or with LAST the last
// column of a character that ends there. Each byte past the end of the line
// takes one column.
int quoted_column_of_byte(const char *data, int length, int byte, bool last);

// The columns that LENGTH bytes of TEXT take.
int quoted_text_width(const char *text, int length);

// Writes one character of USED bytes at DATA as quoted_char_step measured
// it; a tab is written as a space.
void printer_put_quoted_char(text_printer *printer, const char *data, int used);

// Writes LENGTH bytes of TEXT, character by character.
void printer_put_quoted(text_printer *printer, const char *text, int length);

}  // namespace orv
