// What the text output writes through, what it shows and what it keeps
// between diagnostics: its printer, its settings (which the option handlers
// fill), its hooks and the last places it printed. The text output
// (text_output.h) is one; the source-locus printer writes through it.
#pragma once

#include "diagnostics/text_printer.h"
#include "locations/line_map.h"

namespace orv {

class event_path;
struct text_output_state;

// At the start of each span of source lines of a diagnostic.
using diagnostic_start_span_fn = void (*)(text_output_state *text, location_parts parts);
// Prints a diagnostic's event path.
using print_path_fn = void (*)(text_output_state *text, const event_path *path);

// What the text output shows; all off at start, apart from the caret width
// and characters.
struct text_output_options {
    bool show_caret;         // the source lines under the message
    int caret_width_limit;   // widest source line shown, in columns
    char caret_chars[3];     // the caret character of the first three ranges
    bool show_cwe;           // " [CWE-N]" after the message
    int path_format;         // how event paths print
    bool show_path_depths;   // stack depths in event paths
    bool show_option;        // " [-Wname]" after the message
    bool show_column;        // column numbers in locations
    bool colorize_source;    // the quoted source in the range colours
    bool show_labels;        // range labels under the source lines
    bool show_line_numbers;  // a line-number margin
    int min_margin_width;    // the margin's least width
    bool show_ruler;         // a column ruler above the source lines
    bool parseable_fixits;   // "fix-it:" lines after the diagnostic
};

struct text_output_state {
    text_printer *printer;  // where the text goes; the text output's own
    text_output_options options;
    diagnostic_start_span_fn on_start_span;  // text_start_span at start
    print_path_fn on_print_path;             // none at start
    // The location of the last source lines printed, so that a diagnostic
    // at the same place does not quote them again.
    location_t last_location;
    // The file whose include chain was printed last.
    const file_line_map *last_module;
};

}  // namespace orv
