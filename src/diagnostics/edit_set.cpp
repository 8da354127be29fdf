// The fix-it edit set: edited lines, edited files and the unified diff.
#include "diagnostics/edit_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "diagnostics/color.h"
#include "diagnostics/location_expand.h"
#include "diagnostics/source_cache.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// Lines of context around the edited lines of a hunk.
static const int diff_context_lines = 3;

// Keeps a copy of the source line with room to grow: a 10-character line gets 22 bytes, enough for
// the text, its terminator and later edits before any reallocation.
edited_source_line::edited_source_line(int line, const char *text, int text_length)
    : line_number(line), length(text_length), allocated(2 * text_length + 2)
{
    content = static_cast<char *>(malloc_or_exit(static_cast<size_t>(allocated)));
    std::memcpy(content, text, static_cast<size_t>(text_length));
    content[text_length] = '\0';
}

// Owns the content buffer, the text of every insertion (copied in apply_fixit) and both vectors.
edited_source_line::~edited_source_line()
{
    std::free(content);
    for (unsigned i = 0; i < vec_length(insertions); i++)
        std::free((*insertions)[i].text);
    vec_free(shifts);
    vec_free(insertions);
}

// Maps a column of the original line to its place in the current text by replaying each recorded
// shift in order. For example, after "x" at column 5 of "int x;" became "yy" (shift {5, +1}),
// column 6 maps to 7. A column equal to a shift's column moves too, unless END is set: a start at
// 5 goes after the inserted text, while an end at 5 stays before it.
int edited_source_line::shifted_column(int column, bool end) const
{
    for (unsigned i = 0; i < vec_length(shifts); i++)
        if (column > (*shifts)[i].column || (column == (*shifts)[i].column && !end))
            column += (*shifts)[i].delta;
    return column;
}

// Columns are 1-based and NEXT_COLUMN is one past the replaced text, so equal columns mean a pure
// insertion; false leaves the line untouched.
bool edited_source_line::apply_fixit(int start_column, int next_column, const char *text,
                                     int text_length)
{
    // A text ending in a newline (the newline alone included) is a whole
    // line of its own: inserted in the middle of this one it would split it.
    if (text_length > 0 && text[text_length - 1] == '\n') {
        // The newline is dropped from the stored text because content() and the diff add one after
        // each insertion.
        line_insertion insertion = {strndup_or_exit(text, static_cast<size_t>(text_length - 1)),
                                    text_length - 1};
        vec_push(insertions, insertion);
        return true;
    }
    int start = shifted_column(start_column);
    // A pure insertion reuses the mapped start so that it maps START and NEXT_COLUMN to the same
    // point; mapping NEXT_COLUMN as an end would place it before text inserted there earlier.
    int next = next_column == start_column ? start : shifted_column(next_column, true);
    // An earlier edit that removed the text in front of a column maps it
    // below 1; writing there would land before the line.
    if (start < 1 || next < 1)
        return false;
    // START may be length + 1, which appends at the end of the line; anything beyond that, or a
    // reversed range, is refused.
    if (start > next || start - 1 > length || next - 1 > length)
        return false;
    // Worked example: "int x;" (length 6), start 5, next 6, text "yy" gives 6 + 2 - 1 = 7. The
    // tail ";" moves from index 5 to index 6, and "yy" is copied to index 4, giving "int yy;".
    int new_length = length + text_length - (next - start);
    // The >= test leaves room for the terminator written below.
    if (new_length >= allocated) {
        allocated = 2 * new_length + 2;
        content = static_cast<char *>(realloc_or_exit(content, static_cast<size_t>(allocated)));
    }
    std::memmove(content + start - 1 + text_length, content + next - 1,
                 static_cast<size_t>(length - (next - 1)));
    std::memcpy(content + start - 1, text, static_cast<size_t>(text_length));
    length = new_length;
    ORV_ASSERT_IN(length < allocated, "ensure_terminated");
    content[length] = '\0';
    // The shift is recorded in current coordinates, which is how shifted_column replays it for
    // later edits.
    vec_push(shifts, line_shift_event{start, text_length - (next - start)});
    return true;
}

static void release_edited_line(void *value)
{
    delete static_cast<edited_source_line *>(value);
}

static void release_edited_file(void *value)
{
    delete static_cast<edited_source_file *>(value);
}

// Line numbers are stored directly as the pointer-sized key, so lines are ordered numerically by
// splay_compare_ints.
static splay_key line_key(int line)
{
    return static_cast<splay_key>(static_cast<intptr_t>(line));
}

