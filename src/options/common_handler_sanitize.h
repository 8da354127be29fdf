// The sanitizer names of "-fsanitize=", "-fsanitize-recover=" and
// "-fsanitize-coverage=" with their masks, and the parser of such a comma
// list into a mask. The main table ends with "all"; both tables end with a
// row whose name is null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "locations/line_map.h"

namespace orv {

struct sanitizer_entry {
    const char *name;
    uint32_t mask;
    size_t name_length;
    bool recoverable;
};

constexpr uint32_t SANITIZE_ADDRESS = 0x1;
constexpr uint32_t SANITIZE_USER_ADDRESS = 0x2;
constexpr uint32_t SANITIZE_KERNEL_ADDRESS = 0x4;
constexpr uint32_t SANITIZE_THREAD = 0x8;
constexpr uint32_t SANITIZE_LEAK = 0x10;
constexpr uint32_t SANITIZE_UNREACHABLE = 0x100;
constexpr uint32_t SANITIZE_NULL = 0x400;
constexpr uint32_t SANITIZE_POINTER_COMPARE = 0x4000000;
constexpr uint32_t SANITIZE_POINTER_SUBTRACT = 0x8000000;
// Every undefined-behaviour sanitizer bit except "unreachable" and "return".
constexpr uint32_t SANITIZE_UNDEFINED_RECOVERABLE = 0x3fff6e0;

extern const sanitizer_entry sanitizer_table[];
extern const sanitizer_entry sanitizer_coverage_table[];

// Applies the comma-separated names of TEXT to MASK for option CODE (one of
// the three above): VALUE 0 clears the names' bits, otherwise sets them.
// Unknown names are reported when COMPLAIN is set.
uint32_t parse_sanitizer_list(const char *text, location_t location, uint32_t code, uint32_t mask,
                              int64_t value, bool complain);

}  // namespace orv
