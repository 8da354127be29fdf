// The x86 target's option hooks record and the hooks it needs at start-up.
#include "diagnostics/report.h"
#include "options/target_hooks.h"

namespace orv {

// The x86 level defaults, applied after the common ones.
static const level_default_entry x86_default_options[] = {
    {LEVEL_TWO_PLUS, OPT_free, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_freorder_blocks_and_partition, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_freorder_blocks_algorithm_, nullptr, 1},
    {LEVEL_ALWAYS, OPT_fschedule_insns, nullptr, 0},
    {LEVEL_NEVER, 0, nullptr, 0},
};

// The option handler and the valid-values lister belong with the x86 option
// handling and the processor table, which are not part of this program yet.
const target_option_hooks target_hooks = {
    nullptr,
    x86_init_option_values,
    x86_default_options,
    0x2802,
    x86_unwind_info_kind,
    x86_split_stack_supported,
    nullptr,
    false,
    true,
    false,
};

void x86_init_option_values(option_values *options)
{
    // The struct-return convention and asynchronous unwind tables are decided
    // later (2: not decided yet).
    options->flag_pcc_struct_return = 2;
    options->x_fasynchronous_unwind_tables = 2;
}

int x86_unwind_info_kind(option_values *)
{
    return 2;
}

bool x86_split_stack_supported(bool report, option_values *)
{
    if (report)
        error_at_input("%<-fsplit-stack%> currently only supported on QUV/Linux");
    return false;
}

}  // namespace orv
