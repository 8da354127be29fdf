// Annotated locations: what a diagnostic carries instead of a bare location,
// a primary location (range 0) plus further ranges, fix-it edits, a cached
// expansion of the primary location and an optional event path. Every
// reporting entry point builds one on its stack. The expansion of ranges is
// the client's: client_resolve_spelling_location is defined by the program
// that uses the library.
#pragma once

#include <cstdlib>

#include "locations/line_map.h"
#include "support/held_blocks.h"
#include "support/xalloc.h"

namespace orv {

// Defined by the client: the spelling point of a location; aspect 0 caret,
// 1 start of the range, 2 its finish.
location_parts client_resolve_spelling_location(location_t location, int aspect);

// Set by the client: the bytes of LINE of FILE with their count in
// *LENGTH, or null when the line cannot be read. With it, fix-its that
// start or end inside a character of their line, or past its end, are
// refused; without it
// (null) their columns are not checked against the text.
using fixit_line_reader_fn = const char *(*)(const char *file, int line, int *length);
extern fixit_line_reader_fn fixit_line_reader;

struct label_string {
    char *text;
    bool owned;  // the caller frees the text
};

class range_labeler {
public:
    virtual label_string label_for_range(int range_index) const = 0;

protected:
    ~range_labeler() = default;
};

struct annotated_range {
    location_t location;
    int display_mode;  // 0: shown as a range with a caret
    const range_labeler *labeler;
};

// An edit that would repair the source: TEXT replaces the bytes from START
// up to NEXT (equal for an insertion). With HELD, the text is held there.
struct fixit_edit {
    location_t start;
    location_t next;
    char *text;
    unsigned length;
    held_blocks *held;

    fixit_edit(location_t start_location, location_t next_location, const char *new_text,
               held_blocks *holder = nullptr);
    ~fixit_edit();
    fixit_edit(const fixit_edit &) = delete;
    fixit_edit &operator=(const fixit_edit &) = delete;

    // Appends TEXT and moves the end to NEW_NEXT.
    bool extend_text(location_t new_next, const char *more);
    // extend_text when this edit ends where the other starts.
    bool extend_if_adjacent(location_t other_start, location_t other_next, const char *more);
    // Whether the edit starts at or before LINE and ends at or after it, in FILE.
    bool touches_line(const char *file, int line) const;
    bool ends_in_newline() const;
};

// A new edit from the heap, held with its text by HELD when given, and its
// deletion.
fixit_edit *new_fixit_edit(held_blocks *held, location_t start, location_t next, const char *text);
void delete_fixit_edit(fixit_edit *edit);

// N elements inside the object, the rest in a heap array of 16 slots at
// first that doubles when full, held by HELD when given.
template <typename T, unsigned N>
struct inline_first_vector {
    unsigned count;
    T inline_items[N];
    unsigned allocated;
    T *heap;
    held_blocks *held;

    T &operator[](unsigned i) { return i < N ? inline_items[i] : heap[i - N]; }
    const T &operator[](unsigned i) const { return i < N ? inline_items[i] : heap[i - N]; }

    T *append(const T &element)
    {
        T *slot;
        if (count < N) {
            slot = &inline_items[count];
        } else {
            unsigned index = count - N;
            if (index == allocated) {
                allocated = allocated == 0 ? 16 : 2 * allocated;
                heap = static_cast<T *>(held != nullptr
                                            ? held_resize(*held, heap, allocated * sizeof(T))
                                            : realloc_or_exit(heap, allocated * sizeof(T)));
            }
            slot = &heap[index];
        }
        *slot = element;
        ++count;
        return slot;
    }

    void release()
    {
        if (held != nullptr)
            drop_held_block(*held, heap);
        else
            std::free(heap);
    }
};

class event_path;

// The heap storage of a location made with a line table (its ranges past
// the first three and its fix-its) is held by the table, so that a fatal
// error that leaves the location's frame leaves nothing that the table's
// release does not free.
class annotated_location {
public:
    annotated_location(linemap_table *table, location_t location, const range_labeler *labeler);
    ~annotated_location();
    annotated_location(const annotated_location &) = delete;
    annotated_location &operator=(const annotated_location &) = delete;

    void append_range(location_t location, int display_mode, const range_labeler *labeler);
    // Sets range INDEX (its labeler stays), or appends it when INDEX is the
    // count.
    void replace_range(unsigned index, location_t location, int display_mode);
    annotated_range *range_at(unsigned index) { return &ranges[index]; }
    const annotated_range *range_at(unsigned index) const { return &ranges[index]; }
    location_t range_location(unsigned index) const { return ranges[index].location; }
    unsigned range_count() const { return ranges.count; }

    // Range 0 is expanded once (with the column override) and cached; other
    // ranges are expanded on every call.
    location_parts expanded_parts(unsigned index);
    void set_column_override(int column);

    unsigned fixit_count() const { return fixits.count; }
    const fixit_edit *fixit_at(unsigned index) const { return fixits[index]; }
    fixit_edit *last_fixit() const;

    // Fix-its are validated as they are added: one that cannot be shown or
    // applied (it spans lines or files, lies where locations have no
    // columns, holds a newline anywhere but at the end of a whole-line
    // insertion, starts or ends inside a character or past the end of its
    // line, overlaps the text
    // another fix-it replaces, or is an insertion where an earlier
    // replacement starts) drops every fix-it and refuses all later ones.
    // Adjacent edits merge into one.
    void drop_fixits();
    bool refuse_fixit_at(location_t location);
    void try_add_fixit(location_t start, location_t next, const char *text);
    void fixit_insert_before(const char *text);
    void fixit_insert_before(location_t where, const char *text);
    void fixit_insert_after(const char *text);
    void fixit_insert_after(location_t where, const char *text);
    void fixit_replace(const char *text);
    void fixit_replace(location_t where, const char *text);
    void fixit_replace_span(location_t start, location_t finish, const char *text);
    void fixit_remove();
    void fixit_remove(location_t where);
    void fixit_remove_span(location_t start, location_t finish);

    linemap_table *table;
    inline_first_vector<annotated_range, 3> ranges;
    int forced_column;
    bool expansion_cached;
    location_parts cached_parts;
    inline_first_vector<fixit_edit *, 2> fixits;
    bool fixits_refused;
    bool cannot_auto_apply;
    event_path *path;
};

}  // namespace orv
