// The address ranges of a DIE: a low/high pair, a .debug_ranges list
// (versions 2 to 4) or a .debug_rnglists list (version 5).
#include "walkback/dwarf.h"

namespace orv {

// Fills RANGE from one attribute. low_pc, high_pc and ranges set their value and have_ flag only
// for the value kinds listed; other kinds and other attributes leave RANGE unchanged.
void apply_pc_range_attribute(const attribute_spec *attribute, const decoded_attribute *value,
                              pc_range *range)
{
    switch (attribute->name) {
    case 0x11:  // low_pc
        if (value->kind == VALUE_ADDRESS || value->kind == VALUE_ADDRESS_INDEX) {
            range->low = value->value;
            range->have_low = 1;
            range->low_is_index = value->kind == VALUE_ADDRESS_INDEX;
        }
        break;
    case 0x12:  // high_pc
        if (value->kind == VALUE_ADDRESS || value->kind == VALUE_UNSIGNED ||
            value->kind == VALUE_ADDRESS_INDEX) {
            range->high = value->value;
            range->have_high = 1;
            // An unsigned high_pc is a length from low_pc and is added once low is known. Low
            // 0x1000 with high 0x20 gives the end 0x1020.
            range->high_is_relative = value->kind == VALUE_UNSIGNED;
            range->high_is_index = value->kind == VALUE_ADDRESS_INDEX;
        }
        break;
    case 0x55:  // ranges
        if (value->kind == VALUE_UNSIGNED || value->kind == VALUE_SECTION_OFFSET ||
            value->kind == VALUE_RANGE_INDEX) {
            range->ranges = value->value;
            range->have_ranges = 1;
            // An index names a slot of the offset table at the unit's rnglists_base, resolved in
            // visit_rnglists.
            range->ranges_is_index = value->kind == VALUE_RANGE_INDEX;
        }
        break;
    default:
        break;
    }
}

namespace {

// Arguments shared by the list walkers, so each helper takes one pointer.
struct range_walk {
    walkback_state *state;
    const debug_section_set *sections;
    uintptr_t base_address;
    int big_endian;
    const cu_record *unit;
    range_add_fn add;
    void *add_data;
    walkback_error_fn error_fn;
    void *data;
    walkback_growbuf *vector;
};

}  // namespace

// Every range is moved by base_address before it is handed to ADD. So base_address 0x400000 turns
// [0x10, 0x20) into [0x400010, 0x400020).
static int add_range(const range_walk *walk, uint64_t low, uint64_t high)
{
    return walk->add(walk->state, walk->add_data, low + walk->base_address,
                     high + walk->base_address, walk->error_fn, walk->data, walk->vector);
}

// Resolves INDEX through the unit's addr_base with the unit's address size.
static int indexed_address(const range_walk *walk, uint64_t index, uint64_t *result)
{
    return fetch_indexed_address(walk->sections, walk->unit->addr_base, walk->unit->address_size,
                                 walk->big_endian, index, walk->error_fn, walk->data, result);
}

static int visit_debug_ranges(const range_walk *walk, uint64_t offset, uint64_t base)
{
    uint64_t size = walk->sections->size[DEBUG_RANGES];
    // An offset at or past the section's end is refused before any cursor is built.
    if (offset >= size) {
        walk->error_fn(walk->data, "ranges offset out of range", 0);
        return 0;
    }
    int address_size = walk->unit->address_size;
    // All ones in the unit's address size marks a base selection entry; 4 bytes give 0xffffffff.
    // An 8-byte size takes ~0 directly, since shifting a 64-bit value by 64 is undefined.
    uint64_t all_bits = address_size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * address_size)) - 1;
    debug_cursor cursor = cursor_over(".debug_ranges", walk->sections->data[DEBUG_RANGES], offset,
                                      size - offset, walk->big_endian, walk->error_fn, walk->data);
    for (;;) {
        uint64_t low = cursor_address(&cursor, address_size);
        uint64_t high = cursor_address(&cursor, address_size);
        if (cursor.failed)
            return 0;
        if (low == 0 && high == 0)
            return 1;
        // A base selection entry sets the base for later pairs and adds nothing. Any other pair is
        // relative to the base, so base 0x1000 with (0x10, 0x20) adds [0x1010, 0x1020).
        if (low == all_bits)
            base = high;
        else if (!add_range(walk, base + low, base + high))
            return 0;
    }
}

