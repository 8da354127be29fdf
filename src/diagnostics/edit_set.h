// The fix-it edit set: collects the fix-it hints of a run's diagnostics,
// applies them to in-memory copies of the affected source lines, and gives
// the edited content of a file or a unified diff of every edited file that
// `patch` applies. A fix-it that cannot be applied invalidates the whole set:
// it then refuses all further work, gives no content and writes no diff, so
// that a partial set of edits is never offered.
#pragma once

#include "diagnostics/splay_tree.h"
#include "diagnostics/text_printer.h"
#include "locations/rich_location.h"
#include "support/vec.h"

namespace orv {

// An edit of a line: from COLUMN on (in the line as it was when the edit was
// applied) the text moved by DELTA bytes.
struct line_shift_event {
    int column;
    int delta;
};

// A whole new line, without its newline, placed before the edited line.
struct line_insertion {
    char *text;
    int length;
};

class edited_source_line {
public:
    // Copies TEXT, the source line, into a buffer of twice its length + 2.
    edited_source_line(int line, const char *text, int length);
    ~edited_source_line();
    edited_source_line(const edited_source_line &) = delete;
    edited_source_line &operator=(const edited_source_line &) = delete;

    // Replaces the bytes from START_COLUMN up to NEXT_COLUMN (columns of the
    // unedited line) by TEXT; a TEXT ending in a newline is a whole line
    // inserted before this one. False when a column lies outside the line.
    bool apply_fixit(int start_column, int next_column, const char *text, int text_length);
    // COLUMN of the unedited line mapped through the edits made so far; an
    // END column (the column after a replaced text) stays before an edit
    // made where it lies.
    int shifted_column(int column, bool end = false) const;
    bool has_shifts() const { return !vec_is_empty(shifts); }

    int line_number;
    char *content;
    int length;
    int allocated;
    vec<line_shift_event> *shifts = nullptr;
    vec<line_insertion> *insertions = nullptr;
};

class edited_source_file {
public:
    // The file keeps its own copy of NAME, so the set may outlive the line
    // table whose expansion gave the name (its diff is written at the end).
    explicit edited_source_file(const char *name);
    ~edited_source_file();
    edited_source_file(const edited_source_file &) = delete;
    edited_source_file &operator=(const edited_source_file &) = delete;

    edited_source_line *get_line(int line);
    // The edited line, made from the source line when new; null when the
    // file has no such line.
    edited_source_line *get_or_insert_line(int line);
    // Counted once from the source-line cache.
    int get_num_lines();
    // The edited content, or null when a source line is missing.
    char *content();
    void write_diff(text_printer *printer, bool show_file_names);

    char *name;

private:
    int write_hunk(text_printer *printer, int old_start, int old_end, int new_start);
    void print_run_of_changed_lines(text_printer *printer, int first, int last);
    void print_changed_line(text_printer *printer, edited_source_line *line);
    void print_end_of_file_mark(text_printer *printer, int line);
    // Whether LINE's edited text is gone from the new file: the last line of
    // a file without a final newline, emptied by its edits, leaves the file
    // ending with the newline of the line before it.
    bool line_vanishes(const edited_source_line *line);

    splay_tree *lines_;
    int line_count_ = -1;
};

class source_edits {
public:
    source_edits();
    ~source_edits();
    source_edits(const source_edits &) = delete;
    source_edits &operator=(const source_edits &) = delete;

    // Applies every fix-it of WHERE in order; any failure, or a location that
    // refused a fix-it, invalidates the set.
    void take_fixits(const annotated_location *where);
    edited_source_file *get_file(const char *name);
    edited_source_file *get_or_insert_file(const char *name);
    // A new copy of the edited file, or null when the set is invalid or a
    // source line is missing.
    char *file_content(const char *name);
    // Diffs of every file in name order; nothing when the set is invalid.
    void write_all_diffs(text_printer *printer, bool show_file_names);
    // The same diffs as a new text; null when the set is invalid.
    char *diff_text(bool show_file_names);
    // COLUMN of LINE of FILE mapped through that line's edits.
    int effective_column(const char *file, int line, int column);

    bool valid = true;

private:
    bool apply_fixit(const fixit_edit *edit);

    splay_tree *files_;
};

}  // namespace orv
