/*
 * Implements annotated locations and their fix-it edits. An annotated_location keeps its ranges
 * and its fix-it pointers in inline_first_vectors. When the location was built with a line table,
 * their heap parts, each fix-it and its text are held by the table's held_blocks; otherwise they
 * come from malloc. Every fix-it entry point reduces its request to a start and a next location
 * and goes through try_add_fixit, which checks the edit against its line and the earlier edits.
 * The first failure deletes every fix-it and sets fixits_refused, so later requests are ignored.
 * An edit that starts where the last one ends extends that edit's text instead of adding a new
 * one.
 */
#include "locations/rich_location.h"

#include <cstring>
#include <new>

#include "locations/display_width.h"

namespace orv {

// The expansion aspect that fix-its use: the start of a range.
constexpr int ASPECT_START = 1;

// Null until the client sets it; while it is null, misplaced_in_line accepts every column.
fixit_line_reader_fn fixit_line_reader = nullptr;

// Whether the byte column of PARTS has no place in the text of its line:
// inside a character (after its first byte), or past the column after the
// line's last byte.
static bool misplaced_in_line(location_parts parts)
{
    if (fixit_line_reader == nullptr)
        return false;
    int length = 0;
    const char *text = fixit_line_reader(parts.file, parts.line, &length);
    if (text == nullptr)
        return false;
    // Columns are 1-based, so column - 1 is a byte offset. An offset equal to the length is the
    // column just after the last byte and is accepted: a 10-byte line accepts columns 1 to 11.
    if (parts.column - 1 > length)
        return true;
    // Steps whole characters with display_width_step, whose result is the byte count of the
    // character at AT; the width itself is unused. Landing exactly on the offset means the column
    // starts a character. Overshooting means it falls inside one: with a two-byte character at
    // offset 0 and column 2, the first step gives 2 > 1, so the column is refused.
    int at = 0;
    while (at < parts.column - 1) {
        int width;
        at += display_width_step(text + at, length - at, &width);
    }
    return at > parts.column - 1;
}

// Whether the edit of columns FIRST up to NEXT conflicts with an edit made
// earlier on the same line: they overlap, or the new one is an insertion
// where the earlier replacement starts (the two texts would have no order).
static bool conflicts_with(const fixit_edit *earlier, location_parts first, location_parts next)
{
    // An earlier edit ending in a newline is a whole-line insertion before its line, so it cannot
    // collide with edits inside the line.
    if (earlier->ends_in_newline())
        return false;
    // Files are compared as pointers. Edits on another file or line never conflict.
    location_parts start = client_resolve_spelling_location(earlier->start, ASPECT_START);
    if (start.file != first.file || start.line != first.line)
        return false;
    // Both edits are half-open column intervals, and they overlap when each starts before the
    // other ends. Earlier 5..8 with new 7..9 gives 7 < 8 and 5 < 9, a conflict. New 8..9 fails 8 <
    // 8, so touching edits are allowed.
    int end = client_resolve_spelling_location(earlier->next, ASPECT_START).column;
    if (first.column < end && start.column < next.column)
        return true;
    // Catches what the overlap test misses. Take an earlier replacement 5..8 and a new insertion
    // at 5: the check 5 < 8 holds but 5 < 5 fails, and this line refuses it. An earlier insertion
    // (start equal to end) is not matched here.
    return first.column == next.column && first.column == start.column && start.column < end;
}

// The text is copied into HOLDER's blocks when one is given, otherwise by strdup_or_exit. The
// caller keeps ownership of NEW_TEXT. LENGTH is cached so that extend_text and ends_in_newline
// need not rescan.
fixit_edit::fixit_edit(location_t start_location, location_t next_location, const char *new_text,
                       held_blocks *holder)
    : start(start_location), next(next_location),
      text(holder != nullptr ? held_copy(*holder, new_text) : strdup_or_exit(new_text)),
      length(static_cast<unsigned>(std::strlen(new_text))), held(holder)
{
}

// Frees the text the same way the constructor obtained it, so HELD must be the same as at
// construction.
fixit_edit::~fixit_edit()
{
    if (held != nullptr)
        drop_held_block(*held, text);
    else
        std::free(text);
}

// The block comes from malloc_or_exit, is registered with HELD before construction and is built
// with placement new. Release it with delete_fixit_edit, not delete.
fixit_edit *new_fixit_edit(held_blocks *held, location_t start, location_t next, const char *text)
{
    void *place = malloc_or_exit(sizeof(fixit_edit));
    if (held != nullptr)
        hold_block(*held, place);
    return new (place) fixit_edit(start, next, text, held);
}

void delete_fixit_edit(fixit_edit *edit)
{
    // HELD is read before the destructor runs, because the object's fields are not used
    // afterwards. The block is then freed the same way new_fixit_edit obtained it.
    held_blocks *held = edit->held;
    edit->~fixit_edit();
    if (held != nullptr)
        drop_held_block(*held, edit);
    else
        std::free(edit);
}

// Grows the buffer to the old length plus the new length plus one byte for the terminator, and
// copies MORE with its terminator. Take "ab" extended by "cd": the size is 5, three bytes are
// copied at offset 2, and the length becomes 4. It does not check adjacency and always returns
// true.
bool fixit_edit::extend_text(location_t new_next, const char *more)
{
    size_t more_length = std::strlen(more);
    next = new_next;
    size_t size = length + more_length + 1;
    text = static_cast<char *>(held != nullptr ? held_resize(*held, text, size)
                                               : realloc_or_exit(text, size));
    std::memcpy(text + length, more, more_length + 1);
    length += static_cast<unsigned>(more_length);
    return true;
}

bool fixit_edit::extend_if_adjacent(location_t other_start, location_t other_next, const char *more)
{
    // Only an exact match of locations counts as adjacent; an equal column reached through a
    // different location does not.
    if (next != other_start)
        return false;
    return extend_text(other_next, more);
}

bool fixit_edit::touches_line(const char *file, int line) const
{
    // Both ends are resolved with the start aspect. An edit that begins on a later line than LINE,
    // or in another file (compared by pointer), does not touch it.
    location_parts first = client_resolve_spelling_location(start, ASPECT_START);
    if (first.file != file || first.line > line)
        return false;
    location_parts last = client_resolve_spelling_location(next, ASPECT_START);
    return last.file == file && last.line >= line;
}

bool fixit_edit::ends_in_newline() const
{
    // An empty edit, that is a removal, never counts as ending in a newline.
    return length != 0 && text[length - 1] == '\n';
}

annotated_location::annotated_location(linemap_table *line_table, location_t location,
                                       const range_labeler *labeler)
    : table(line_table), ranges(), forced_column(0), expansion_cached(false), cached_parts(),
      fixits(), fixits_refused(false), cannot_auto_apply(false), path(nullptr)
{
    // Both vectors start with count 0 and no heap array, and they share the table's held blocks
    // when there is a table. Range 0 is the primary location, shown with display mode 0.
    ranges.held = fixits.held = line_table != nullptr ? &line_table->held : nullptr;
    ranges.append(annotated_range{location, 0, labeler});
}

annotated_location::~annotated_location()
{
    // Each fix-it is deleted before the vector's heap array is released, because the pointers past
    // the two inline slots are read from that array.
    for (unsigned i = 0; i < fixits.count; i++)
        delete_fixit_edit(fixits[i]);
    ranges.release();
    fixits.release();
}

void annotated_location::append_range(location_t location, int display_mode,
                                      const range_labeler *labeler)
{
    ranges.append(annotated_range{location, display_mode, labeler});
}

void annotated_location::replace_range(unsigned index, location_t location, int display_mode)
{
    // Appending through an index equal to the count leaves the new range without a labeler.
    // Indexes beyond the count are not checked.
    if (index == ranges.count) {
        append_range(location, display_mode, nullptr);
        return;
    }
    ranges[index].location = location;
    ranges[index].display_mode = display_mode;
    // Only range 0 is cached, so only a change to it clears the cache.
    if (index == 0)
        expansion_cached = false;
}

location_parts annotated_location::expanded_parts(unsigned index)
{
    // Ranges other than 0 are resolved with aspect 0, the caret, and never see the column
    // override.
    if (index != 0)
        return client_resolve_spelling_location(ranges[index].location, 0);
    if (!expansion_cached) {
        cached_parts = client_resolve_spelling_location(ranges[0].location, 0);
        // A forced column of 0 means no override.
        if (forced_column != 0)
            cached_parts.column = forced_column;
        expansion_cached = true;
    }
    return cached_parts;
}

void annotated_location::set_column_override(int column)
{
    forced_column = column;
    // Clearing the cache makes the next expanded_parts call apply the new column.
    expansion_cached = false;
}

fixit_edit *annotated_location::last_fixit() const
{
    return fixits.count == 0 ? nullptr : fixits[fixits.count - 1];
}

void annotated_location::drop_fixits()
{
    // The flag is set first, so every later try_add_fixit returns at once. The count drops to 0,
    // but the heap array stays until the destructor.
    fixits_refused = true;
    for (unsigned i = 0; i < fixits.count; i++)
        delete_fixit_edit(fixits[i]);
    fixits.count = 0;
}

bool annotated_location::refuse_fixit_at(location_t location)
{
    if (fixits_refused)
        return true;
    // A location above LINE_MAP_MAX_LOCATION_WITH_COLS has no column, and such a location drops
    // the fix-its already added as well as the new one.
    if (location > LINE_MAP_MAX_LOCATION_WITH_COLS) {
        drop_fixits();
        return true;
    }
    return false;
}

void annotated_location::try_add_fixit(location_t start, location_t next, const char *text)
{
    if (fixits_refused)
        return;
    if (refuse_fixit_at(start) || refuse_fixit_at(next))
        return;
    // Both ends are resolved with the start aspect. NEXT is the column after the edit, so
    // last.column equals first.column for an insertion and must not be smaller.
    location_parts first = client_resolve_spelling_location(start, ASPECT_START);
    location_parts last = client_resolve_spelling_location(next, ASPECT_START);
    if (first.file != last.file || first.line != last.line || last.column < first.column) {
        drop_fixits();
        return;
    }
    const char *newline = std::strchr(text, '\n');
    // A newline is allowed only as the last character of an insertion at column 1, such as "int
    // x;\n" inserted before a line. Text like "a\nb", a replacement holding a newline, or an
    // insertion at another column drops every fix-it.
    if (newline != nullptr && (start != next || first.column != 1 || newline[1] != '\0')) {
        drop_fixits();
        return;
    }
    fixit_edit *previous = last_fixit();
    // Take a replacement of 5..7 followed by an insertion at 7: previous->next equals start, so
    // the two become one edit covering 5..7 with the texts joined in order.
    bool merges = previous != nullptr && !previous->ends_in_newline() && previous->next == start;
    if (newline == nullptr) {
        // Column and conflict checks apply only to in-line edits, and every earlier edit is
        // checked, including the one a merge would extend.
        bool refused = misplaced_in_line(first) || misplaced_in_line(last);
        for (unsigned i = 0; i < fixits.count && !refused; i++)
            refused = conflicts_with(fixits[i], first, last);
        // The merged edit also covers the point where the two meet: an
        // insertion made there earlier would end up inside it.
        if (merges) {
            location_parts merged = client_resolve_spelling_location(previous->start, ASPECT_START);
            // Uses i + 1 < count to skip the last edit, which is the one being extended. Take an
            // insertion at 7, then a replacement of 5..7, then a new replacement of 7..9. The
            // plain check passes, but the merged span 5..9 holds the insertion and is refused.
            for (unsigned i = 0; i + 1 < fixits.count && !refused; i++)
                refused = conflicts_with(fixits[i], merged, last);
        }
        if (refused) {
            drop_fixits();
            return;
        }
    }
    if (merges) {
        previous->extend_text(next, text);
        return;
    }
    // The edit shares the vector's held blocks, so it is freed with the table when there is one.
    fixits.append(new_fixit_edit(fixits.held, start, next, text));
}

void annotated_location::fixit_insert_before(const char *text)
{
    fixit_insert_before(ranges[0].location, text);
}

void annotated_location::fixit_insert_before(location_t where, const char *text)
{
    // linemap_location_span gives the range's start and finish. Inserting before the range means
    // inserting at its start, as an empty edit.
    location_t start = linemap_location_span(table, where).start;
    try_add_fixit(start, start, text);
}

void annotated_location::fixit_insert_after(const char *text)
{
    fixit_insert_after(ranges[0].location, text);
}

void annotated_location::fixit_insert_after(location_t where, const char *text)
{
    location_t finish = linemap_location_span(table, where).finish;
    // FINISH is the range's last character, so an insertion after it goes one column further. When
    // linemap_shift_column returns FINISH unchanged, every fix-it is dropped.
    location_t next = linemap_shift_column(table, finish, 1);
    if (next == finish) {
        drop_fixits();
        return;
    }
    try_add_fixit(next, next, text);
}

void annotated_location::fixit_replace(const char *text)
{
    fixit_replace(ranges[0].location, text);
}

void annotated_location::fixit_replace(location_t where, const char *text)
{
    location_span span = linemap_location_span(table, where);
    fixit_replace_span(span.start, span.finish, text);
}

void annotated_location::fixit_replace_span(location_t start, location_t finish, const char *text)
{
    start = linemap_strip_range(table, start);
    finish = linemap_strip_range(table, finish);
    // Both ends go through linemap_strip_range. FINISH is then shifted one column past the last
    // replaced character to give the half-open end that try_add_fixit expects: replacing columns
    // 5..8 gives start 5 and next 9.
    location_t next = linemap_shift_column(table, finish, 1);
    if (next == finish) {
        drop_fixits();
        return;
    }
    try_add_fixit(start, next, text);
}

void annotated_location::fixit_remove()
{
    // A removal is a replacement with an empty string, so it merges and conflicts like one.
    fixit_replace("");
}

void annotated_location::fixit_remove(location_t where)
{
    fixit_replace(where, "");
}

void annotated_location::fixit_remove_span(location_t start, location_t finish)
{
    fixit_replace_span(start, finish, "");
}

}  // namespace orv
