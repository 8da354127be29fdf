// Bounds-checked reads over a debug section. A read past the end reports
// "DWARF underflow" once per cursor and yields 0; every error marks the
// cursor as failed so that its reader can give up.
#include <cstdio>

#include "walkback/dwarf.h"

namespace orv {

debug_cursor cursor_over(const char *section_name, const unsigned char *start, uint64_t offset,
                         uint64_t length, int big_endian, walkback_error_fn error_fn, void *data)
{
    debug_cursor cursor = {};
    cursor.section_name = section_name;
    cursor.start = start;
    cursor.position = start + offset;
    cursor.left = length;
    cursor.big_endian = big_endian;
    cursor.error_fn = error_fn;
    cursor.data = data;
    return cursor;
}

// Reports MESSAGE with the section and the position, leaving the cursor as
// it is.
static void cursor_report(debug_cursor *cursor, const char *message)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s in %s at %d", message, cursor->section_name,
                  static_cast<int>(cursor->position - cursor->start));
    cursor->error_fn(cursor->data, text, 0);
}

void cursor_error(debug_cursor *cursor, const char *message)
{
    cursor_report(cursor, message);
    cursor->failed = 1;
}

// 1 when N more bytes are there; otherwise the underflow is reported (once).
static int cursor_has(debug_cursor *cursor, uint64_t n)
{
    if (n <= cursor->left)
        return 1;
    if (!cursor->underflow_reported) {
        cursor_error(cursor, "DWARF underflow");
        cursor->underflow_reported = 1;
    }
    cursor->failed = 1;
    return 0;
}

int cursor_skip(debug_cursor *cursor, uint64_t n)
{
    if (!cursor_has(cursor, n))
        return 0;
    cursor->position += n;
    cursor->left -= n;
    return 1;
}

uint64_t read_fixed(const unsigned char *p, int size, int big_endian)
{
    uint64_t value = 0;
    for (int i = 0; i < size; i++) {
        int byte = big_endian ? i : size - 1 - i;
        value = value << 8 | p[byte];
    }
    return value;
}

static uint64_t cursor_fixed(debug_cursor *cursor, int size)
{
    if (!cursor_has(cursor, static_cast<uint64_t>(size)))
        return 0;
    uint64_t value = read_fixed(cursor->position, size, cursor->big_endian);
    cursor->position += size;
    cursor->left -= static_cast<uint64_t>(size);
    return value;
}

uint8_t cursor_u8(debug_cursor *cursor)
{
    return static_cast<uint8_t>(cursor_fixed(cursor, 1));
}
int8_t cursor_s8(debug_cursor *cursor)
{
    return static_cast<int8_t>(cursor_fixed(cursor, 1));
}
uint16_t cursor_u16(debug_cursor *cursor)
{
    return static_cast<uint16_t>(cursor_fixed(cursor, 2));
}
uint32_t cursor_u24(debug_cursor *cursor)
{
    return static_cast<uint32_t>(cursor_fixed(cursor, 3));
}
uint32_t cursor_u32(debug_cursor *cursor)
{
    return static_cast<uint32_t>(cursor_fixed(cursor, 4));
}
uint64_t cursor_u64(debug_cursor *cursor)
{
    return cursor_fixed(cursor, 8);
}

uint64_t cursor_offset(debug_cursor *cursor, int is_dwarf64)
{
    return is_dwarf64 ? cursor_u64(cursor) : cursor_u32(cursor);
}

uint64_t cursor_address(debug_cursor *cursor, int address_size)
{
    if (address_size != 1 && address_size != 2 && address_size != 4 && address_size != 8) {
        cursor_error(cursor, "unrecognized address size");
        return 0;
    }
    return cursor_fixed(cursor, address_size);
}

const char *cursor_string(debug_cursor *cursor)
{
    const unsigned char *text = cursor->position;
    uint64_t length = 0;
    while (length < cursor->left && text[length] != 0)
        length++;
    if (!cursor_skip(cursor, length + 1))
        return nullptr;
    return reinterpret_cast<const char *>(text);
}

// Seven bits a byte while the top bit is set; bits beyond 64 are dropped
// and reported once per number. *SHIFT_OUT receives the final shift and
// *LAST the last byte.
static uint64_t cursor_leb(debug_cursor *cursor, const char *overflow, unsigned *shift_out,
                           unsigned char *last)
{
    uint64_t value = 0;
    unsigned shift = 0;
    int overflow_reported = 0;
    unsigned char byte;
    do {
        if (!cursor_has(cursor, 1)) {
            *shift_out = shift;
            *last = 0;
            return 0;
        }
        byte = *cursor->position++;
        cursor->left--;
        if (shift < 64)
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        else if (!overflow_reported) {
            cursor_report(cursor, overflow);  // the low 64 bits stand
            overflow_reported = 1;
        }
        shift += 7;
    } while (byte & 0x80);
    *shift_out = shift;
    *last = byte;
    return value;
}

uint64_t cursor_uleb(debug_cursor *cursor)
{
    unsigned shift;
    unsigned char last;
    return cursor_leb(cursor, "LEB128 overflows uint64_t", &shift, &last);
}

int64_t cursor_sleb(debug_cursor *cursor)
{
    unsigned shift;
    unsigned char last;
    uint64_t value = cursor_leb(cursor, "signed LEB128 overflows uint64_t", &shift, &last);
    if ((last & 0x40) && shift < 64)
        value |= ~uint64_t{0} << shift;
    return static_cast<int64_t>(value);
}

}  // namespace orv
