// The target's option hooks: one constant record through which the option
// machinery reaches the x86 target (its option handler, the initialiser of
// its option values, its level defaults and target flags, and a few facts
// about unwind information and sections).
#pragma once

#include <cstdint>

#include "options/level_defaults.h"
#include "options/option_decode.h"
#include "pxp/line_map.h"
#include "support/vec.h"

namespace orv {

struct target_option_hooks {
    bool (*option_handler)(option_values *options, option_values *marks,
                           const parsed_option *decoded, location_t location);
    void (*values_initialiser)(option_values *options);
    const level_default_entry *default_options;
    uint32_t default_target_flags;
    int (*unwind_info_kind)(option_values *options);
    bool (*split_stack_supported)(bool report, option_values *options);
    vec<const char *> *(*valid_option_values)(uint32_t code, const char *prefix);
    bool unwind_tables_default;
    bool have_named_sections;
    bool third_flag;
};

extern const target_option_hooks target_hooks;

// The x86 implementations of the hooks.
void x86_init_option_values(option_values *options);
int x86_unwind_info_kind(option_values *options);
bool x86_split_stack_supported(bool report, option_values *options);

}  // namespace orv