// The file owns its copied name and its edited lines; deleting the tree deletes each line through
// release_edited_line.
edited_source_file::edited_source_file(const char *file_name)
    : name(strdup_or_exit(file_name)),
      lines_(splay_tree_new(splay_compare_ints, nullptr, release_edited_line))
{
}

edited_source_file::~edited_source_file()
{
    splay_tree_delete(lines_);
    std::free(name);
}

edited_source_line *edited_source_file::get_line(int line)
{
    splay_node *node = splay_tree_lookup(lines_, line_key(line));
    return node != nullptr ? static_cast<edited_source_line *>(node->value) : nullptr;
}

// Null when the source line cannot be read, which makes the caller's fix-it fail.
edited_source_line *edited_source_file::get_or_insert_line(int line)
{
    edited_source_line *edited = get_line(line);
    if (edited != nullptr)
        return edited;
    text_slice source = source_line_text(name, line);
    if (source.data == nullptr)
        return nullptr;
    edited = new edited_source_line(line, source.data, source.length);
    splay_tree_insert(lines_, line_key(line), edited);
    return edited;
}

// Counts by reading lines until the first one that cannot be read, once; the result is cached in
// line_count_ for later calls.
int edited_source_file::get_num_lines()
{
    if (line_count_ < 0) {
        int line = 1;
        while (source_line_text(name, line).data != nullptr)
            line++;
        line_count_ = line - 1;
    }
    return line_count_;
}

// The whole edited file as a malloc'd string: insertions come before their line, each on a line of
// its own. The final newline appears only if the original file had one. Null if an unedited line
// cannot be read.
char *edited_source_file::content()
{
    text_printer printer(0);
    int count = get_num_lines();
    bool final_newline = !file_lacks_final_newline(name);
    for (int line = 1; line <= count; line++) {
        edited_source_line *edited = get_line(line);
        if (edited != nullptr) {
            for (unsigned i = 0; i < vec_length(edited->insertions); i++) {
                const line_insertion &insertion = (*edited->insertions)[i];
                printer_append_range(&printer, insertion.text, insertion.text + insertion.length);
                printer_newline(&printer);
            }
            printer_append_range(&printer, edited->content, edited->content + edited->length);
        } else {
            text_slice source = source_line_text(name, line);
            if (source.data == nullptr)
                return nullptr;
            printer_append_range(&printer, source.data, source.data + source.length);
        }
        // Every line but the last is ended by a newline; the last one is ended only when the file
        // ended that way.
        if (line < count || final_newline)
            printer_newline(&printer);
    }
    return strdup_or_exit(printer_text(&printer));
}

// Diff text goes to the printer as it is: never wrapped at the printer's
// line limit, whatever that is, so that patch reads it back.
static void put_text(text_printer *printer, const char *text)
{
    printer_append_range(printer, text, text + std::strlen(text));
}

static void put_color_start(text_printer *printer, const char *name)
{
    put_text(printer, color_start_sequence(printer->show_color, name, std::strlen(name)));
}

static void put_color_end(text_printer *printer)
{
    put_text(printer, color_end_sequence(printer->show_color));
}

// The last line shown of a hunk that ends with LINE: three lines of
// context, one fewer when the line has only insertions (it is shown as
// context itself).
static int printed_end_of(const edited_source_line *line)
{
    return line->line_number + diff_context_lines - (line->has_shifts() ? 0 : 1);
}

// Writes the header, then one hunk per group of edited lines close enough that their context
// touches or overlaps.
void edited_source_file::write_diff(text_printer *printer, bool show_file_names)
{
    if (show_file_names) {
        // A tab ends each name, as in the diffs that patch reads, so that a
        // name holding a blank is read whole.
        put_color_start(printer, "diff-filename");
        put_text(printer, "--- ");
        put_text(printer, name);
        put_text(printer, "\t\n+++ ");
        put_text(printer, name);
        put_text(printer, "\t");
        printer_newline(printer);
        put_color_end(printer);
    }
    int line_delta = 0;
    splay_node *node = splay_tree_min(lines_);
    while (node != nullptr) {
        auto *current = static_cast<edited_source_line *>(node->value);
        int hunk_start = current->line_number - diff_context_lines;
        if (hunk_start < 1)
            hunk_start = 1;
        for (;;) {
            node = splay_tree_successor(lines_, line_key(current->line_number));
            if (node == nullptr)
                break;
            auto *next = static_cast<edited_source_line *>(node->value);
            if (printed_end_of(current) < next->line_number - diff_context_lines)
                break;
            current = next;
        }
        int hunk_end = printed_end_of(current);
        if (hunk_end > get_num_lines())
            hunk_end = get_num_lines();
        // line_delta adds up how many lines earlier hunks added or removed, so that each hunk's
        // "+" start points into the new file.
        line_delta += write_hunk(printer, hunk_start, hunk_end, hunk_start + line_delta);
    }
}

