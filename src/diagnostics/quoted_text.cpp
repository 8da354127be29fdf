#include "diagnostics/quoted_text.h"

#include <cstdio>

#include "locations/display_width.h"

namespace orv {

// Columns of one escaped byte: "\xHH".
static const int escaped_byte_width = 4;

// Whether the character of USED bytes at DATA is written escaped.
static bool is_escaped(const unsigned char *data, int used)
{
    if (data[0] < 0x80)
        return (data[0] < 0x20 && data[0] != '\t') || data[0] == 0x7F;
    // A byte standing alone is no well-formed character; C2 80 to C2 9F
    // are the C1 controls.
    return used == 1 || (data[0] == 0xC2 && data[1] < 0xA0);
}

int quoted_char_step(const char *data, int left, int *width)
{
    int used = display_width_step(data, left, width);
    if (is_escaped(reinterpret_cast<const unsigned char *>(data), used))
        *width = escaped_byte_width * used;
    return used;
}

int quoted_column_of_byte(const char *data, int length, int byte, bool last)
{
    int column = 0;
    for (int at = 0; at < length;) {
        int width;
        int used = quoted_char_step(data + at, length - at, &width);
        if (byte <= at + used) {
            // The first byte of a character that goes on stands for its
            // first column whatever the aspect.
            bool first = byte == at + 1 && (!last || used > 1);
            return first ? column + 1 : column + width;
        }
        at += used;
        column += width;
    }
    return column + byte - length;
}

int quoted_text_width(const char *text, int length)
{
    int column = 0;
    for (int at = 0; at < length;) {
        int width;
        at += quoted_char_step(text + at, length - at, &width);
        column += width;
    }
    return column;
}

void printer_put_quoted_char(text_printer *printer, const char *data, int used)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data);
    if (bytes[0] == '\t') {
        printer_put_char(printer, ' ');
    } else if (is_escaped(bytes, used)) {
        for (int i = 0; i < used; i++) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", bytes[i]);
            printer_append_range(printer, escaped, escaped + escaped_byte_width);
        }
    } else {
        printer_append_range(printer, data, data + used);
    }
}

void printer_put_quoted(text_printer *printer, const char *text, int length)
{
    for (int at = 0; at < length;) {
        int width;
        int used = quoted_char_step(text + at, length - at, &width);
        printer_put_quoted_char(printer, text + at, used);
        at += used;
    }
}

}  // namespace orv
