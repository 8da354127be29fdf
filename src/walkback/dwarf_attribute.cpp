// Attribute values by form, indexed strings and indexed addresses.
#include "walkback/dwarf.h"

namespace orv {

// Indexed by debug_section_kind, so the order here must match the enum.
const char *const debug_section_names[DEBUG_SECTION_COUNT] = {
    ".debug_info", ".debug_line",        ".debug_abbrev",   ".debug_ranges",   ".debug_str",
    ".debug_addr", ".debug_str_offsets", ".debug_line_str", ".debug_rnglists",
};

// A text at OFFSET of a string section, or null after reporting MESSAGE.
static const char *section_text(debug_cursor *cursor, const debug_section_set *sections,
                                debug_section_kind kind, uint64_t offset, const char *message)
{
    // Only the start offset is checked. The text then runs to its NUL, which dwarf.h requires to
    // follow each section.
    if (offset >= sections->size[kind]) {
        cursor_error(cursor, message);
        return nullptr;
    }
    return reinterpret_cast<const char *>(sections->data[kind] + offset);
}

// Always returns 1, so each case can return the result directly.
static int set_value(decoded_attribute *result, attribute_value_kind kind, uint64_t value)
{
    result->kind = kind;
    result->value = value;
    return 1;
}

// Skips a block of LENGTH bytes.
static int skip_block(debug_cursor *cursor, uint64_t length, attribute_value_kind kind,
                      decoded_attribute *result)
{
    // Block and expression contents are not kept: the cursor moves past them and the value is 0.
    if (!cursor_skip(cursor, length))
        return 0;
    return set_value(result, kind, 0);
}

static int decode_form(uint64_t form, int64_t implicit_const, debug_cursor *cursor, int is_dwarf64,
                       int version, int address_size, const debug_section_set *sections,
                       const debug_module *alternate, decoded_attribute *result)
{
    // text is cleared first, so results that are not strings never carry an earlier pointer.
    result->text = nullptr;
    switch (form) {
    case 0x01:  // addr
        return set_value(result, VALUE_ADDRESS, cursor_address(cursor, address_size));
    // The addrx forms hold an index into .debug_addr that fetch_indexed_address resolves later.
    // Forms 0x29 to 0x2c are the 1, 2, 3 and 4-byte fixed variants.
    case 0x1b:  // addrx
        return set_value(result, VALUE_ADDRESS_INDEX, cursor_uleb(cursor));
    case 0x29:
        return set_value(result, VALUE_ADDRESS_INDEX, cursor_u8(cursor));
    case 0x2a:
        return set_value(result, VALUE_ADDRESS_INDEX, cursor_u16(cursor));
    case 0x2b:
        return set_value(result, VALUE_ADDRESS_INDEX, cursor_u24(cursor));
    case 0x2c:
        return set_value(result, VALUE_ADDRESS_INDEX, cursor_u32(cursor));
    case 0x03:  // block2
        return skip_block(cursor, cursor_u16(cursor), VALUE_BLOCK, result);
    case 0x04:  // block4
        return skip_block(cursor, cursor_u32(cursor), VALUE_BLOCK, result);
    case 0x09:  // block
        return skip_block(cursor, cursor_uleb(cursor), VALUE_BLOCK, result);
    case 0x0a:  // block1
        return skip_block(cursor, cursor_u8(cursor), VALUE_BLOCK, result);
    case 0x18:  // exprloc
        return skip_block(cursor, cursor_uleb(cursor), VALUE_EXPRESSION, result);
    case 0x1e:  // data16
        return skip_block(cursor, 16, VALUE_BLOCK, result);
    // 0x05, 0x06 and 0x07 are data2, data4 and data8; each reads a fixed width in the cursor's
    // byte order.
    case 0x05:
        return set_value(result, VALUE_UNSIGNED, cursor_u16(cursor));
    case 0x06:
        return set_value(result, VALUE_UNSIGNED, cursor_u32(cursor));
    case 0x07:
        return set_value(result, VALUE_UNSIGNED, cursor_u64(cursor));
    case 0x0b:  // data1
    // flag shares data1's single byte, while flag_present below reads no bytes and always yields
    // 1.
    case 0x0c:  // flag
        return set_value(result, VALUE_UNSIGNED, cursor_u8(cursor));
    case 0x0f:  // udata
        return set_value(result, VALUE_UNSIGNED, cursor_uleb(cursor));
    case 0x19:  // flag_present
        return set_value(result, VALUE_UNSIGNED, 1);
    case 0x0d:  // sdata
        // The signed value is stored as its bit pattern; VALUE_SIGNED tells readers to cast it
        // back to int64_t.
        return set_value(result, VALUE_SIGNED, static_cast<uint64_t>(cursor_sleb(cursor)));
    case 0x21:  // implicit_const
        return set_value(result, VALUE_UNSIGNED, static_cast<uint64_t>(implicit_const));
    case 0x08:  // string
        result->text = cursor_string(cursor);
        if (result->text == nullptr)
            return 0;
        return set_value(result, VALUE_STRING, 0);
    // strp points into .debug_str and line_strp into .debug_line_str; is_dwarf64 decides whether
    // the offset is 4 or 8 bytes.
    case 0x0e:    // strp
    case 0x1f: {  // line_strp
        uint64_t offset = cursor_offset(cursor, is_dwarf64);
        result->text = form == 0x0e ? section_text(cursor, sections, DEBUG_STR, offset,
                                                   "DW_FORM_strp out of range")
                                    : section_text(cursor, sections, DEBUG_LINE_STR, offset,
                                                   "DW_FORM_line_strp out of range");
        if (result->text == nullptr)
            return 0;
        return set_value(result, VALUE_STRING, 0);
    }
    // The strx forms hold an index into the unit's .debug_str_offsets slice, which
    // fetch_attribute_string resolves. 0x25 to 0x28 are the 1 to 4-byte variants.
    case 0x1a:  // strx
        return set_value(result, VALUE_STRING_INDEX, cursor_uleb(cursor));
    case 0x25:
        return set_value(result, VALUE_STRING_INDEX, cursor_u8(cursor));
    case 0x26:
        return set_value(result, VALUE_STRING_INDEX, cursor_u16(cursor));
    case 0x27:
        return set_value(result, VALUE_STRING_INDEX, cursor_u24(cursor));
    case 0x28:
        return set_value(result, VALUE_STRING_INDEX, cursor_u32(cursor));
    case 0x10:  // ref_addr
        // In version 2 a ref_addr has the width of an address; later versions use the offset
        // width.
        return set_value(result, VALUE_INFO_REFERENCE,
                         version == 2 ? cursor_address(cursor, address_size)
                                      : cursor_offset(cursor, is_dwarf64));
    // 0x11 to 0x15 are ref1, ref2, ref4, ref8 and ref_udata, each an offset from the start of the
    // unit.
    case 0x11:
        return set_value(result, VALUE_UNIT_REFERENCE, cursor_u8(cursor));
    case 0x12:
        return set_value(result, VALUE_UNIT_REFERENCE, cursor_u16(cursor));
    case 0x13:
        return set_value(result, VALUE_UNIT_REFERENCE, cursor_u32(cursor));
    case 0x14:
        return set_value(result, VALUE_UNIT_REFERENCE, cursor_u64(cursor));
    case 0x15:
        return set_value(result, VALUE_UNIT_REFERENCE, cursor_uleb(cursor));
    case 0x20:  // ref_sig8
        return set_value(result, VALUE_TYPE_SIGNATURE, cursor_u64(cursor));
    case 0x17:  // sec_offset
        return set_value(result, VALUE_SECTION_OFFSET, cursor_offset(cursor, is_dwarf64));
    case 0x1c:  // ref_sup4
        return set_value(result, VALUE_SECTION_OFFSET, cursor_u32(cursor));
    case 0x24:  // ref_sup8
        return set_value(result, VALUE_SECTION_OFFSET, cursor_u64(cursor));
    // These values are read only to move the cursor past them; the raw number is kept as a section
    // offset.
    case 0x22:    // loclistx
    case 0x1f01:  // vendor addr_index
    case 0x1f02:  // vendor str_index
        return set_value(result, VALUE_SECTION_OFFSET, cursor_uleb(cursor));
    case 0x23:  // rnglistx
        return set_value(result, VALUE_RANGE_INDEX, cursor_uleb(cursor));
    // Without an alternate module the offset is still consumed, but the kind becomes VALUE_NONE so
    // that callers ignore it.
    case 0x1f20: {  // vendor ref_alt
        uint64_t offset = cursor_offset(cursor, is_dwarf64);
        return set_value(result, alternate == nullptr ? VALUE_NONE : VALUE_ALTERNATE_REFERENCE,
                         offset);
    }
    case 0x1d:      // strp_sup
    case 0x1f21: {  // vendor strp_alt
        uint64_t offset = cursor_offset(cursor, is_dwarf64);
        // With no alternate module, decoding still succeeds but text stays null and the kind is
        // VALUE_NONE.
        if (alternate == nullptr)
            return set_value(result, VALUE_NONE, offset);
        result->text = section_text(cursor, &alternate->sections, DEBUG_STR, offset,
                                    "DW_FORM_strp_sup out of range");
        if (result->text == nullptr)
            return 0;
        return set_value(result, VALUE_STRING, 0);
    }
    case 0x16: {  // indirect, possibly to another indirect
        // Chains of indirect forms are followed until a concrete form appears. implicit_const is
        // refused because its value lives in the abbreviation, which an indirect form cannot
        // supply; the recursive call therefore passes 0.
        uint64_t actual = cursor_uleb(cursor);
        while (actual == 0x16 && !cursor->failed)
            actual = cursor_uleb(cursor);
        if (actual == 0x21) {
            cursor_error(cursor, "DW_FORM_indirect to DW_FORM_implicit_const");
            return 0;
        }
        // A failed LEB read ends the loop above; it is caught here, before the form is dispatched.
        if (cursor->failed)
            return 0;
        return decode_form(actual, 0, cursor, is_dwarf64, version, address_size, sections,
                           alternate, result);
    }
    default:
        // An unknown form has an unknown size, so nothing after it in the entry can be located.
        cursor_error(cursor, "unrecognized DWARF form");
        return 0;
    }
}

// A read that ran past the data fails the decoding too.
int decode_attribute(uint64_t form, int64_t implicit_const, debug_cursor *cursor, int is_dwarf64,
                     int version, int address_size, const debug_section_set *sections,
                     const debug_module *alternate, decoded_attribute *result)
{
    // set_value returns 1 even when its number came from a read that ran out of data, so the
    // cursor's failed flag decides the result.
    return decode_form(form, implicit_const, cursor, is_dwarf64, version, address_size, sections,
                       alternate, result) &&
           !cursor->failed;
}

int fetch_attribute_string(const debug_section_set *sections, int is_dwarf64, int big_endian,
                           uint64_t str_offsets_base, const decoded_attribute *attribute,
                           walkback_error_fn error_fn, void *data, const char **result)
{
    *result = nullptr;
    if (attribute->kind == VALUE_STRING) {
        *result = attribute->text;
        return 1;
    }
    // Kinds that are neither strings nor indexes succeed with a null result, so callers treat the
    // name as absent rather than as an error.
    if (attribute->kind != VALUE_STRING_INDEX)
        return 1;
    uint64_t entry_size = is_dwarf64 ? 8 : 4;
    uint64_t size = sections->size[DEBUG_STR_OFFSETS];
    // The checks avoid overflow: the base must lie inside the section, one entry must fit after
    // it, and the index must not pass the last whole entry. For example, with size 24, base 8 and
    // 4-byte entries, (24-8-4)/4 = 3, so indexes 0 to 3 read at positions 8, 12, 16 and 20.
    if (str_offsets_base > size || entry_size > size - str_offsets_base ||
        attribute->value > (size - str_offsets_base - entry_size) / entry_size) {
        error_fn(data, "DW_FORM_strx value out of range", 0);
        return 0;
    }
    uint64_t position = str_offsets_base + attribute->value * entry_size;
    uint64_t offset = read_fixed(sections->data[DEBUG_STR_OFFSETS] + position,
                                 static_cast<int>(entry_size), big_endian);
    // The offset read from the table is checked separately against .debug_str.
    if (offset >= sections->size[DEBUG_STR]) {
        error_fn(data, "DW_FORM_strx offset out of range", 0);
        return 0;
    }
    *result = reinterpret_cast<const char *>(sections->data[DEBUG_STR] + offset);
    return 1;
}

int fetch_indexed_address(const debug_section_set *sections, uint64_t address_base,
                          int address_size, int big_endian, uint64_t index,
                          walkback_error_fn error_fn, void *data, uint64_t *result)
{
    uint64_t size = sections->size[DEBUG_ADDR];
    uint64_t width = static_cast<uint64_t>(address_size);
    // This uses the same overflow-free check as strx, and a width of 0 is refused before it could
    // divide. For example, with size 32, base 16 and 8-byte addresses, (32-16-8)/8 = 1, so indexes
    // 0 and 1 fit.
    if (width == 0 || address_base > size || width > size - address_base ||
        index > (size - address_base - width) / width) {
        error_fn(data, "DW_FORM_addrx value out of range", 0);
        return 0;
    }
    // The cursor spans exactly one address, so cursor_address reads it in the section's byte order
    // and reports any short read through failed.
    debug_cursor cursor =
        cursor_over(".debug_addr", sections->data[DEBUG_ADDR], address_base + index * width, width,
                    big_endian, error_fn, data);
    *result = cursor_address(&cursor, address_size);
    return !cursor.failed;
}

}  // namespace orv
