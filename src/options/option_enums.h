// Searching the value lists of the enumerations (enum_table): from a word to
// its value and back. Entries flagged driver-only are skipped unless the
// language mask has OPTCLASS_DRIVER. Matching is exact and case-sensitive.
#pragma once

#include <cstdint>

#include "options/option_table.h"

namespace orv {

// The first entry whose text equals TEXT; its value sign-extended.
bool enum_text_to_value(const enum_value_entry *values, const char *text, uint32_t language_mask,
                        int64_t *value);

// The text of VALUE: the canonical entry's (result true), else the first
// admitted entry's (result false), else null (result false).
bool enum_value_to_text(const enum_value_entry *values, int64_t value, uint32_t language_mask,
                        const char **text);

// enum_text_to_value over the enumeration of CODE, which must be enumerated.
bool opt_enum_arg_to_value(uint32_t code, const char *text, uint32_t language_mask, int64_t *value);

}  // namespace orv