// Returns new line count minus old line count for the caller's running delta.
int edited_source_file::write_hunk(text_printer *printer, int old_start, int old_end, int new_start)
{
    int old_count = old_end - old_start + 1;
    int new_count = 0;
    for (int line = old_start; line <= old_end; line++) {
        edited_source_line *edited = get_line(line);
        if (edited == nullptr)
            new_count++;
        else
            new_count +=
                static_cast<int>(vec_length(edited->insertions)) + (line_vanishes(edited) ? 0 : 1);
    }
    // A hunk that leaves no new line names the line before it.
    if (new_count == 0)
        new_start--;
    put_color_start(printer, "diff-hunk");
    char header[64];
    std::snprintf(header, sizeof header, "@@ -%i,%i +%i,%i @@\n", old_start, old_count, new_start,
                  new_count);
    put_text(printer, header);
    put_color_end(printer);

    // Unedited lines are written as context one by one; each maximal stretch of consecutive edited
    // lines goes to print_run_of_changed_lines as a whole.
    int line = old_start;
    while (line <= old_end) {
        if (get_line(line) == nullptr) {
            text_slice source = source_line_text(name, line);
            printer_put_char(printer, ' ');
            printer_append_range(printer, source.data, source.data + source.length);
            printer_newline(printer);
            print_end_of_file_mark(printer, line);
            line++;
            continue;
        }
        int last = line;
        while (last < old_end && get_line(last + 1) != nullptr)
            last++;
        print_run_of_changed_lines(printer, line, last);
        line = last + 1;
    }
    return new_count - old_count;
}

// A run of consecutive edited lines: the old text of the changed lines, then
// their new text. A line with only insertions is shown as context after its
// new lines; as context it must keep its place among the old lines, so it
// ends the run and the lines after it form a run of their own.
void edited_source_file::print_run_of_changed_lines(text_printer *printer, int first, int last)
{
    for (int line = first; line <= last; line++)
        ORV_ASSERT_IN(get_line(line) != nullptr, "print_run_of_changed_lines");
    while (first <= last) {
        // The sub-run extends over changed lines and stops at the first line with only insertions,
        // which it takes as its last line; the rest of the run continues after it.
        int end = first;
        while (end < last && get_line(end)->has_shifts())
            end++;
        put_color_start(printer, "diff-delete");
        for (int line = first; line <= end; line++) {
            edited_source_line *edited = get_line(line);
            // A line with only insertions has no old text to delete; its original text is still
            // its current text.
            if (!edited->has_shifts())
                continue;
            text_slice source = source_line_text(name, line);
            printer_put_char(printer, '-');
            printer_append_range(printer, source.data, source.data + source.length);
            printer_newline(printer);
            print_end_of_file_mark(printer, line);
        }
        put_color_end(printer);
        put_color_start(printer, "diff-insert");
        for (int line = first; line <= end; line++)
            print_changed_line(printer, get_line(line));
        put_color_end(printer);
        first = end + 1;
    }
}

// A changed line gets "+", while a line with only insertions keeps its text as " " context after
// its new lines.
void edited_source_file::print_changed_line(text_printer *printer, edited_source_line *line)
{
    for (unsigned i = 0; i < vec_length(line->insertions); i++) {
        const line_insertion &insertion = (*line->insertions)[i];
        printer_put_char(printer, '+');
        printer_append_range(printer, insertion.text, insertion.text + insertion.length);
        printer_newline(printer);
    }
    if (line_vanishes(line))
        return;
    printer_put_char(printer, line->has_shifts() ? '+' : ' ');
    printer_append_range(printer, line->content, line->content + line->length);
    printer_newline(printer);
    print_end_of_file_mark(printer, line->line_number);
}

// A last line emptied entirely in a file with no final newline leaves no line at all in the new
// file, so it is neither counted nor printed.
bool edited_source_file::line_vanishes(const edited_source_line *line)
{
    return line->length == 0 && line->has_shifts() && line->line_number == get_num_lines() &&
           file_lacks_final_newline(name);
}

