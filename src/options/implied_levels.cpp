// The optimisation-level defaults: the common table and its application.
#include "diagnostics/report.h"
#include "options/implied.h"
#include "options/target_hooks.h"
#include "support/assertion.h"

namespace orv {

const level_default_entry level_default_table[] = {
    {LEVEL_ONE_PLUS, OPT_fcombine_stack_adjustments, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fcompare_elim, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fcprop_registers, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fdefer_pop, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fforward_propagate, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fguess_branch_probability, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fipa_profile, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fipa_pure_const, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fipa_reference, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fipa_reference_addressable, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fmerge_constants, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fomit_frame_pointer, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_freorder_blocks, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fshrink_wrap, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_fsplit_wide_types, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_builtin_call_dce, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_ccp, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_ch, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_coalesce_vars, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_copy_prop, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_dce, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_dominator_opts, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_fre, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_sink, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_slsr, nullptr, 1},
    {LEVEL_ONE_PLUS, OPT_ftree_ter, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fbranch_count_reg, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fdse, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fif_conversion, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fif_conversion2, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_finline_functions_called_once, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fmove_loop_invariants, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_fssa_phiopt, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_ftree_bit_ccp, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_ftree_dse, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_ftree_pta, nullptr, 1},
    {LEVEL_ONE_PLUS_NOT_DEBUG, OPT_ftree_sra, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fcaller_saves, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fcode_hoisting, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fcrossjumping, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fcse_follow_jumps, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fdevirtualize, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fdevirtualize_speculatively, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fexpensive_optimizations, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fgcse, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fhoist_adjacent_loads, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_findirect_inlining, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_finline_small_functions, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_bit_cp, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_cp, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_icf, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_ra, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_sra, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fipa_vrp, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fisolate_erroneous_paths_dereference, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_flra_remat, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_foptimize_sibling_calls, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fpartial_inlining, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fpeephole2, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_freorder_functions, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_frerun_cse_after_loop, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fschedule_insns2, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fstrict_aliasing, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fstore_merging, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fthread_jumps, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_ftree_pre, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_ftree_switch_conversion, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_ftree_tail_merge, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_ftree_vrp, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_fvect_cost_model_, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_finline_functions, nullptr, 1},
    {LEVEL_TWO_PLUS, OPT_ftree_loop_distribute_patterns, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_falign_functions, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_falign_jumps, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_falign_labels, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_falign_loops, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_foptimize_strlen, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_freorder_blocks_algorithm_, nullptr, 1},
    {LEVEL_TWO_PLUS_SPEED_ONLY, OPT_fschedule_insns, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fgcse_after_reload, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fipa_cp_clone, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_floop_interchange, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_floop_unroll_and_jam, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fpeel_loops, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fpredictive_commoning, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fsplit_loops, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fsplit_paths, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_ftree_loop_distribution, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_ftree_loop_vectorize, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_ftree_partial_pre, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_ftree_slp_vectorize, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_funswitch_loops, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT_fvect_cost_model_, nullptr, 2},
    {LEVEL_THREE_PLUS, OPT_fversion_loops_for_strides, nullptr, 1},
    {LEVEL_THREE_PLUS, OPT__param_eq_max_inline_insns_auto_, nullptr, 30},
    {LEVEL_THREE_PLUS, OPT__param_eq_early_inlining_insns_, nullptr, 14},
    {LEVEL_THREE_PLUS, OPT__param_eq_inline_heuristics_hint_percent_, nullptr, 600},
    {LEVEL_THREE_PLUS, OPT__param_eq_inline_min_speedup_, nullptr, 15},
    {LEVEL_THREE_PLUS, OPT__param_eq_max_inline_insns_single_, nullptr, 200},
    {LEVEL_FAST, OPT_ffast_math, nullptr, 1},
    {LEVEL_FAST, OPT_fallow_store_data_races, nullptr, 1},
    {LEVEL_NEVER, 0, nullptr, 0},
};

// Whether a row of KIND applies to the optimisation state.
static bool level_kind_applies(int kind, int level, bool size, bool fast, bool debug)
{
    switch (kind) {
    case LEVEL_ALWAYS:
        return true;
    case LEVEL_ZERO_ONLY:
        return level == 0;
    case LEVEL_ONE_PLUS:
        return level >= 1;
    case LEVEL_ONE_PLUS_SPEED_ONLY:
        return level >= 1 && !size && !debug;
    case LEVEL_ONE_PLUS_NOT_DEBUG:
        return level >= 1 && !debug;
    case LEVEL_TWO_PLUS:
        return level >= 2;
    case LEVEL_TWO_PLUS_SPEED_ONLY:
        return level >= 2 && !size && !debug;
    case LEVEL_THREE_PLUS:
        return level >= 3;
    case LEVEL_THREE_PLUS_AND_SIZE:
        return level >= 3 || size;
    case LEVEL_SIZE:
        return size;
    case LEVEL_FAST:
        return fast;
    }
    report_failed_assertion("opts", __LINE__, "maybe_default_option");
}

void maybe_default_option(option_values *options, option_values *marks,
                          const level_default_entry *row, int level, bool size, bool fast,
                          bool debug, uint32_t language_mask, const option_handler_set *handlers,
                          location_t location, diagnostic_engine *engine)
{
    if ((size && level != 2) || (fast && level != 3) || (debug && level != 1) ||
        row->kind == LEVEL_NEVER)
        report_failed_assertion("opts", __LINE__, "maybe_default_option");
    const option_descriptor *descriptor = &option_table[row->code];
    if (level_kind_applies(row->kind, level, size, fast, debug))
        apply_generated_option(options, marks, uint32_t(row->code), row->argument, row->value,
                               language_mask, 0, location, handlers, true, engine);
    else if (row->argument == nullptr && !(descriptor->bits & OPTBIT_NO_NEGATIVE) &&
             !(descriptor->class_flags & OPTCLASS_PARAMS))
        apply_generated_option(options, marks, uint32_t(row->code), nullptr,
                               row->value == 0 ? 1 : 0, language_mask, 0, location, handlers,
                               true, engine);
}

static void apply_level_table(const level_default_entry *table, option_values *options,
                              option_values *marks, uint32_t language_mask,
                              const option_handler_set *handlers, location_t location,
                              diagnostic_engine *engine)
{
    const option_state *state = &options->state;
    for (const level_default_entry *row = table; row->kind != 0 || row->code != 0; row++)
        maybe_default_option(options, marks, row, state->optimize, state->optimize_size,
                             state->optimize_fast, state->optimize_debug, language_mask,
                             handlers, location, engine);
}

void apply_optimization_level_defaults(option_values *options, option_values *marks,
                                       const parsed_option *decoded, uint32_t count,
                                       location_t location, uint32_t language_mask,
                                       const option_handler_set *handlers,
                                       diagnostic_engine *engine)
{
    option_state *state = &options->state;
    bool openacc = false;
    for (uint32_t i = 1; i < count; i++) {
        const parsed_option *option = &decoded[i];
        switch (option->code) {
        case OPT_O:
            if (option->argument[0] == '\0')
                state->optimize = 1;
            else {
                int error = 0;
                int64_t level = parse_integer_argument(option->argument, &error, false);
                if (level == -1) {
                    error_at(location,
                             "argument to %<-O%> should be a non-negative integer, %<g%>, "
                             "%<s%> or %<fast%>");
                    break;
                }
                state->optimize = level > 255 ? 255 : int32_t(level);
            }
            state->optimize_size = false;
            state->optimize_fast = false;
            state->optimize_debug = false;
            break;
        case OPT_Os:
            state->optimize = 2;
            state->optimize_size = true;
            state->optimize_fast = false;
            state->optimize_debug = false;
            break;
        case OPT_Ofast:
            state->optimize = 3;
            state->optimize_fast = true;
            state->optimize_size = false;
            state->optimize_debug = false;
            break;
        case OPT_Og:
            state->optimize = 1;
            state->optimize_debug = true;
            state->optimize_size = false;
            state->optimize_fast = false;
            break;
        case OPT_fopenacc:
            if (option->value != 0)
                openacc = true;
            break;
        default:
            break;
        }
    }

    apply_level_table(level_default_table, options, marks, language_mask, handlers, location,
                      engine);

    if (openacc)
        set_option_unless_explicit(options, marks, OPT_fipa_pta, 1);
    if (state->optimize >= 2)
        set_option_unless_explicit(options, marks, OPT__param_eq_max_fields_for_field_sensitive_,
                                   100);
    if (state->optimize_size)
        set_option_unless_explicit(options, marks, OPT__param_eq_min_crossjump_insns_, 1);
    if (state->optimize_debug)
        set_option_unless_explicit(options, marks, OPT__param_eq_max_combine_insns_, 2);

    apply_level_table(target_hooks.default_options, options, marks, language_mask, handlers,
                      location, engine);
}

}  // namespace orv
