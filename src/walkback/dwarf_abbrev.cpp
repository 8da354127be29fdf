// Abbreviation tables: read in two passes (count, then fill), sorted by code.
#include <cstdlib>

#include "walkback/dwarf.h"

namespace orv {

// Compares with relational operators rather than by subtracting, so unsigned codes far apart still
// order correctly; x > y yields 1.
static int abbreviation_code_order(const void *a, const void *b)
{
    uint64_t x = static_cast<const abbreviation_entry *>(a)->code;
    uint64_t y = static_cast<const abbreviation_entry *>(b)->code;
    return x < y ? -1 : x > y;
}

// Reads the attribute pairs of one entry; stores them in ATTRIBUTES when it
// is not null. Returns the number of pairs, the ending pair not counted.
static size_t read_attribute_specs(debug_cursor *cursor, attribute_spec *attributes)
{
    size_t count = 0;
    while (!cursor->failed) {
        uint64_t name = cursor_uleb(cursor);
        uint64_t form = cursor_uleb(cursor);
        // Both numbers are read before the test, so the ending 0,0 pair is consumed and the cursor
        // lands on the next entry's code.
        if (name == 0)
            break;
        // Only form 0x21 keeps its value inside the abbreviation, as a signed LEB128 after the
        // form; for every other form the field is 0.
        int64_t implicit_const = form == 0x21 ? cursor_sleb(cursor) : 0;
        if (attributes != nullptr)
            attributes[count] = {name, form, implicit_const};
        count++;
    }
    return count;
}

int read_abbreviation_table(walkback_state *state, uint64_t offset,
                            const debug_section_set *sections, int big_endian,
                            walkback_error_fn error_fn, void *data, abbreviation_table *table)
{
    table->count = 0;
    table->entries = nullptr;
    uint64_t size = sections->size[DEBUG_ABBREV];
    if (offset >= size) {
        error_fn(data, "abbrev offset out of range", 0);
        return 0;
    }
    debug_cursor cursor = cursor_over(".debug_abbrev", sections->data[DEBUG_ABBREV], offset,
                                      size - offset, big_endian, error_fn, data);
    // The first pass runs on a copy and only counts entries, so the array can be allocated once at
    // its final size; the second pass then re-reads the same bytes with the original cursor.
    debug_cursor count_cursor = cursor;
    size_t count = 0;
    // A zero code ends the table; each entry holds a code, a tag, a children byte and then the
    // attribute pairs.
    while (cursor_uleb(&count_cursor) != 0 && !count_cursor.failed) {
        cursor_uleb(&count_cursor);
        cursor_u8(&count_cursor);
        read_attribute_specs(&count_cursor, nullptr);
        if (count_cursor.failed)
            return 0;
        count++;
    }
    if (count_cursor.failed)
        return 0;
    // An empty table succeeds with count 0 and entries left null.
    if (count == 0)
        return 1;

    abbreviation_entry *entries = static_cast<abbreviation_entry *>(
        walkback_get_memory(state, count * sizeof(abbreviation_entry), error_fn, data));
    if (entries == nullptr)
        return 0;
    table->entries = entries;
    for (size_t i = 0; i < count; i++) {
        abbreviation_entry *entry = &entries[i];
        entry->code = cursor_uleb(&cursor);
        entry->tag = cursor_uleb(&cursor);
        entry->has_children = cursor_u8(&cursor) != 0;
        entry->attributes = nullptr;
        // The pairs are counted on a copy first, so the attribute array gets exactly that many
        // slots before the main cursor reads them again.
        debug_cursor pairs = cursor;
        entry->attribute_count = read_attribute_specs(&pairs, nullptr);
        if (entry->attribute_count != 0) {
            entry->attributes = static_cast<attribute_spec *>(walkback_get_memory(
                state, entry->attribute_count * sizeof(attribute_spec), error_fn, data));
            if (entry->attributes == nullptr) {
                drop_abbreviation_table(state, table, error_fn, data);
                return 0;
            }
        }
        read_attribute_specs(&cursor, entry->attributes);
        // The count grows only after an entry is complete. On an allocation failure,
        // drop_abbreviation_table therefore frees just the attribute arrays of the entries before
        // it.
        table->count = i + 1;
    }
    // Sorting by code lets find_abbreviation fall back to a binary search when codes are not
    // numbered 1 to count.
    walkback_sort(entries, count, sizeof(abbreviation_entry), abbreviation_code_order);
    return 1;
}

const abbreviation_entry *find_abbreviation(const abbreviation_table *table, uint64_t code,
                                            walkback_error_fn error_fn, void *data)
{
    // Fast path for the common numbering 1 to count in file order, where code 5 sits at index 4.
    // For code 0, code - 1 wraps to the largest unsigned value, so it falls through to the search.
    if (code - 1 < table->count && table->entries[code - 1].code == code)
        return &table->entries[code - 1];
    abbreviation_entry key = {};
    key.code = code;
    // bsearch is skipped for an empty table, whose entries pointer is null.
    void *found = table->count == 0
                      ? nullptr
                      : std::bsearch(&key, table->entries, table->count, sizeof(abbreviation_entry),
                                     abbreviation_code_order);
    if (found == nullptr) {
        error_fn(data, "invalid abbreviation code", 0);
        return nullptr;
    }
    return static_cast<const abbreviation_entry *>(found);
}

void drop_abbreviation_table(walkback_state *state, abbreviation_table *table,
                             walkback_error_fn error_fn, void *data)
{
    // Each free passes the same size the allocation used. Resetting count and entries afterwards
    // makes a second drop free nothing.
    for (size_t i = 0; i < table->count; i++)
        walkback_put_memory(state, table->entries[i].attributes,
                            table->entries[i].attribute_count * sizeof(attribute_spec), error_fn,
                            data);
    walkback_put_memory(state, table->entries, table->count * sizeof(abbreviation_entry), error_fn,
                        data);
    table->count = 0;
    table->entries = nullptr;
}

}  // namespace orv
