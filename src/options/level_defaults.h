// Rows of the optimisation-level default tables: an option applied with a
// value when the optimisation level suits the row's level kind. A row whose
// kind and code are 0 ends a table. Both tables are generated from the level
// defaults of options.def: the common table holds 101 rows; the x86 target's
// own table, applied after it, is reached through the target hooks
// (target_hooks.h).
#pragma once

namespace orv {

enum level_kind : int {
    LEVEL_NEVER = 0,  // not a valid kind
    LEVEL_ALWAYS = 1,
    LEVEL_ZERO_ONLY = 2,
    LEVEL_ONE_PLUS = 3,
    LEVEL_ONE_PLUS_SPEED_ONLY = 4,  // not for size, not the debug level
    LEVEL_ONE_PLUS_NOT_DEBUG = 5,
    LEVEL_TWO_PLUS = 6,
    LEVEL_TWO_PLUS_SPEED_ONLY = 7,  // not for size, not the debug level
    LEVEL_THREE_PLUS = 8,
    LEVEL_THREE_PLUS_AND_SIZE = 9,
    LEVEL_SIZE = 10,
    LEVEL_FAST = 11,
};

struct level_default_entry {
    int kind;
    int code;
    const char *argument;
    int value;
};

// The common level defaults and the x86 ones, in the order they are applied.
extern const level_default_entry level_default_table[];
extern const level_default_entry x86_default_options[];

}  // namespace orv
