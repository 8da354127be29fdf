#include "locations/display_width.h"

namespace orv {

int char_display_width(uint32_t c)
{
    if (c <= 0x2FF)
        return 1;
    // The first entry whose last code point is at least C, among entries 1
    // to DISPLAY_WIDTH_RANGES - 1 (entry 0 is the fast path above).
    int start = 1;
    int count = DISPLAY_WIDTH_RANGES - 1;
    while (count > 0) {
        int half = count / 2;
        if (c > display_width_last[start + half]) {
            start += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return start == DISPLAY_WIDTH_RANGES ? 1 : display_width_value[start];
}

// Decodes one UTF-8 sequence of 2 to 6 bytes at DATA within LEFT bytes:
// the code point and its length, or 0 when the sequence is malformed,
// overlong, a surrogate, above 0x7FFFFFFF or longer than LEFT.
static int decode_utf8(const unsigned char *data, int left, uint32_t *code_point)
{
    static const unsigned char masks[6] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    static const unsigned char patterns[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    static const uint32_t shortest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    unsigned char lead = data[0];
    int length = 2;
    while (length < 7 && (lead & ~masks[length - 1]) != patterns[length - 1])
        length++;
    if (length == 7 || left < length)
        return 0;
    uint32_t c = lead & masks[length - 1];
    for (int i = 1; i < length; i++) {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (data[i] & 0x3F);
    }
    if (c < shortest[length] || c > 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code_point = c;
    return length;
}

int display_width_step(const char *bytes, int left, int *width)
{
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes);
    *width = 1;
    if (data[0] < 0x80)
        return 1;
    uint32_t c;
    int length = decode_utf8(data, left, &c);
    if (length == 0)
        return 1;
    *width = char_display_width(c);
    return length;
}

int cpp_display_column_of_byte(const char *data, int length, int bytes)
{
    int beyond = bytes > length ? bytes - length : 0;
    int left = bytes - beyond;
    const char *p = data;
    int column = 0;
    while (left > 0) {
        int width;
        int used = display_width_step(p, left, &width);
        p += used;
        left -= used;
        column += width;
    }
    return column + beyond;
}

int cpp_byte_of_display_column(const char *data, int length, int column)
{
    int consumed = 0;
    int reached = 0;
    while (reached < column && consumed < length) {
        int width;
        consumed += display_width_step(data + consumed, length - consumed, &width);
        reached += width;
    }
    if (reached >= column)
        return consumed;
    return length + (column - reached);
}

}  // namespace orv
