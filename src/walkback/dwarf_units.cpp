// The units of .debug_info: their headers, abbreviations and address spans,
// gathered into one debug_module per executable.
#include "walkback/dwarf.h"

namespace orv {

// Sorts spans by low address, then the wider span first for an equal start, then by line table
// offset. So [0x10, 0x80) comes before [0x10, 0x40). When both hold PC side by side, find_span's
// forward step prefers the narrower one.
static int unit_span_order(const void *a, const void *b)
{
    const unit_span *x = static_cast<const unit_span *>(a);
    const unit_span *y = static_cast<const unit_span *>(b);
    if (x->low != y->low)
        return x->low < y->low ? -1 : 1;
    if (x->high != y->high)
        return x->high > y->high ? -1 : 1;
    if (x->unit->line_offset != y->unit->line_offset)
        return x->unit->line_offset < y->unit->line_offset ? -1 : 1;
    return 0;
}

// Matches a .debug_info offset against a unit's [low_offset, high_offset). The elements are
// pointers to cu_record, as in a module's units array.
int unit_offset_match(const void *key, const void *unit)
{
    uint64_t offset = *static_cast<const uint64_t *>(key);
    const cu_record *record = *static_cast<cu_record *const *>(unit);
    if (offset < record->low_offset)
        return -1;
    return offset >= record->high_offset;
}

// Adapter for visit_range_list that records each range as a span owned by the unit in ADD_DATA.
static int note_unit_span(walkback_state *state, void *add_data, uint64_t low, uint64_t high,
                          walkback_error_fn error_fn, void *data, walkback_growbuf *vector)
{
    return add_owned_span(state, static_cast<cu_record *>(add_data), &unit_span::unit, low, high,
                          error_fn, data, vector);
}

// Walks the DIEs of UNIT for the unit's own attributes and the ranges of
// the unit or of its subprograms. Nesting is followed with a depth count,
// so deep trees cost no stack.
static int gather_unit_spans(walkback_state *state, uintptr_t base_address, debug_cursor *cursor,
                             const debug_section_set *sections, int big_endian,
                             const debug_module *alternate, walkback_error_fn error_fn, void *data,
                             cu_record *unit, walkback_growbuf *spans)
{
    uint64_t depth = 0;
    while (cursor->left > 0) {
        uint64_t code = cursor_uleb(cursor);
        if (cursor->failed)
            return 0;
        // A zero code closes the current child list; at depth 0 it ends the walk.
        if (code == 0) {
            if (depth == 0)
                return 1;
            depth--;
            continue;
        }
        const abbreviation_entry *abbreviation =
            find_abbreviation(&unit->abbreviations, code, error_fn, data);
        if (abbreviation == nullptr)
            return 0;
        // Tag 0x11 is a compile unit and 0x2e a subprogram; only these two give spans.
        int is_unit = abbreviation->tag == 0x11;
        pc_range range = {};
        decoded_attribute name = {}, comp_dir = {};
        for (size_t i = 0; i < abbreviation->attribute_count; i++) {
            const attribute_spec *spec = &abbreviation->attributes[i];
            decoded_attribute value;
            // Every attribute is decoded even when unused, since decoding moves the cursor to the
            // next one.
            if (!decode_attribute(spec->form, spec->implicit_const, cursor, unit->is_dwarf64,
                                  unit->version, unit->address_size, sections, alternate, &value))
                return 0;
            apply_pc_range_attribute(spec, &value, &range);
            // Only the unit's own DIE sets unit fields; other DIEs give at most a range.
            if (!is_unit)
                continue;
            int is_offset = value.kind == VALUE_SECTION_OFFSET;
            switch (spec->name) {
            case 0x10:  // stmt_list
                if (is_offset || value.kind == VALUE_UNSIGNED)
                    unit->line_offset = value.value;
                break;
            case 0x03:
                name = value;
                break;
            case 0x1b:
                comp_dir = value;
                break;
            case 0x72:
                if (is_offset)
                    unit->str_offsets_base = value.value;
                break;
            case 0x73:
                if (is_offset)
                    unit->addr_base = value.value;
                break;
            case 0x74:
                if (is_offset)
                    unit->rnglists_base = value.value;
                break;
            default:
                break;
            }
        }
        // Strings are fetched only after every attribute is read. String-offset forms need
        // str_offsets_base, which may follow the name in the attribute order.
        if (is_unit &&
            (!fetch_attribute_string(sections, unit->is_dwarf64, big_endian, unit->str_offsets_base,
                                     &name, error_fn, data, &unit->name) ||
             !fetch_attribute_string(sections, unit->is_dwarf64, big_endian, unit->str_offsets_base,
                                     &comp_dir, error_fn, data, &unit->comp_dir)))
            return 0;
        if (is_unit || abbreviation->tag == 0x2e) {
            // The low_pc becomes the starting base for a range list. When it is indexed, it is
            // resolved through addr_base, which is also known only after the loop.
            uint64_t base_pc = range.have_low ? range.low : 0;
            if (range.have_low && range.low_is_index &&
                !fetch_indexed_address(sections, unit->addr_base, unit->address_size, big_endian,
                                       range.low, error_fn, data, &base_pc))
                return 0;
            if (!visit_range_list(state, sections, base_address, big_endian, unit, base_pc, &range,
                                  note_unit_span, unit, error_fn, data, spans))
                return 0;
            // Once the unit DIE has its own ranges, the walk ends, so subprograms are scanned only
            // in units without them. The early return leaves only this local cursor mid-unit, as
            // read_unit already moved the .debug_info cursor past the unit.
            if (is_unit && (range.have_ranges || (range.have_low && range.have_high)))
                return 1;
        }
        // Children raise the depth whatever the tag, so subprograms nested at any depth are
        // reached.
        if (abbreviation->has_children)
            depth++;
    }
    return 1;
}

// Frees each unit's abbreviation table and record, then the pointer array, leaving UNITS empty.
static void drop_units(walkback_state *state, walkback_growbuf *units, walkback_error_fn error_fn,
                       void *data)
{
    cu_record **records = static_cast<cu_record **>(units->base);
    size_t count = units->used / sizeof(cu_record *);
    for (size_t i = 0; i < count; i++) {
        drop_abbreviation_table(state, &records[i]->abbreviations, error_fn, data);
        walkback_put_memory(state, records[i], sizeof(cu_record), error_fn, data);
    }
    walkback_put_memory(state, units->base, units->used + units->spare, error_fn, data);
    *units = {};
}

// Reads the unit header at the cursor and the unit behind it; a type unit
// is passed over whole.
static int read_unit(walkback_state *state, uintptr_t base_address, debug_cursor *info,
                     const debug_section_set *sections, int big_endian, debug_module *alternate,
                     walkback_error_fn error_fn, void *data, walkback_growbuf *units,
                     walkback_growbuf *spans)
{
    // Offset of the unit's length field, which low_offset marks as the unit's start.
    uint64_t unit_start = static_cast<uint64_t>(info->position - info->start);
    int is_dwarf64 = 0;
    uint64_t length = cursor_u32(info);
    // A 32-bit length of 0xffffffff selects the 64-bit format, whose length follows in 8 bytes.
    if (length == 0xffffffff) {
        is_dwarf64 = 1;
        length = cursor_u64(info);
    }
    if (info->failed)
        return 0;
    uint64_t contents = static_cast<uint64_t>(info->position - info->start);
    // The unit gets its own cursor over exactly LENGTH bytes, and INFO skips past them now. So the
    // next unit starts at the right place however far this one is read.
    debug_cursor cursor =
        cursor_over(".debug_info", info->start, contents, length, big_endian, error_fn, data);
    if (!cursor_skip(info, length))
        return 0;

    int version = cursor_u16(&cursor);
    if (cursor.failed)
        return 0;
    if (version < 2 || version > 5) {
        cursor_error(&cursor, "unrecognized DWARF version");
        return 0;
    }
    int unit_type = 0;
    int address_size;
    uint64_t abbrev_offset;
    // Version 5 puts unit_type and address_size before the abbreviation offset. Earlier versions
    // put the offset first and have no unit type.
    if (version == 5) {
        unit_type = cursor_u8(&cursor);
        // Type units (2 and 6) are skipped; the call succeeds unless the header read failed.
        if (unit_type == 2 || unit_type == 6)
            return !cursor.failed;
        address_size = cursor_u8(&cursor);
        abbrev_offset = cursor_offset(&cursor, is_dwarf64);
    } else {
        abbrev_offset = cursor_offset(&cursor, is_dwarf64);
        address_size = cursor_u8(&cursor);
    }
    // Skeleton and split compile units (4 and 5) carry an 8-byte unit id, which is skipped here.
    if (unit_type == 4 || unit_type == 5)
        cursor_skip(&cursor, 8);
    if (cursor.failed)
        return 0;

    cu_record *unit =
        static_cast<cu_record *>(walkback_get_memory(state, sizeof(cu_record), error_fn, data));
    if (unit == nullptr)
        return 0;
    *unit = {};
    // The record joins UNITS before its abbreviations are read, so a later failure frees it
    // through drop_units. Only a failed reserve frees it here.
    cu_record **slot = static_cast<cu_record **>(
        growbuf_reserve(state, sizeof(cu_record *), error_fn, data, units));
    if (slot == nullptr) {
        walkback_put_memory(state, unit, sizeof(cu_record), error_fn, data);
        return 0;
    }
    *slot = unit;
    if (!read_abbreviation_table(state, abbrev_offset, sections, big_endian, error_fn, data,
                                 &unit->abbreviations))
        return 0;
    unit->unit_data = cursor.position;
    unit->unit_data_length = cursor.left;
    // Offset of the first DIE from the unit's start. A 32-bit version 4 header takes 4 + 2 + 4 + 1
    // = 11 bytes.
    unit->unit_data_offset = static_cast<uint64_t>(cursor.position - info->start) - unit_start;
    unit->low_offset = unit_start;
    // high_offset is the end of the unit, one past its last byte in .debug_info.
    unit->high_offset = contents + length;
    unit->version = version;
    unit->is_dwarf64 = is_dwarf64;
    unit->address_size = address_size;
    return gather_unit_spans(state, base_address, &cursor, sections, big_endian, alternate,
                             error_fn, data, unit, spans);
}

// Reads every unit of .debug_info in order, and any failure drops all units and spans read so far.
// On success the spans are sorted, the module is appended to the state's list and *PC_TO_LINE is
// set to dwarf_pc_to_line. *MODULE_RESULT is set only when given.
int load_dwarf_module(walkback_state *state, uintptr_t base_address,
                      const debug_section_set *sections, int big_endian, debug_module *alternate,
                      walkback_error_fn error_fn, void *data, walkback_pc_to_line_fn *pc_to_line,
                      debug_module **module_result)
{
    walkback_growbuf units = {}, spans = {};
    debug_cursor info = cursor_over(".debug_info", sections->data[DEBUG_INFO], 0,
                                    sections->size[DEBUG_INFO], big_endian, error_fn, data);
    while (info.left > 0) {
        if (!read_unit(state, base_address, &info, sections, big_endian, alternate, error_fn, data,
                       &units, &spans))
            goto fail;
    }
    if (!growbuf_trim(state, &units, error_fn, data) ||
        !growbuf_trim(state, &spans, error_fn, data))
        goto fail;
    // Lookups search these spans by bsearch, so they must be sorted before the module is
    // published.
    walkback_sort(spans.base, spans.used / sizeof(unit_span), sizeof(unit_span), unit_span_order);
    {
        debug_module *module = static_cast<debug_module *>(
            walkback_get_memory(state, sizeof(debug_module), error_fn, data));
        if (module == nullptr)
            goto fail;
        *module = {};
        module->alternate = alternate;
        module->base_address = base_address;
        module->spans = static_cast<unit_span *>(spans.base);
        module->span_count = spans.used / sizeof(unit_span);
        module->units = static_cast<cu_record **>(units.base);
        module->unit_count = units.used / sizeof(cu_record *);
        module->sections = *sections;
        module->big_endian = big_endian;
        // Every field is set before the append, since lookups may find the module from then on.
        walkback_list_append(&state->pc_to_line_data, module, state->threaded);
        *pc_to_line = dwarf_pc_to_line;
        if (module_result != nullptr)
            *module_result = module;
        return 1;
    }
fail:
    // ALTERNATE is not freed here; only the units, their abbreviations and the spans are.
    drop_units(state, &units, error_fn, data);
    walkback_put_memory(state, spans.base, spans.used + spans.spare, error_fn, data);
    return 0;
}

}  // namespace orv
