// The DWARF reader (versions 2 to 5) behind the executable-image reader: a
// bounds-checked cursor over a debug section, attribute values by form,
// abbreviation tables, unit headers and address ranges, line programs,
// function trees with their inlined calls, and the address lookup. The
// sections are borrowed from the image reader and must stay alive, each
// followed somewhere by a NUL byte so that no text read runs past its block.
// Every failure is reported once through the error callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "walkback/walkback.h"

namespace orv {

enum debug_section_kind {
    DEBUG_INFO,
    DEBUG_LINE,
    DEBUG_ABBREV,
    DEBUG_RANGES,
    DEBUG_STR,
    DEBUG_ADDR,
    DEBUG_STR_OFFSETS,
    DEBUG_LINE_STR,
    DEBUG_RNGLISTS,
    DEBUG_SECTION_COUNT
};

extern const char *const debug_section_names[DEBUG_SECTION_COUNT];

struct debug_section_set {
    const unsigned char *data[DEBUG_SECTION_COUNT];  // null when missing
    uint64_t size[DEBUG_SECTION_COUNT];
};

struct debug_cursor {
    const char *section_name;
    const unsigned char *start;
    const unsigned char *position;
    uint64_t left;
    int big_endian;
    walkback_error_fn error_fn;
    void *data;
    int underflow_reported;
    int failed;  // an error was reported through this cursor
};

enum attribute_value_kind {
    VALUE_NONE,
    VALUE_ADDRESS,
    VALUE_ADDRESS_INDEX,
    VALUE_UNSIGNED,
    VALUE_SIGNED,
    VALUE_STRING,
    VALUE_STRING_INDEX,
    VALUE_UNIT_REFERENCE,
    VALUE_INFO_REFERENCE,
    VALUE_ALTERNATE_REFERENCE,
    VALUE_SECTION_OFFSET,
    VALUE_TYPE_SIGNATURE,
    VALUE_RANGE_INDEX,
    VALUE_BLOCK,
    VALUE_EXPRESSION
};

struct decoded_attribute {
    attribute_value_kind kind;
    uint64_t value;
    const char *text;  // VALUE_STRING only
};

struct attribute_spec {
    uint64_t name;
    uint64_t form;
    int64_t implicit_const;
};

struct abbreviation_entry {
    uint64_t code;
    uint64_t tag;
    int has_children;
    size_t attribute_count;
    attribute_spec *attributes;
};

struct abbreviation_table {
    size_t count;
    abbreviation_entry *entries;  // sorted by code
};

struct pc_range {
    uint64_t low;
    int have_low;
    int low_is_index;
    uint64_t high;
    int have_high;
    int high_is_relative;
    int high_is_index;
    uint64_t ranges;
    int have_ranges;
    int ranges_is_index;
};

struct line_entry {
    uintptr_t address;
    const char *file_name;
    int line;
    int index;
};

struct function_info;

struct function_span {
    uint64_t low;
    uint64_t high;  // exclusive
    function_info *function;
};

struct function_info {
    const char *name;
    const char *call_file;
    int call_line;
    function_span *nested;
    size_t nested_count;
};

// The line table pointer of a unit whose line information is unusable.
inline line_entry *const LINE_TABLE_FAILED = reinterpret_cast<line_entry *>(~uintptr_t{0});

struct cu_record {
    const unsigned char *unit_data;  // first byte after the header
    uint64_t unit_data_length;
    uint64_t unit_data_offset;  // header bytes before unit_data
    uint64_t low_offset;        // the unit in .debug_info, header included
    uint64_t high_offset;
    int version;
    int is_dwarf64;
    int address_size;
    uint64_t line_offset;
    uint64_t str_offsets_base;
    uint64_t addr_base;
    uint64_t rnglists_base;
    const char *name;
    const char *comp_dir;
    const char *absolute_name;
    abbreviation_table abbreviations;
    line_entry *lines;  // null until read, LINE_TABLE_FAILED after a failed read
    size_t line_count;
    function_span *functions;
    size_t function_count;
};

struct unit_span {
    uint64_t low;
    uint64_t high;  // exclusive
    cu_record *unit;
};

struct debug_module {
    debug_module *next;
    debug_module *alternate;
    uintptr_t base_address;
    unit_span *spans;
    size_t span_count;
    cu_record **units;  // in .debug_info order
    size_t unit_count;
    debug_section_set sections;
    int big_endian;
    walkback_growbuf function_buffer;
};

struct line_program_header {
    int version;
    int address_size;
    unsigned min_insn_length;
    unsigned max_ops_per_insn;
    int line_base;
    unsigned line_range;
    unsigned opcode_base;
    const unsigned char *opcode_lengths;  // opcode_base - 1 counts
    size_t directory_count;
    const char **directories;
    size_t file_count;
    const char **files;
};

// Cursor.
debug_cursor cursor_over(const char *section_name, const unsigned char *start, uint64_t offset,
                         uint64_t length, int big_endian, walkback_error_fn error_fn, void *data);
void cursor_error(debug_cursor *cursor, const char *message);
int cursor_skip(debug_cursor *cursor, uint64_t n);
uint8_t cursor_u8(debug_cursor *cursor);
int8_t cursor_s8(debug_cursor *cursor);
uint16_t cursor_u16(debug_cursor *cursor);
uint32_t cursor_u24(debug_cursor *cursor);
uint32_t cursor_u32(debug_cursor *cursor);
uint64_t cursor_u64(debug_cursor *cursor);
uint64_t cursor_offset(debug_cursor *cursor, int is_dwarf64);
uint64_t cursor_address(debug_cursor *cursor, int address_size);
uint64_t cursor_uleb(debug_cursor *cursor);
int64_t cursor_sleb(debug_cursor *cursor);
// A NUL-terminated text in place; null (after an underflow) when the data
// ends before the NUL.
const char *cursor_string(debug_cursor *cursor);
// A fixed-size value of SIZE bytes read from P in the given byte order.
uint64_t read_fixed(const unsigned char *p, int size, int big_endian);

// Attributes.
int decode_attribute(uint64_t form, int64_t implicit_const, debug_cursor *cursor, int is_dwarf64,
                     int version, int address_size, const debug_section_set *sections,
                     const debug_module *alternate, decoded_attribute *result);
int fetch_attribute_string(const debug_section_set *sections, int is_dwarf64, int big_endian,
                           uint64_t str_offsets_base, const decoded_attribute *attribute,
                           walkback_error_fn error_fn, void *data, const char **result);
int fetch_indexed_address(const debug_section_set *sections, uint64_t address_base,
                          int address_size, int big_endian, uint64_t index,
                          walkback_error_fn error_fn, void *data, uint64_t *result);

// Abbreviations.
int read_abbreviation_table(walkback_state *state, uint64_t offset,
                            const debug_section_set *sections, int big_endian,
                            walkback_error_fn error_fn, void *data, abbreviation_table *table);
const abbreviation_entry *find_abbreviation(const abbreviation_table *table, uint64_t code,
                                            walkback_error_fn error_fn, void *data);
void drop_abbreviation_table(walkback_state *state, abbreviation_table *table,
                             walkback_error_fn error_fn, void *data);

// Address ranges.
using range_add_fn = int (*)(walkback_state *state, void *add_data, uint64_t low, uint64_t high,
                             walkback_error_fn error_fn, void *data, walkback_growbuf *vector);
void apply_pc_range_attribute(const attribute_spec *attribute, const decoded_attribute *value,
                              pc_range *range);
int visit_range_list(walkback_state *state, const debug_section_set *sections,
                     uintptr_t base_address, int big_endian, const cu_record *unit,
                     uint64_t base_pc, const pc_range *range, range_add_fn add, void *add_data,
                     walkback_error_fn error_fn, void *data, walkback_growbuf *vector);

// Adds [LOW, HIGH) of OWNER at the end of a vector of spans ({low, high,
// owner} records); a span that starts where the last one of the same owner
// ends, or one byte after, extends it instead.
template <typename Span, typename Owner>
int add_owned_span(walkback_state *state, Owner *owner, Owner *Span::*owner_field, uint64_t low,
                   uint64_t high, walkback_error_fn error_fn, void *data, walkback_growbuf *vector)
{
    if (vector->used >= sizeof(Span)) {
        Span *last = reinterpret_cast<Span *>(static_cast<char *>(vector->base) + vector->used -
                                              sizeof(Span));
        if (last->*owner_field == owner && (low == last->high || low == last->high + 1)) {
            if (high > last->high)
                last->high = high;
            return 1;
        }
    }
    Span *span = static_cast<Span *>(growbuf_reserve(state, sizeof(Span), error_fn, data, vector));
    if (span == nullptr)
        return 0;
    span->low = low;
    span->high = high;
    span->*owner_field = owner;
    return 1;
}

// Units.
int load_dwarf_module(walkback_state *state, uintptr_t base_address,
                      const debug_section_set *sections, int big_endian, debug_module *alternate,
                      walkback_error_fn error_fn, void *data, walkback_pc_to_line_fn *pc_to_line,
                      debug_module **module_result);
int unit_offset_match(const void *key, const void *unit);

// Line programs, function trees and lookup.
int read_unit_lines(walkback_state *state, debug_module *module, cu_record *unit,
                    line_program_header *header, walkback_error_fn error_fn, void *data,
                    walkback_growbuf *rows);
// 1 for a name that starts with '/' or '\\' or has ':' as its second
// character.
int dwarf_name_is_absolute(const char *name);
// The file that number N of the line program or of DW_AT_call_file names
// (versions 2 to 4: 0 is the empty name, n >= 1 entry n - 1; version 5:
// entry n), or null when the table has no such entry.
const char *line_header_file(const line_program_header *header, uint64_t n);
void drop_line_header(walkback_state *state, line_program_header *header,
                      walkback_error_fn error_fn, void *data);
int read_function_tree(walkback_state *state, debug_module *module,
                       const line_program_header *header, cu_record *unit,
                       walkback_error_fn error_fn, void *data, walkback_growbuf *spans);
const char *resolve_origin_name(const debug_module *module, const cu_record *unit, uint64_t offset,
                                int depth, walkback_error_fn error_fn, void *data);
int function_span_order(const void *a, const void *b);
int function_span_match(const void *key, const void *span);
int dwarf_pc_to_line(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                     walkback_error_fn error_fn, void *data);

}  // namespace orv
