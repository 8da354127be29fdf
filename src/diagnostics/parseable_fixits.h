// The machine-readable form of fix-it hints: one line
// "fix-it:"FILE":{LINE:COLUMN-LINE:COLUMN}:"TEXT"" per hint, the strings in
// double quotes with C escapes.
#pragma once

#include "diagnostics/text_printer.h"
#include "locations/rich_location.h"

namespace orv {

// The fix-it lines of every hint of LOCATION, without the printer's prefix.
void print_parseable_fixits(text_printer *printer, annotated_location *location);
// TEXT in double quotes, with backslash, quote, tab and newline escaped and
// other unprintable bytes as three octal digits.
void print_escaped_string(text_printer *printer, const char *text);

}  // namespace orv
