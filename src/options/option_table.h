// The option table: one constant row per command-line option of the whole
// collection (option_count rows, sorted in byte order of their spelling; the
// code of an option is its row index), the enumerations of the enumerated
// options and the language list. The rows are generated from options.def by
// optgen.py; option_codes.h names every code (OPT_...), option_values.h lays
// out the options record that the rows' variable offsets index.
// A row holds its texts as offsets into option_strings, not as pointers, so
// that the table needs no relocation when the program is loaded and stays in
// read-only, shared memory; option_text() and its siblings read them.
#pragma once

#include <cstdint>

#include "options/option_codes.h"
#include "options/option_values.h"

namespace orv {

// Class flags (bits 0-11 are the languages of language_name_list).
constexpr uint32_t OPTCLASS_LANGUAGES = 0xfff;
constexpr uint32_t OPTCLASS_PARAMS = 0x10000;
constexpr uint32_t OPTCLASS_WARNINGS = 0x20000;
constexpr uint32_t OPTCLASS_OPTIMIZERS = 0x40000;
constexpr uint32_t OPTCLASS_DRIVER = 0x80000;
constexpr uint32_t OPTCLASS_TARGET = 0x100000;
constexpr uint32_t OPTCLASS_COMMON = 0x200000;
constexpr uint32_t OPTCLASS_JOINED = 0x400000;
constexpr uint32_t OPTCLASS_SEPARATE = 0x800000;
constexpr uint32_t OPTCLASS_UNDOCUMENTED = 0x1000000;

// Bits word of a row.
constexpr uint16_t OPTBIT_UNSUPPORTED = 1 << 0;        // not supported by this configuration
constexpr uint16_t OPTBIT_SEPARATE_EXTRA = 3 << 1;     // separate arguments minus one
constexpr uint16_t OPTBIT_ALIAS_IF_SEPARATE = 1 << 3;  // alias only with a separate argument
constexpr uint16_t OPTBIT_ALIAS_INVERTS = 1 << 4;      // the alias inverts the value
constexpr uint16_t OPTBIT_DRIVER_NO_ARGUMENT = 1 << 5;
constexpr uint16_t OPTBIT_DRIVER_REJECTS = 1 << 6;
constexpr uint16_t OPTBIT_NO_NEGATIVE = 1 << 7;
constexpr uint16_t OPTBIT_EMPTY_ARGUMENT = 1 << 8;
constexpr uint16_t OPTBIT_INTEGER = 1 << 9;
constexpr uint16_t OPTBIT_WIDE = 1 << 10;
constexpr uint16_t OPTBIT_LOWER_CASE = 1 << 11;
constexpr uint16_t OPTBIT_REPORT = 1 << 12;
constexpr uint16_t OPTBIT_SIZE_SUFFIX = 1 << 13;

enum option_var_kind : uint32_t {
    VARKIND_FLAG = 0,
    VARKIND_EQUALS = 1,
    VARKIND_CLEAR_BITS = 2,
    VARKIND_SET_BITS = 3,
    VARKIND_SIZE = 4,
    VARKIND_STRING = 5,
    VARKIND_ENUM = 6,
    VARKIND_DEFERRED = 7,
};

constexpr uint16_t OPTION_NO_VARIABLE = 0xffff;

// Offset of a text in option_strings; OPTION_NO_STRING stands for null.
using option_string = uint32_t;
constexpr option_string OPTION_NO_STRING = 0;

struct option_descriptor {
    option_string text_offset;             // spelling with its leading '-'
    option_string help_offset;             // help text or null
    option_string missing_message_offset;  // message for a missing argument, or null
    option_string warning_text_offset;     // warning issued on every use, or null
    option_string alias_argument_offset;
    option_string negated_alias_argument_offset;
    uint16_t alias_code;    // OPTION_NONE when no alias
    uint16_t back_chain;    // longest earlier prefix row, or OPTION_NONE
    uint8_t text_length;    // strlen(text) - 1
    int32_t negation_code;  // -1: no negative form
    uint32_t class_flags;
    uint16_t bits;
    uint16_t variable_offset;  // OPTION_NO_VARIABLE when none
    uint16_t enum_index;
    option_var_kind variable_kind;
    int64_t value;
    int32_t range_min;
    int32_t range_max;  // -1 (with minimum -1): no range
};

struct enum_value_entry {
    const char *text;  // null ends the list
    int32_t value;
    uint32_t flags;  // 1: canonical spelling of its value; 2: driver only
};

constexpr uint32_t ENUM_CANONICAL = 1;
constexpr uint32_t ENUM_DRIVER_ONLY = 2;

struct enum_descriptor {
    const char *help;
    const char *unknown_message;
    const enum_value_entry *values;
    uint32_t variable_size;
    void (*store)(void *variable, int32_t value);
    int32_t (*load)(const void *variable);
};

extern const char option_strings[];
extern const option_descriptor option_table[];
extern const enum_descriptor enum_table[];
extern const char *const language_name_list[];
extern const option_values default_option_values;

inline const char *option_string_text(option_string offset)
{
    return offset == OPTION_NO_STRING ? nullptr : option_strings + offset;
}

// The texts of a row; all but the spelling may be null.
inline const char *option_text(const option_descriptor *row)
{
    return option_strings + row->text_offset;
}

inline const char *option_help(const option_descriptor *row)
{
    return option_string_text(row->help_offset);
}

inline const char *option_missing_message(const option_descriptor *row)
{
    return option_string_text(row->missing_message_offset);
}

inline const char *option_warning_text(const option_descriptor *row)
{
    return option_string_text(row->warning_text_offset);
}

inline const char *option_alias_argument(const option_descriptor *row)
{
    return option_string_text(row->alias_argument_offset);
}

inline const char *option_negated_alias_argument(const option_descriptor *row)
{
    return option_string_text(row->negated_alias_argument_offset);
}

}  // namespace orv