static int visit_rnglists(const range_walk *walk, const pc_range *range, uint64_t base)
{
    const cu_record *unit = walk->unit;
    uint64_t size = walk->sections->size[DEBUG_RNGLISTS];
    const unsigned char *section = walk->sections->data[DEBUG_RNGLISTS];
    uint64_t position = range->ranges;
    // In index form, ranges counts entries of the offset table that begins at rnglists_base. Each
    // entry is 4 bytes, or 8 in the 64-bit format.
    if (range->ranges_is_index) {
        uint64_t entry_size = unit->is_dwarf64 ? 8 : 4;
        // Dividing instead of multiplying keeps the check free of overflow. With size 100, base 12
        // and 4-byte entries, the largest index is (100 - 1 - 12) / 4 = 21, read at position 96.
        if (unit->rnglists_base >= size ||
            range->ranges > (size - 1 - unit->rnglists_base) / entry_size) {
            walk->error_fn(walk->data, "rnglists offset out of range", 0);
            return 0;
        }
        position = unit->rnglists_base + range->ranges * entry_size;
        debug_cursor index_cursor =
            cursor_over(".debug_rnglists", section, position, size - position, walk->big_endian,
                        walk->error_fn, walk->data);
        uint64_t offset = cursor_offset(&index_cursor, unit->is_dwarf64);
        if (index_cursor.failed)
            return 0;
        // The table holds offsets from rnglists_base, and the list must start before the section's
        // end.
        if (offset >= size - unit->rnglists_base) {
            walk->error_fn(walk->data, "rnglists index offset out of range", 0);
            return 0;
        }
        position = unit->rnglists_base + offset;
    } else if (position >= size) {
        walk->error_fn(walk->data, "rnglists offset out of range", 0);
        return 0;
    }

    debug_cursor cursor = cursor_over(".debug_rnglists", section, position, size - position,
                                      walk->big_endian, walk->error_fn, walk->data);
    for (;;) {
        uint8_t kind = cursor_u8(&cursor);
        if (cursor.failed)
            return 0;
        uint64_t low = 0, high = 0;
        // Kinds 1 and 5 only set the base and emit no range. Only offset_pair is relative to the
        // base; the other kinds give addresses that only base_address moves.
        switch (kind) {
        case 0:  // end_of_list
            return 1;
        case 1:  // base_addressx
            if (!indexed_address(walk, cursor_uleb(&cursor), &base))
                return 0;
            continue;
        case 2:  // startx_endx
            if (!indexed_address(walk, cursor_uleb(&cursor), &low) ||
                !indexed_address(walk, cursor_uleb(&cursor), &high))
                return 0;
            break;
        case 3:  // startx_length
            if (!indexed_address(walk, cursor_uleb(&cursor), &low))
                return 0;
            high = low + cursor_uleb(&cursor);
            break;
        case 4:  // offset_pair
            low = base + cursor_uleb(&cursor);
            high = base + cursor_uleb(&cursor);
            break;
        case 5:  // base_address
            base = cursor_address(&cursor, unit->address_size);
            continue;
        case 6:  // start_end
            low = cursor_address(&cursor, unit->address_size);
            high = cursor_address(&cursor, unit->address_size);
            break;
        case 7:  // start_length
            low = cursor_address(&cursor, unit->address_size);
            high = low + cursor_uleb(&cursor);
            break;
        default:
            cursor_error(&cursor, "unrecognized DW_RLE value");
            return 0;
        }
        // A read past the list's end is caught here, before ADD sees the entry.
        if (cursor.failed || !add_range(walk, low, high))
            return 0;
    }
}

// A low/high pair wins over a ranges list, and a DIE with neither adds nothing and succeeds.
// BASE_PC is the starting base for list entries.
int visit_range_list(walkback_state *state, const debug_section_set *sections,
                     uintptr_t base_address, int big_endian, const cu_record *unit,
                     uint64_t base_pc, const pc_range *range, range_add_fn add, void *add_data,
                     walkback_error_fn error_fn, void *data, walkback_growbuf *vector)
{
    range_walk walk = {state, sections, base_address, big_endian, unit,
                       add,   add_data, error_fn,     data,       vector};
    if (range->have_low && range->have_high) {
        uint64_t low = range->low, high = range->high;
        // Indexed ends are resolved first, so a relative high is added to the real low address.
        if (range->low_is_index && !indexed_address(&walk, range->low, &low))
            return 0;
        if (range->high_is_index && !indexed_address(&walk, range->high, &high))
            return 0;
        if (range->high_is_relative)
            high += low;
        return add_range(&walk, low, high);
    }
    if (!range->have_ranges)
        return 1;
    if (unit->version < 5)
        return visit_debug_ranges(&walk, range->ranges, base_pc);
    return visit_rnglists(&walk, range, base_pc);
}

}  // namespace orv
