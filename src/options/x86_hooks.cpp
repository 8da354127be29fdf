// The x86 target's option hooks record, its small hooks and the handler of
// the target class.
#include "diagnostics/report.h"
#include "options/target_hooks.h"
#include "options/x86_processors.h"
#include "support/assertion.h"

namespace orv {

// Fields are positional, so their order must match target_option_hooks; target_handle_option
// reaches the option handler through this record.
const target_option_hooks target_hooks = {
    ix86_handle_option,
    x86_init_option_values,
    x86_default_options,
    0x2802,
    x86_unwind_info_kind,
    x86_split_stack_supported,
    x86_valid_option_values,
    false,
    true,
    false,
};

bool target_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t, int kind, location_t location,
                          const option_handler_set *, diagnostic_engine *engine, void (*)())
{
    // Only the global diagnostic engine and option kind 0 are accepted; the unnamed parameters are
    // ignored.
    ORV_ASSERT_IN(engine == global_diagnostic_engine, "target_handle_option");
    ORV_ASSERT_IN(kind == 0, "target_handle_option");
    return target_hooks.option_handler(options, marks, decoded, location);
}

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
    // With REPORT false the refusal is silent; either way split stacks are declined.
    if (report)
        error_at_input("%<-fsplit-stack%> currently only supported on QUV/Linux");
    return false;
}

vec<const char *> *x86_valid_option_values(uint32_t code, const char *)
{
    vec<const char *> *values = nullptr;
    if (code == OPT_march_) {
        // Room for every -march= preset plus "native" is reserved at once.
        vec_reserve_exact(values, ARCH_PRESET_MARCH_COUNT + 1);
        // Only the first ARCH_PRESET_MARCH_COUNT rows (90 of 97) are -march= names; the rest
        // identify host processors.
        for (uint32_t i = 0; i < ARCH_PRESET_MARCH_COUNT; i++)
            vec_push(values, arch_preset_table[i].name);
        vec_push<const char *>(values, "native");
    } else if (code == OPT_mtune_) {
        vec_reserve_exact(values, PROCESSOR_KIND_COUNT);
        // One name per processor kind, in kind order, so all 42 are listed.
        for (uint32_t i = 0; i < PROCESSOR_KIND_COUNT; i++)
            vec_push(values, tuning_model_names[i]);
    }
    // Any other option code gets null.
    return values;
}

}  // namespace orv
