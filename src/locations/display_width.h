// Display widths: the screen cells a source line takes. A combining mark
// takes none, an East Asian wide character two, everything else (a tab
// included) one. Code points up to U+02FF never reach the table; past its
// last range every code point is width 1. The conversions read only the
// given length of a line, which need not be terminated.
#pragma once

#include <cstdint>

namespace orv {

constexpr int DISPLAY_WIDTH_RANGES = 888;
// Last code point of each range (ascending) and the range's width; a range
// starts after the previous one's last code point.
extern const uint32_t display_width_last[DISPLAY_WIDTH_RANGES];
extern const uint8_t display_width_value[DISPLAY_WIDTH_RANGES];

int char_display_width(uint32_t code_point);

// Steps over one character of the LEFT bytes at DATA (LEFT > 0): its length
// in bytes, with its width in *WIDTH. A byte that starts no well-formed
// UTF-8 sequence within LEFT is one character of width 1.
int display_width_step(const char *data, int left, int *width);

// Display column reached after the first BYTES bytes of the line; each byte
// past the end of the line counts one column.
int cpp_display_column_of_byte(const char *data, int length, int bytes);

// Bytes needed to fill COLUMN display columns; a wide character crossing
// the column is taken whole, and each column past the line is one byte.
int cpp_byte_of_display_column(const char *data, int length, int column);

}  // namespace orv
