/*
 * Renders the quoted source excerpt under a diagnostic: source lines with their ranges underlined
 * and marked by carets, any labels, and fix-it hints. A locus_layout built from an
 * annotated_location keeps the ranges that resolve into the primary file, the fix-its lying in
 * that file sorted by start, the merged line spans to show, the line-number margin width and a
 * horizontal scroll offset. print_source_locus drops repeats and turns off wrapping, then
 * print_layout walks each span row by row. For each row, print_line prints leading insertions, the
 * source line, an underline row, label rows and a trailing fix-it row, in that order. The
 * colorizer remembers the current color state so that escape sequences are emitted only when the
 * state changes; add_range_if_close builds a layout only to test whether a new range falls on
 * lines already shown.
 */
#include "diagnostics/source_locus.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/location_expand.h"
#include "diagnostics/quoted_text.h"
#include "diagnostics/source_cache.h"
#include "diagnostics/text_output_state.h"
#include "support/assertion.h"
#include "support/sort.h"

namespace orv {

// Looks up the start escape for a named color, passing the printer's show_color flag so that color
// can be turned off in one place.
static const char *color_of(const text_output_state *text, const char *name)
{
    return color_start_sequence(text->printer->show_color, name, std::strlen(name));
}

// The 32-byte buffer holds any formatted int; snprintf truncates rather than overflowing if a
// longer format is passed.
static void put_int(text_printer *printer, const char *format, int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    printer_put_string(printer, buffer);
}

static void put_spaces(text_printer *printer, int count)
{
    for (int i = 0; i < count; i++)
        printer_put_char(printer, ' ');
}

// States are -1 for plain text, -2 for fix-it insertions, -3 for deletions, 0 for the diagnostic
// kind's color, and a range index from 1 up, where odd indexes take range1 and even ones take
// range2 (so 3 gives range1 and 4 gives range2). Switching to the current state prints nothing;
// any other switch first closes the previous color unless it was plain.
void begin_state(locus_colorizer *colorizer, int state)
{
    ORV_ASSERT_IN(state >= -3, "begin_state");
    if (state == colorizer->state)
        return;
    text_printer *printer = colorizer->text->printer;
    if (colorizer->state != -1)
        printer_put_string(printer, colorizer->end);
    colorizer->state = state;
    switch (state) {
    case -1:
        break;
    case -2:
        printer_put_string(printer, colorizer->fixit_insert);
        break;
    case -3:
        printer_put_string(printer, colorizer->fixit_delete);
        break;
    case 0: {
        const char *name = diagnostic_kind_color[colorizer->kind];
        // A kind with no color name prints no start sequence, yet the state still becomes 0, so
        // the next switch emits an end sequence.
        if (name != nullptr)
            printer_put_string(printer, color_of(colorizer->text, name));
        break;
    }
    default:
        printer_put_string(printer, state % 2 == 1 ? colorizer->range1 : colorizer->range2);
        break;
    }
}

// Counts back over trailing spaces, tabs and carriage returns: "ab \t\r" with length 5 gives 2,
// and an all-blank line gives 0.
int get_line_bytes_without_trailing_whitespace(const char *text, int length)
{
    ORV_ASSERT_IN(length >= 0, "get_line_bytes_without_trailing_whitespace");
    while (length > 0) {
        char c = text[length - 1];
        if (c != ' ' && c != '\t' && c != '\r')
            break;
        length--;
    }
    return length;
}

// Strips ad-hoc wrappers on each pass, then compares maps. A shared ordinary map means the same
// expansion; a shared macro map sends both locations to their spelling inside that macro, and the
// loop repeats; different maps match only when both are ordinary maps of the same file.
bool locations_share_expansion(location_t a, location_t b)
{
    linemap_table *table = global_linemap_table;
    for (;;) {
        a = linemap_adhoc_locus(table, a);
        b = linemap_adhoc_locus(table, b);
        // Reserved locations carry no map, so they match only when they are equal.
        if (a < RESERVED_LOCATION_COUNT || b < RESERVED_LOCATION_COUNT)
            return a == b;
        const void *map_a = linemap_find_map(table, a);
        const void *map_b = linemap_find_map(table, b);
        if (map_a == map_b) {
            if (!linemap_is_expansion_map(map_a))
                return true;
            const expansion_line_map *macro = static_cast<const expansion_line_map *>(map_a);
            a = linemap_macro_token_spelling(table, macro, a);
            b = linemap_macro_token_spelling(table, macro, b);
            continue;
        }
        if (map_a == nullptr || map_b == nullptr || linemap_is_expansion_map(map_a) ||
            linemap_is_expansion_map(map_b))
            return false;
        return static_cast<const file_line_map *>(map_a)->file ==
               static_cast<const file_line_map *>(map_b)->file;
    }
}

// A fix-it's next location is one past its last byte, so the finish column is decremented to make
// it inclusive. A deletion of columns 5 to 7 has next at column 8 and yields {5, 7}; an insertion
// at column 5 has start equal to next and yields the empty range {5, 4}.
column_range columns_touched_by_fixit(const fixit_edit *fixit, bool display_columns)
{
    location_parts start = resolve_location(fixit->start);
    location_parts finish = resolve_location(fixit->next);
    finish.column--;
    column_range range;
    if (display_columns) {
        range.start = display_column_of(start, false);
        range.finish =
            fixit->start == fixit->next ? range.start - 1 : display_column_of(finish, true);
    } else {
        range.start = start.column;
        range.finish = fixit->start == fixit->next ? range.start - 1 : finish.column;
    }
    ORV_ASSERT_IN(range.finish >= range.start - 1, "column_range");
    return range;
}

// The last flag goes to display_column_of and is true for finishing points.
static locus_point point_of(location_parts parts, bool last)
{
    return {parts.line, parts.column, display_column_of(parts, last)};
}

// Linear search over the merged spans, inclusive at both ends.
static bool spans_show_line(const locus_layout *layout, int line)
{
    for (const line_span &span : *layout->line_spans)
        if (line >= span.first_line && line <= span.last_line)
            return true;
    return false;
}

// Resolves the range's start, finish and caret to spelling locations and adds the range only if it
// lies in the primary file. Returns whether it was pushed, with index as its range index.
bool maybe_add_location_range(locus_layout *layout, const annotated_range *range, int index,
                              bool restrict_to_spans)
{
    location_span span = linemap_location_span(global_linemap_table, range->location);
    location_parts start = client_resolve_spelling_location(span.start, LOCATION_ASPECT_START);
    location_parts finish = client_resolve_spelling_location(span.finish, LOCATION_ASPECT_FINISH);
    location_parts caret = client_resolve_spelling_location(range->location, LOCATION_ASPECT_CARET);
    const char *file = layout->primary.file;
    if (start.file != file || finish.file != file)
        return false;
    bool have_ranges = vec_length(layout->ranges) != 0;
    if (range->display_mode == range_with_caret) {
        if (caret.file != file)
            return false;
        // Once a range is present, a later caret range must come from the same expansion as range
        // 0, or its caret would point into different text.
        if (have_ranges &&
            !locations_share_expansion(range->location, layout->location->range_location(0)))
            return false;
    }

    locus_range added = {point_of(start, false),
                         point_of(finish, true),
                         range->display_mode,
                         point_of(caret, false),
                         index,
                         range->labeler};
    // A range running backwards, or whose ends come from another expansion than its location, is
    // shown as a single point at its caret; only the first range may be collapsed like this, and
    // any later one is rejected.
    if (start.line > finish.line || !locations_share_expansion(span.start, range->location) ||
        !locations_share_expansion(span.finish, range->location)) {
        if (have_ranges)
            return false;
        added.start = added.finish = added.caret;
    }
    // Used by trial layouts: the range must fall on lines the layout already shows.
    if (restrict_to_spans) {
        if (!spans_show_line(layout, start.line) || !spans_show_line(layout, finish.line))
            return false;
        if (range->display_mode == range_with_caret && !spans_show_line(layout, caret.line))
            return false;
    }
    vec_push(layout->ranges, added);
    return true;
}

// Orders fix-its by start location; the (x > y) - (x < y) form yields -1, 0 or 1 without the
// overflow a subtraction could cause.
int compare_fixits_by_start(const void *a, const void *b)
{
    location_t x = (*static_cast<const fixit_edit *const *>(a))->start;
    location_t y = (*static_cast<const fixit_edit *const *>(b))->start;
    return (x > y) - (x < y);
}

// Orders spans by first line, then by last line, with the same overflow-free comparison.
int compare_line_spans(const void *a, const void *b)
{
    const line_span *x = static_cast<const line_span *>(a);
    const line_span *y = static_cast<const line_span *>(b);
    if (x->first_line != y->first_line)
        return (x->first_line > y->first_line) - (x->first_line < y->first_line);
    return (x->last_line > y->last_line) - (x->last_line < y->last_line);
}

// One label to print under a line.
struct locus_label {
    // The range index, used both as the color state and as the sort tie-break.
    int state;
    // Display column of the range's caret, where the label and its bar are anchored.
    int column;
    char *text;
    // When set, the text is heap memory that print_labels frees after printing.
    bool owned;
    // Display width of the text, not its byte count.
    int length;
    // The row below the source line that holds the text; row 0 carries only bars.
    int label_line;
    // Whether a '|' is drawn on the rows above label_line; cleared when another label shares this
    // column.
    bool has_vbar;
};

// By column, then by range index descending, so that walking the labels
// backwards meets them in the order they were added.
int compare_range_labels(const void *a, const void *b)
{
    const locus_label *x = static_cast<const locus_label *>(a);
    const locus_label *y = static_cast<const locus_label *>(b);
    if (x->column != y->column)
        return (x->column > y->column) - (x->column < y->column);
    return (x->state < y->state) - (x->state > y->state);
}

// The line spans: one per range and one per fix-it, sorted and merged
// where they touch or overlap.
static void calculate_line_spans(locus_layout *layout)
{
    vec<line_span> *spans = nullptr;
    for (const locus_range &range : *layout->ranges) {
        ORV_ASSERT_IN(range.start.line <= range.finish.line, "line_span");
        vec_push(spans, line_span{range.start.line, range.finish.line});
    }
    if (layout->fixits != nullptr)
        for (const fixit_edit *fixit : *layout->fixits) {
            int first = resolve_location(fixit->start).line;
            int last = resolve_location(fixit->next).line;
            ORV_ASSERT_IN(first <= last, "line_span");
            vec_push(spans, line_span{first, last});
        }
    // Nothing was pushed only when there are no ranges and no fix-its, and line_spans then stays
    // empty.
    if (spans == nullptr)
        return;
    vec_sort(spans, compare_line_spans);
    vec_push(layout->line_spans, (*spans)[0]);
    for (uint32_t i = 1; i < spans->count; i++) {
        line_span &current = vec_last(layout->line_spans);
        const line_span &next = (*spans)[i];
        ORV_ASSERT_IN(next.first_line >= current.first_line, "calculate_line_spans");
        // Lines run up to INT_MAX: compare without forming last_line + 1.
        if (next.first_line - 1 <= current.last_line) {
            if (next.last_line > current.last_line)
                current.last_line = next.last_line;
        } else {
            vec_push(layout->line_spans, next);
        }
    }
    vec_free(spans);
}

// Picks how many display columns to scroll the quoted lines so that the primary caret fits within
// caret_width_limit. A limit of 0 disables this, as does a missing line or a caret at 0 or beyond
// the trimmed line's end.
static void calculate_x_offset(locus_layout *layout)
{
    layout->x_offset = 0;
    int width = layout->text->options.caret_width_limit;
    if (width == 0)
        return;
    text_slice line = source_line_text(layout->primary.file, layout->primary.line);
    if (line.data == nullptr)
        return;
    int bytes = get_line_bytes_without_trailing_whitespace(line.data, line.length);
    int line_width = quoted_text_width(line.data, bytes);
    int caret = layout->primary_display_column;
    if (caret == 0 || caret > line_width)
        return;
    // The margin width: the linenum_width digits plus " | " when line numbers are shown, else the
    // single leading space.
    int left = layout->show_line_numbers ? layout->linenum_width + 3 : 1;
    if (width >= line_width + left)
        return;
    // Room for a few columns right of the caret, when that leaves any room
    // at all; then the line scrolls until the caret fits, however narrow.
    int right = line_width - caret < 10 ? line_width - caret : 10;
    if (left + right < width)
        width -= right;
    if (width < left + caret) {
        layout->x_offset = left + caret - width;
        // Scrolling that would leave fewer than 2 columns of the line visible is dropped.
        if (line_width - layout->x_offset < 2)
            layout->x_offset = 0;
    }
}

// The display width of the primary line, or the caret's column when that
// lies further right.
static int primary_line_width(const locus_layout *layout)
{
    int width = layout->primary_display_column;
    text_slice line = source_line_text(layout->primary.file, layout->primary.line);
    if (line.data != nullptr) {
        int bytes = get_line_bytes_without_trailing_whitespace(line.data, line.length);
        int line_width = quoted_text_width(line.data, bytes);
        if (line_width > width)
            width = line_width;
    }
    return width;
}

// The ruler spans the width limit, but no further than the primary line
// reaches: the limit may be unbounded.
static void show_ruler(locus_layout *layout)
{
    text_printer *printer = layout->text->printer;
    // Summed in long long so that x_offset plus a very large limit cannot overflow int.
    long long limit =
        static_cast<long long>(layout->x_offset) + layout->text->options.caret_width_limit;
    int width = primary_line_width(layout);
    int last = limit < width ? static_cast<int>(limit) : width;
    // Up to three rows: hundreds, tens and units. The hundreds row is skipped when no shown column
    // reaches 100; at column 120 the tens row shows 2 and the units row shows 0.
    for (int divisor : {100, 10, 1}) {
        if (divisor == 100 && last < 100)
            continue;
        layout->begin_margin_line(' ');
        printer_put_char(printer, ' ');
        for (int column = layout->x_offset + 1; column <= last; column++) {
            if (divisor == 1)
                printer_put_char(printer, '0' + column % 10);
            else if (column % divisor == 0)
                printer_put_char(printer, '0' + column / divisor % 10);
            else
                printer_put_char(printer, ' ');
        }
        printer_newline(printer);
    }
}

// The constructor fixes the whole layout before anything is printed. Range i keeps index i, so
// range 0, the primary, is tried first and becomes the reference for later ranges.
locus_layout::locus_layout(text_output_state *output, annotated_location *where, int kind)
    : text(output), location(where), primary(where->expanded_parts(0)),
      primary_display_column(display_column_of(primary, false)), colorizer(),
      colorize_source(output->options.colorize_source), show_labels(output->options.show_labels),
      show_line_numbers(output->options.show_line_numbers), ranges(nullptr), fixits(nullptr),
      line_spans(nullptr), linenum_width(0), x_offset(0)
{
    colorizer.text = text;
    colorizer.kind = kind;
    colorizer.state = -1;
    // The escape strings are looked up once here; begin_state only prints them.
    colorizer.range1 = color_of(text, "range1");
    colorizer.range2 = color_of(text, "range2");
    colorizer.fixit_insert = color_of(text, "fixit-insert");
    colorizer.fixit_delete = color_of(text, "fixit-delete");
    colorizer.end = color_end_sequence(text->printer->show_color);
    vec_reserve(ranges, 4);
    vec_reserve(line_spans, 4);

    for (unsigned i = 0; i < location->range_count(); i++)
        maybe_add_location_range(this, location->range_at(i), static_cast<int>(i), false);

    for (unsigned i = 0; i < location->fixit_count(); i++) {
        const fixit_edit *fixit = location->fixit_at(i);
        // A fix-it is kept only when both of its ends lie in the primary file.
        if (resolve_location(fixit->start).file == primary.file &&
            resolve_location(fixit->next).file == primary.file)
            vec_push(fixits, fixit);
    }
    // A stable sort keeps fix-its with equal starts in the order they were given, which
    // add_correction relies on.
    if (fixits != nullptr)
        stable_sort_array(fixits->address(), fixits->count, sizeof(const fixit_edit *),
                          compare_fixits_by_start);

    calculate_line_spans(this);
    if (vec_length(line_spans) != 0) {
        int last_line = vec_last(line_spans).last_line;
        ORV_ASSERT_IN(last_line >= 0, "calculate_linenum_width");
        // Digits of the largest line shown; with more than one span the width is at least 3, the
        // part of the margin that begin_margin_line fills with its margin character.
        linenum_width = num_digits(last_line);
        if (line_spans->count > 1 && linenum_width < 3)
            linenum_width = 3;
        if (linenum_width < text->options.min_margin_width - 1)
            linenum_width = text->options.min_margin_width - 1;
    }
    // Runs last because it needs linenum_width and show_line_numbers.
    calculate_x_offset(this);
}

locus_layout::~locus_layout()
{
    // Closes any color still open so that it does not leak into later output.
    if (colorizer.state != -1)
        printer_put_string(text->printer, colorizer.end);
    vec_free(ranges);
    vec_free(fixits);
    vec_free(line_spans);
}

// Inclusive on display columns, and inner lines are fully covered: a range from 3:5 to 4:2
// contains (3, 80) and (4, 1) but not (4, 3).
static bool contains_point(const locus_range &range, int line, int column)
{
    ORV_ASSERT_IN(range.start.line <= range.finish.line, "contains_point");
    if (line < range.start.line || line > range.finish.line)
        return false;
    if (line == range.start.line && column < range.start.display_column)
        return false;
    if (line == range.finish.line && column > range.finish.display_column)
        return false;
    return true;
}

// The first range in index order that covers the point wins; lines_only ranges never color or
// mark. at_caret is set only for caret ranges, at the exact caret cell.
bool locus_layout::state_at(int line, int display_column, int *state, bool *at_caret) const
{
    for (const locus_range &range : *ranges) {
        if (range.display_mode == lines_only)
            continue;
        if (!contains_point(range, line, display_column))
            continue;
        *state = range.range_index;
        *at_caret = range.display_mode == range_with_caret && range.caret.line == line &&
                    range.caret.display_column == display_column;
        return true;
    }
    return false;
}

// After the printer prefix, pads to linenum_width with the last three cells in the margin
// character, then " |"; a width of 5 with '+' gives "  +++ |".
void locus_layout::begin_margin_line(char margin) const
{
    text_printer *printer = text->printer;
    printer_put_prefix(printer);
    if (!show_line_numbers)
        return;
    int i = 0;
    for (; i < linenum_width - 3; i++)
        printer_put_char(printer, ' ');
    for (; i < linenum_width; i++)
        printer_put_char(printer, margin);
    printer_put_string(printer, " |");
}

// Moves the output to display column target. If the output is already past it, the color is closed
// and a new line begun, with a margin when add_margin is set, restarting from x_offset; then
// spaces pad the rest of the way.
void locus_layout::advance_to_column(int *column, int target, bool add_margin)
{
    if (*column > target) {
        begin_state(&colorizer, -1);
        printer_newline(text->printer);
        if (add_margin)
            begin_margin_line(' ');
        *column = x_offset;
    }
    put_spaces(text->printer, target - *column > 0 ? target - *column : 0);
    if (*column < target)
        *column = target;
}

// Color is reset before the newline so that no escape runs into the next line's prefix.
static void end_line(locus_layout *layout)
{
    begin_state(&layout->colorizer, -1);
    printer_newline(layout->text->printer);
}

// Fix-its whose text ends in a newline insert whole lines; each is printed above the row it
// touches, with '+' in the margin and at the line start. Its final newline is dropped by printing
// length - 1 bytes.
static void print_leading_fixits(locus_layout *layout, int row)
{
    if (layout->fixits == nullptr)
        return;
    text_printer *printer = layout->text->printer;
    for (const fixit_edit *fixit : *layout->fixits) {
        if (!fixit->ends_in_newline())
            continue;
        ORV_ASSERT_IN(fixit->start == fixit->next, "print_leading_fixits");
        if (!fixit->touches_line(layout->primary.file, row))
            continue;
        layout->begin_margin_line('+');
        printer_put_char(printer, '+');
        begin_state(&layout->colorizer, -2);
        printer_put_quoted(printer, fixit->text, static_cast<int>(fixit->length) - 1);
        end_line(layout);
    }
}

// Prints the source line; returns its last non-blank display column.
static int print_source_line(locus_layout *layout, int row, const char *text, int length)
{
    text_printer *printer = layout->text->printer;
    begin_state(&layout->colorizer, -1);
    printer_put_prefix(printer);
    if (layout->show_line_numbers) {
        // Line numbers are right-aligned to linenum_width.
        put_spaces(printer, layout->linenum_width - num_digits(row));
        put_int(printer, "%i | ", row);
    } else {
        printer_put_char(printer, ' ');
    }
    length = get_line_bytes_without_trailing_whitespace(text, length);
    int at = 0, column = 0;
    // Skips characters up to the scroll offset. A wide character straddling it overshoots, and
    // put_spaces fills its visible cells: a 2-wide character at columns 5 and 6 with offset 5
    // leaves column 6, printed as one space.
    while (at < length && column < layout->x_offset) {
        int width;
        at += quoted_char_step(text + at, length - at, &width);
        column += width;
    }
    put_spaces(printer, column - layout->x_offset);

    int last_non_blank = 0;
    while (at < length) {
        int start_column = column + 1;
        // Each character takes the color of the range covering its first display column.
        if (layout->colorize_source) {
            int state;
            bool at_caret;
            if (layout->state_at(row, start_column, &state, &at_caret))
                begin_state(&layout->colorizer, state);
            else
                begin_state(&layout->colorizer, -1);
        }
        int width;
        int used = quoted_char_step(text + at, length - at, &width);
        column += width;
        // Only spaces and tabs count as blank; trailing blanks were trimmed above.
        if (text[at] != ' ' && text[at] != '\t')
            last_non_blank = column;
        printer_put_quoted_char(printer, text + at, used);
        at += used;
    }
    end_line(layout);
    return last_non_blank;
}

// Checks ranges in index order; the first range that covers the row gives true, and the first
// lines_only range met gives false.
static bool annotation_line_wanted(const locus_layout *layout, int row)
{
    for (const locus_range &range : *layout->ranges) {
        if (range.display_mode == lines_only)
            return false;
        if (range.start.line <= row && row <= range.finish.line)
            return true;
    }
    return false;
}

static void print_annotation_line(locus_layout *layout, int row, int last_non_blank)
{
    // bound is one past the last column to draw: at least the primary caret's column, extended to
    // the finish of any range ending on this row, and to the line's last non-blank column for any
    // range running past it. A range ending at column 9 with the caret at 4 gives 10.
    int bound = layout->primary_display_column + 1;
    for (const locus_range &range : *layout->ranges) {
        if (row < range.start.line)
            continue;
        if (range.finish.line == row) {
            if (bound <= range.finish.display_column)
                bound = range.finish.display_column + 1;
        } else if (row < range.finish.line) {
            if (bound <= last_non_blank)
                bound = last_non_blank + 1;
        }
    }
    text_printer *printer = layout->text->printer;
    layout->begin_margin_line(' ');
    printer_put_char(printer, ' ');
    for (int column = layout->x_offset + 1; column < bound; column++) {
        int state;
        bool at_caret;
        if (layout->state_at(row, column, &state, &at_caret)) {
            begin_state(&layout->colorizer, state);
            // Ranges 0 to 2 take their caret character from caret_chars; higher indexes use '^'.
            // Other covered cells get '~'.
            char caret = state < 3 ? layout->text->options.caret_chars[state] : '^';
            printer_put_char(printer, at_caret ? caret : '~');
        } else {
            begin_state(&layout->colorizer, -1);
            printer_put_char(printer, ' ');
        }
    }
    end_line(layout);
}

static void print_labels(locus_layout *layout, int row)
{
    vec<locus_label> *labels = nullptr;
    for (const locus_range &range : *layout->ranges) {
        // Only labels whose caret is on this row and right of the scroll offset are shown.
        if (range.label == nullptr || range.caret.line != row ||
            range.caret.display_column <= layout->x_offset)
            continue;
        label_string text = range.label->label_for_range(range.range_index);
        if (text.text == nullptr)
            continue;
        int length = static_cast<int>(std::strlen(text.text));
        vec_push(labels, locus_label{range.range_index, range.caret.display_column, text.text,
                                     text.owned, quoted_text_width(text.text, length), 0, true});
    }
    if (labels == nullptr)
        return;
    if (labels->count > 1)
        stable_sort_array(labels->address(), labels->count, sizeof(locus_label),
                          compare_range_labels);

    // Rows are assigned from the rightmost label leftwards. A label reaching the next label's
    // column moves one row further down and stays below every label to its right. With "foo" at
    // column 5 and a label at 10, both sit on row 1; an 8-wide label at 5 would reach 13 and go to
    // row 2.
    int highest = 1;
    int next_column = INT_MAX;
    for (uint32_t i = labels->count; i-- > 0;) {
        locus_label &label = (*labels)[i];
        if (label.column + label.length >= next_column) {
            highest++;
            if (label.column == next_column)
                label.has_vbar = false;
        }
        label.label_line = highest;
        next_column = label.column;
    }

    text_printer *printer = layout->text->printer;
    // Row 0 holds only bars. The break is valid because label_line never increases from left to
    // right, so once a label's row is above this one, every later label's row is too.
    for (int line = 0; line <= highest; line++) {
        layout->begin_margin_line(' ');
        printer_put_char(printer, ' ');
        int column = layout->x_offset + 1;
        for (const locus_label &label : *labels) {
            if (line > label.label_line)
                break;
            if (line == label.label_line) {
                ORV_ASSERT_IN(column <= label.column, "print_any_labels");
                layout->advance_to_column(&column, label.column, true);
                begin_state(&layout->colorizer, label.state);
                printer_put_quoted(printer, label.text, static_cast<int>(std::strlen(label.text)));
                begin_state(&layout->colorizer, -1);
                column += label.length;
            } else if (label.has_vbar) {
                ORV_ASSERT_IN(column <= label.column, "print_any_labels");
                layout->advance_to_column(&column, label.column, true);
                begin_state(&layout->colorizer, label.state);
                printer_put_char(printer, '|');
                begin_state(&layout->colorizer, -1);
                column++;
            }
        }
        end_line(layout);
    }
    // Owned text is freed only after every row is printed, since each row reads it.
    for (const locus_label &label : *labels)
        if (label.owned)
            std::free(label.text);
    vec_free(labels);
}

// The trailing fix-its of one line, with neighbours merged where their
// printed forms would touch.
struct correction {
    // Inclusive byte columns of source replaced; an insertion has finish equal to start - 1.
    column_range bytes;
    column_range columns;
    // Display columns the printed hint covers, which may run wider than the source it replaces.
    column_range printed;
    // Heap text, always NUL-terminated, holding length bytes in an allocated buffer.
    char *text;
    int length;
    int allocated;
};

static void correction_append(correction *c, const char *text, int length)
{
    // Grows to twice the needed size, counting the terminator: length 3 plus 4 from an empty
    // buffer allocates 16.
    ORV_ASSERT_IN(length >= 0 && c->length >= 0, "overwrite");
    if (c->length + length + 1 > c->allocated) {
        c->allocated = 2 * (c->length + length + 1);
        c->text = static_cast<char *>(realloc_or_exit(c->text, size_t(c->allocated)));
    }
    std::memcpy(c->text + c->length, text, size_t(length));
    c->length += length;
    c->text[c->length] = '\0';
}

static void add_correction(vec<correction> *&corrections, const fixit_edit *fixit, const char *file,
                           int row)
{
    // Byte columns locate source text for merging; display columns place the output.
    column_range bytes = columns_touched_by_fixit(fixit, false);
    column_range columns = columns_touched_by_fixit(fixit, true);
    int start = columns.start;
    int text_width = quoted_text_width(fixit->text, static_cast<int>(fixit->length));
    column_range printed = {start, start + text_width - 1};
    // A deletion or replacement covers at least the columns it replaces.
    if (fixit->start != fixit->next && columns.finish > printed.finish)
        printed.finish = columns.finish;

    if (vec_length(corrections) != 0) {
        correction &last = vec_last(corrections);
        ORV_ASSERT_IN(bytes.start >= last.bytes.start && printed.start >= last.printed.start,
                      "add_hint");
        // Fix-its arrive sorted by start, so only the previous correction can overlap this one.
        // When their printed forms overlap, the source bytes between them are copied in, making
        // the merge a replacement of the whole byte span.
        if (printed.start <= last.printed.finish) {
            column_range between = {last.bytes.finish + 1, bytes.start - 1};
            text_slice line = source_line_text(file, row);
            // Merging needs the line text and the gap inside it; otherwise the fix-it stays a
            // separate correction.
            if (line.data != nullptr && between.finish < line.length) {
                int between_length = between.finish + 1 - between.start;
                ORV_ASSERT_IN(between_length >= 0 && between.start >= 1, "subspan");
                correction_append(&last, line.data + between.start - 1, between_length);
                correction_append(&last, fixit->text, static_cast<int>(fixit->length));
                ORV_ASSERT_IN(last.text[last.length] == '\0', "ensure_terminated");
                last.bytes.finish = bytes.finish;
                last.columns.finish = columns.finish;
                // Say "long" replaced bytes 3 to 4, printed 3 to 6, and "q" replaces byte 6. Then
                // byte 5 and "q" are appended, the width goes from 4 to 6, and the printed finish
                // becomes 8.
                int old_width = last.printed.finish - last.printed.start + 1;
                int new_width = quoted_text_width(last.text, last.length);
                last.printed.finish += new_width - old_width;
                return;
            }
        }
    }
    correction added = {bytes, columns, printed, nullptr, 0, 0};
    correction_append(&added, fixit->text, static_cast<int>(fixit->length));
    vec_push(corrections, added);
}

// True when a single-line range underlines exactly these display columns.
static bool range_shown_exactly(const locus_layout *layout, int row, column_range columns)
{
    for (const locus_range &range : *layout->ranges)
        if (range.start.line == row && range.finish.line == row &&
            range.start.display_column == columns.start &&
            range.finish.display_column == columns.finish)
            return true;
    return false;
}

static void print_trailing_fixits(locus_layout *layout, int row)
{
    vec<correction> *corrections = nullptr;
    if (layout->fixits != nullptr)
        for (const fixit_edit *fixit : *layout->fixits)
            if (!fixit->ends_in_newline() && fixit->touches_line(layout->primary.file, row))
                add_correction(corrections, fixit, layout->primary.file, row);
    if (corrections == nullptr)
        return;

    text_printer *printer = layout->text->printer;
    layout->begin_margin_line(' ');
    int column = layout->x_offset;
    for (const correction &c : *corrections) {
        // Pure insertions are printed at their column with the insert color.
        if (c.bytes.finish == c.bytes.start - 1) {
            layout->advance_to_column(&column, c.printed.start, true);
            begin_state(&layout->colorizer, -2);
            printer_put_quoted(printer, c.text, c.length);
            begin_state(&layout->colorizer, -1);
            column += quoted_text_width(c.text, c.length);
            continue;
        }
        // A deletion or replacement is marked with dashes, unless an underline already marks
        // exactly those columns and there is replacement text. A pure deletion always gets them.
        if (!range_shown_exactly(layout, row, c.columns) || c.length == 0) {
            layout->advance_to_column(&column, c.columns.start, true);
            begin_state(&layout->colorizer, -3);
            for (; column <= c.columns.finish; column++)
                printer_put_char(printer, '-');
            begin_state(&layout->colorizer, -1);
        }
        if (c.length > 0) {
            // After dashes the column is past the start, so advance_to_column moves the
            // replacement text to a new line under them.
            layout->advance_to_column(&column, c.columns.start, true);
            begin_state(&layout->colorizer, -2);
            printer_put_quoted(printer, c.text, c.length);
            begin_state(&layout->colorizer, -1);
            column += quoted_text_width(c.text, c.length);
        }
    }
    end_line(layout);
    for (correction &c : *corrections)
        std::free(c.text);
    vec_free(corrections);
}

// The rows print in this order: leading insertions, the source line, underlines, labels, then
// trailing fix-its. Rows with no source text are skipped entirely.
static void print_line(locus_layout *layout, int row)
{
    text_slice line = source_line_text(layout->primary.file, row);
    if (line.data == nullptr)
        return;
    print_leading_fixits(layout, row);
    int last_non_blank = print_source_line(layout, row, line.data, line.length);
    if (annotation_line_wanted(layout, row))
        print_annotation_line(layout, row, last_non_blank);
    if (layout->show_labels)
        print_labels(layout, row);
    print_trailing_fixits(layout, row);
}

// The parts shown by the start-of-span hook for SPAN.
static location_parts span_start_parts(const locus_layout *layout, const line_span &span)
{
    // Prefers the primary location, then the first range starting in the span, then the first
    // fix-it starting in it. Getting past all three means nothing starts in the span, which the
    // assertion treats as impossible.
    if (layout->primary.line >= span.first_line && layout->primary.line <= span.last_line)
        return layout->primary;
    for (const locus_range &range : *layout->ranges)
        if (range.start.line >= span.first_line && range.start.line <= span.last_line) {
            location_parts parts = layout->primary;
            parts.line = range.start.line;
            parts.column = range.start.byte_column;
            return parts;
        }
    if (layout->fixits != nullptr)
        for (const fixit_edit *fixit : *layout->fixits) {
            location_parts parts = resolve_location(fixit->start);
            if (parts.line >= span.first_line && parts.line <= span.last_line)
                return parts;
        }
    ORV_ASSERT_IN(false, "get_expanded_location");
}

static void print_layout(text_output_state *text, annotated_location *location, int kind)
{
    // The layout lives for this call, and its destructor closes any color left open.
    locus_layout layout(text, location, kind);
    // The ruler goes with the quoted lines, never with a trial layout.
    if (text->options.show_ruler)
        show_ruler(&layout);
    text_printer *printer = text->printer;
    for (uint32_t i = 0; i < vec_length(layout.line_spans); i++) {
        const line_span &span = (*layout.line_spans)[i];
        if (!layout.show_line_numbers) {
            // Without line numbers, the start-of-span hook marks every span but the first, and
            // marks the first too when it lies wholly above the primary line. With line numbers, a
            // row of dots one wider than the number column separates spans.
            if ((i > 0 || layout.primary.line > span.last_line) && text->on_start_span != nullptr)
                text->on_start_span(text, span_start_parts(&layout, span));
        } else if (i > 0) {
            printer_put_prefix(printer);
            for (int dot = 0; dot < layout.linenum_width + 1; dot++)
                printer_put_char(printer, '.');
            printer_newline(printer);
        }
        // The last line may be INT_MAX: stop at it before counting past.
        for (int row = span.first_line;; row++) {
            print_line(&layout, row);
            if (row == span.last_line)
                break;
        }
    }
}

void print_source_locus(text_output_state *text, annotated_location *location, int kind)
{
    location_t primary = location->range_location(0);
    // Nothing is quoted when carets are off or the primary location is builtin or reserved.
    if (!text->options.show_caret || primary <= BUILTINS_LOCATION)
        return;
    // A repeat of the last location is skipped unless it carries fix-its.
    if (primary == text->last_location && location->fixit_count() == 0)
        return;
    text->last_location = primary;

    // The quoted lines are laid out column by column here and must never
    // be wrapped at the printer's line limit.
    text_printer *printer = text->printer;
    // The wrap limit is restored after printing so later text wraps as before.
    int wrap_limit = printer->wrap_limit;
    printer->wrap_limit = 0;
    print_layout(text, location, kind);
    printer->wrap_limit = wrap_limit;
}

// Checks a new range against a trial layout without printing anything. The range is given the next
// index, and restrict_to_spans requires it to fall on lines the existing ranges and fix-its
// already show. It is appended only when it fits.
bool add_range_if_close(text_output_state *text, annotated_location *location_set,
                        location_t location, const range_labeler *labeler)
{
    locus_layout trial(text, location_set, kind_error);
    annotated_range range = {location, range_without_caret, labeler};
    if (!maybe_add_location_range(&trial, &range, static_cast<int>(location_set->range_count()),
                                  true))
        return false;
    location_set->append_range(location, range_without_caret, labeler);
    return true;
}

// Every range gets the same text; it is marked not owned, so print_labels never frees it.
label_string fixed_text_labeler::label_for_range(int) const
{
    return {const_cast<char *>(text_), false};
}

}  // namespace orv
