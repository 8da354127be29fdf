// Comparison of version strings: runs of digits compare by numeric value
// (9 before 10), runs with leading zeros compare as fractions (000 before 00
// before 01), everything else compares byte by byte.
#pragma once

namespace orv {

// Negative, 0 or positive as A sorts before, equal to or after B.
int version_order_compare(const char *a, const char *b);

}  // namespace orv