// After the last line of a file without a final newline.
void edited_source_file::print_end_of_file_mark(text_printer *printer, int line)
{
    // In the diff format, this marker after a line says the line has no newline after it.
    if (line == get_num_lines() && file_lacks_final_newline(name)) {
        put_text(printer, "\\ No newline at end of file");
        printer_newline(printer);
    }
}

// Edited files are keyed by name, ordered by splay_compare_strings; the tree deletes them on
// destruction.
source_edits::source_edits()
    : files_(splay_tree_new(splay_compare_strings, nullptr, release_edited_file))
{
}

source_edits::~source_edits()
{
    splay_tree_delete(files_);
}

edited_source_file *source_edits::get_file(const char *name)
{
    ORV_ASSERT_IN(name != nullptr, "get_file");
    splay_node *node = splay_tree_lookup(files_, reinterpret_cast<splay_key>(name));
    return node != nullptr ? static_cast<edited_source_file *>(node->value) : nullptr;
}

edited_source_file *source_edits::get_or_insert_file(const char *name)
{
    ORV_ASSERT_IN(name != nullptr, "get_or_insert_file");
    edited_source_file *file = get_file(name);
    if (file == nullptr) {
        file = new edited_source_file(name);
        // The key is the file's own copy of the name, so it lives as long as the entry, whatever
        // happens to the caller's string.
        splay_tree_insert(files_, reinterpret_cast<splay_key>(file->name), file);
    }
    return file;
}

bool source_edits::apply_fixit(const fixit_edit *edit)
{
    // A fix-it must lie within one line of a known file and have nonzero columns; any other edit
    // is refused.
    location_parts start = resolve_location(edit->start);
    location_parts next = resolve_location(edit->next);
    if (start.file != next.file || start.line != next.line || start.column == 0 ||
        next.column == 0 || start.file == nullptr)
        return false;
    // Lines ended by a carriage return alone cannot be shown as lines of a
    // unified diff: such a file gets no diff rather than a wrong one.
    if (file_has_lone_carriage_return(start.file))
        return false;
    edited_source_file *file = get_or_insert_file(start.file);
    // Refuses further edits once the set has been marked invalid.
    if (!valid)
        return false;
    edited_source_line *line = file->get_or_insert_line(start.line);
    if (line == nullptr)
        return false;
    return line->apply_fixit(start.column, next.column, edit->text, static_cast<int>(edit->length));
}

// Once a location refuses fix-its or any of its edits fails, the whole set is marked invalid. From
// then on it takes no edits, gives no content and writes no diff.
void source_edits::take_fixits(const annotated_location *where)
{
    if (!valid)
        return;
    if (where->fixits_refused) {
        valid = false;
        return;
    }
    // After the first failure, the short-circuit stops later edits from being applied.
    for (unsigned i = 0; i < where->fixit_count(); i++)
        if (!valid || !apply_fixit(where->fixit_at(i)))
            valid = false;
}

char *source_edits::file_content(const char *name)
{
    // Lines are joined by new-lines: a carriage return alone would be lost.
    if (!valid || file_has_lone_carriage_return(name))
        return nullptr;
    edited_source_file *file = get_file(name);
    if (file != nullptr)
        return file->content();
    // An untouched file is rebuilt from its source lines through a temporary entry with no edits,
    // so callers get text either way.
    edited_source_file unedited(name);
    return unedited.content();
}

static int write_file_diff(splay_node *node, void *data)
{
    // The pair carries the printer and the file-name flag through the single data pointer; files
    // are visited in name order.
    auto *arguments = static_cast<std::pair<text_printer *, bool> *>(data);
    static_cast<edited_source_file *>(node->value)->write_diff(arguments->first, arguments->second);
    return 0;
}

void source_edits::write_all_diffs(text_printer *printer, bool show_file_names)
{
    if (!valid)
        return;
    std::pair<text_printer *, bool> arguments(printer, show_file_names);
    splay_tree_foreach(files_, write_file_diff, &arguments);
}

char *source_edits::diff_text(bool show_file_names)
{
    if (!valid)
        return nullptr;
    text_printer printer(0);
    write_all_diffs(&printer, show_file_names);
    return strdup_or_exit(printer_text(&printer));
}

// Where an original column lies in the edited text of its line; unchanged when the file or the
// line has no edits.
int source_edits::effective_column(const char *file, int line, int column)
{
    edited_source_file *edited_file = get_file(file);
    if (edited_file == nullptr)
        return column;
    edited_source_line *edited_line = edited_file->get_line(line);
    return edited_line != nullptr ? edited_line->shifted_column(column) : column;
}

}  // namespace orv
