// The source-locus printer: quotes the source lines of a diagnostic's
// locations under its text line and marks them: a caret under the primary
// location, '~' under the other ranges, labels attached to ranges,
// whole-line insertions above a line and a line of fix-it edits below it,
// with an optional line-number margin and optional colours. A locus_layout
// is computed first (the ranges and fix-its that can be shown, the runs of
// lines they touch, the margin width, the horizontal scroll that keeps the
// caret within the width limit), then each run of lines is printed.
#pragma once

#include "locations/rich_location.h"
#include "support/vec.h"

namespace orv {

struct text_output_state;

// Range display modes.
enum { range_with_caret = 0, range_without_caret = 1, lines_only = 2 };

struct locus_point {
    int line;
    int byte_column;
    int display_column;
};

struct locus_range {
    locus_point start;
    locus_point finish;
    int display_mode;
    locus_point caret;
    int range_index;  // in the annotated_location: selects colour and caret
    const range_labeler *label;
};

struct line_span {
    int first_line;
    int last_line;
};

struct column_range {
    int start;
    int finish;
};

struct locus_colorizer {
    text_output_state *text;
    int kind;
    int state;  // -1 normal text, -2 fix-it insertion, -3 deletion, else a range
    const char *range1;
    const char *range2;
    const char *fixit_insert;
    const char *fixit_delete;
    const char *end;
};

class locus_layout {
public:
    locus_layout(text_output_state *text, annotated_location *location, int kind);
    ~locus_layout();
    locus_layout(const locus_layout &) = delete;
    locus_layout &operator=(const locus_layout &) = delete;

    // The first range (lines_only ranges skipped) holding the point; its
    // range index in *STATE and whether the point is its caret.
    bool state_at(int line, int display_column, int *state, bool *at_caret) const;
    void begin_margin_line(char margin) const;
    void advance_to_column(int *column, int target, bool add_margin);

    text_output_state *text;
    annotated_location *location;
    location_parts primary;
    int primary_display_column;
    locus_colorizer colorizer;
    bool colorize_source;
    bool show_labels;
    bool show_line_numbers;
    vec<locus_range> *ranges;
    vec<const fixit_edit *> *fixits;
    vec<line_span> *line_spans;
    int linenum_width;
    int x_offset;
};

void print_source_locus(text_output_state *text, annotated_location *location, int kind);
bool maybe_add_location_range(locus_layout *layout, const annotated_range *range, int index,
                              bool restrict_to_spans);
// Adds LOCATION as a range without caret when it lies on the lines that
// LOCATION_SET already shows.
bool add_range_if_close(text_output_state *text, annotated_location *location_set,
                        location_t location, const range_labeler *labeler);
bool locations_share_expansion(location_t a, location_t b);
// The display (or byte) columns a fix-it replaces; an insertion has
// finish = start - 1.
column_range columns_touched_by_fixit(const fixit_edit *fixit, bool display_columns);
int get_line_bytes_without_trailing_whitespace(const char *text, int length);
void begin_state(locus_colorizer *colorizer, int state);

// A range_labeler whose label is a fixed text.
class fixed_text_labeler final : public range_labeler {
public:
    explicit fixed_text_labeler(const char *text) : text_(text) {}
    label_string label_for_range(int range_index) const override;

private:
    const char *text_;
};

int compare_fixits_by_start(const void *a, const void *b);
int compare_line_spans(const void *a, const void *b);
int compare_range_labels(const void *a, const void *b);

}  // namespace orv
