// The target's option hooks: one constant record through which the option
// machinery reaches the x86 target (its option handler, the initialiser of
// its option values, its level defaults and target flags, a few facts about
// unwind information and sections, and the lister of the values that
// "-march=" and "-mtune=" accept), and the handler of the target class that
// calls the target's option handler.
#pragma once

#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "locations/line_map.h"
#include "options/level_defaults.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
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

// The handler of the target class: ENGINE must be global_diagnostic_engine
// and KIND 0; calls the hooks' option handler and returns its result.
bool target_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine, void (*target_override)());

// The 80387 bit of the target-flags word (the bit of "-m80387").
constexpr int32_t X86_TARGET_FLAG_80387 = 0x2;

// The x86 implementations of the hooks.
// Acts on the target options whose effect goes beyond their stored value;
// always true.
bool ix86_handle_option(option_values *options, option_values *marks, const parsed_option *decoded,
                        location_t location);
void x86_init_option_values(option_values *options);
int x86_unwind_info_kind(option_values *options);
bool x86_split_stack_supported(bool report, option_values *options);
// For "-march=" the processor-table names followed by "native"; for "-mtune="
// the processor-kind names; null (no values) for any other option. The caller
// frees the vector, not the strings. PREFIX is not used.
vec<const char *> *x86_valid_option_values(uint32_t code, const char *prefix);

}  // namespace orv
