#include "locations/display_width.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv {
namespace {

TEST(DisplayWidthTable, HasTheExpectedRangesPerWidth)
{
    int counts[3] = {};
    for (int i = 0; i < DISPLAY_WIDTH_RANGES; i++) {
        ASSERT_LE(display_width_value[i], 2);
        counts[display_width_value[i]]++;
        if (i > 0)
            EXPECT_LT(display_width_last[i - 1], display_width_last[i]);
    }
    EXPECT_EQ(counts[1], 441);
    EXPECT_EQ(counts[0], 328);
    EXPECT_EQ(counts[2], 119);
    EXPECT_EQ(display_width_last[0], 0x2FFu);
    EXPECT_EQ(display_width_last[DISPLAY_WIDTH_RANGES - 1], 0xE01EFu);
}

TEST(DisplayWidthTable, HoldsTheKnownRangesExactly)
{
    struct row {
        uint32_t first, last;
        int width;
    };
    const row rows[] = {
        {0x0000, 0x02FF, 1},   {0x0300, 0x036F, 0},   {0x1100, 0x115F, 2},   {0x1160, 0x11FF, 0},
        {0x200B, 0x200F, 0},   {0x2E80, 0x2E99, 2},   {0x3099, 0x309A, 0},   {0xAC00, 0xD7A3, 2},
        {0xFE00, 0xFE0F, 0},   {0x1F300, 0x1F320, 2}, {0x20000, 0x2A6D6, 2}, {0x2F800, 0x2FA1D, 2},
        {0xE0100, 0xE01EF, 0},
    };
    for (const row &r : rows) {
        int i = 0;
        while (i < DISPLAY_WIDTH_RANGES && display_width_last[i] != r.last)
            i++;
        ASSERT_LT(i, DISPLAY_WIDTH_RANGES) << std::hex << r.first;
        EXPECT_EQ(i == 0 ? 0 : display_width_last[i - 1] + 1, r.first) << std::hex << r.first;
        EXPECT_EQ(display_width_value[i], r.width) << std::hex << r.first;
        EXPECT_EQ(char_display_width(r.first), r.width) << std::hex << r.first;
        EXPECT_EQ(char_display_width(r.last), r.width) << std::hex << r.last;
    }
}

TEST(DisplayWidth, SingleCodePoints)
{
    EXPECT_EQ(char_display_width(0x3248), 2);
    EXPECT_EQ(char_display_width(0x4DC0), 2);
    EXPECT_EQ(char_display_width(0x0301), 0);
    EXPECT_EQ(char_display_width(0x4E00), 2);
    EXPECT_EQ(char_display_width(0x0600), 1);  // a prepended concatenation mark
    EXPECT_EQ(char_display_width(0xE01F0), 1);
    EXPECT_EQ(char_display_width(0x10FFFF), 1);
}

TEST(DisplayWidth, ConvertsBetweenBytesAndColumns)
{
    struct conversion {
        const char *line;
        int bytes;
        int column;
    };
    // Byte count -> display column.
    const conversion to_column[] = {
        {"a\xC3\xA9", 3, 2},     // a, e-acute in two bytes
        {"\xE4\xB8\x80", 3, 2},  // U+4E00, wide
        {"\xE4\xB8\x80", 2, 2},  // cut inside: two lone bytes
        {"e\xCC\x81", 3, 1},     // combining acute takes no column
        {"\xFF", 1, 1},          // a stray byte
        {"abcd", 10, 10},        // past the end, one column per byte
        {"\t", 1, 1},            // a tab is one column
        {"\xC0\x80", 2, 2},      // overlong: two stray bytes
        {"\xED\xA0\x80", 3, 3},  // a surrogate: three stray bytes
    };
    for (const conversion &c : to_column)
        EXPECT_EQ(
            cpp_display_column_of_byte(c.line, static_cast<int>(std::strlen(c.line)), c.bytes),
            c.column)
            << c.line;
    // Display column -> byte count.
    const conversion to_byte[] = {
        {"a\xC3\xA9", 3, 2},
        {"\xE4\xB8\x80", 3, 1},  // the wide character is taken whole
        {"abcd", 10, 10},
        {"e\xCC\x81x", 4, 2},  // the mark is passed on the way
    };
    for (const conversion &c : to_byte)
        EXPECT_EQ(
            cpp_byte_of_display_column(c.line, static_cast<int>(std::strlen(c.line)), c.column),
            c.bytes)
            << c.line;
}

}  // namespace
}  // namespace orv
