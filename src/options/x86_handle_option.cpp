// The x86 target's option handler: instruction-set features with the features
// they imply or remove, the obsolete alignment options and the branch cost.
// The values of the options themselves were stored before the handler runs.
#include <cstdint>
#include <cstdio>

#include "diagnostics/report.h"
#include "options/target_hooks.h"
#include "options/x86_features.h"
#include "support/assertion.h"

namespace orv {

// Turns the features of MASK on and marks them as set explicitly.
static void turn_features_on(option_values *options, isa_mask mask)
{
    options->ix86_isa_flags = int64_t(uint64_t(options->ix86_isa_flags) | mask.first);
    options->ix86_isa_flags2 = int64_t(uint64_t(options->ix86_isa_flags2) | mask.second);
    options->state.isa_flags_explicit =
        int64_t(uint64_t(options->state.isa_flags_explicit) | mask.first);
    options->state.isa_flags2_explicit =
        int64_t(uint64_t(options->state.isa_flags2_explicit) | mask.second);
}

// Turns the features of MASK off and marks them as set explicitly.
static void turn_features_off(option_values *options, isa_mask mask)
{
    options->ix86_isa_flags = int64_t(uint64_t(options->ix86_isa_flags) & ~mask.first);
    options->ix86_isa_flags2 = int64_t(uint64_t(options->ix86_isa_flags2) & ~mask.second);
    options->state.isa_flags_explicit =
        int64_t(uint64_t(options->state.isa_flags_explicit) | mask.first);
    options->state.isa_flags2_explicit =
        int64_t(uint64_t(options->state.isa_flags2_explicit) | mask.second);
}

static const isa_feature_masks *masks_of(uint32_t code)
{
    int index = x86_feature_index(code);
    ORV_ASSERT(index >= 0);
    return &x86_feature_masks[index];
}

// A value for a "%d" in a message.
static int shown_value(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int(value);
}

// "-malign-functions=", "-malign-jumps=" and "-malign-loops=": obsolete
// spellings of the "-falign-" options that take the power of two.
struct obsolete_alignment_option {
    const char *obsolete_message;
    const char *range_message;
    const char *option_values::*target;
};

// Functions, jumps, loops.
static const obsolete_alignment_option obsolete_alignment_options[] = {
    {"%<-malign-functions%> is obsolete, use %<-falign-functions%>",
     "%<-malign-functions=%d%> is not between 0 and %d", &option_values::x_falign_functions_},
    {"%<-malign-jumps%> is obsolete, use %<-falign-jumps%>",
     "%<-malign-jumps=%d%> is not between 0 and %d", &option_values::x_falign_jumps_},
    {"%<-malign-loops%> is obsolete, use %<-falign-loops%>",
     "%<-malign-loops=%d%> is not between 0 and %d", &option_values::x_falign_loops_},
};

static void handle_obsolete_alignment(option_values *options, const obsolete_alignment_option *row,
                                      int64_t value, location_t location)
{
    warning_at(location, 0, row->obsolete_message);
    if (value < 0 || value > 16) {
        error_at(location, row->range_message, shown_value(value), 16);
        return;
    }
    // At most 65536: five digits and the terminating null.
    char *text = static_cast<char *>(obstack_alloc(&option_obstack, 6));
    std::snprintf(text, 6, "%d", 1 << value);
    options->*row->target = text;
}

bool ix86_handle_option(option_values *options, option_values *, const parsed_option *decoded,
                        location_t location)
{
    uint32_t code = decoded->code;
    int64_t value = decoded->value;
    switch (code) {
    case OPT_msse4:
        turn_features_on(options, masks_of(OPT_msse4_2)->enable);
        return true;
    case OPT_mno_sse4:
        turn_features_off(options, masks_of(OPT_msse4_1)->disable);
        return true;
    case OPT_mgeneral_regs_only: {
        ORV_ASSERT(value != 0);
        // MMX with 3DNow!, and every SSE, AVX and AVX-512 feature with FMA,
        // FMA4, XOP and F16C: what turning "mmx" and "sse" off removes.
        isa_mask mmx = masks_of(OPT_mmmx)->disable;
        isa_mask sse = masks_of(OPT_msse)->disable;
        turn_features_off(options, {mmx.first | sse.first, mmx.second | sse.second});
        options->target_flags &= ~X86_TARGET_FLAG_80387;
        return true;
    }
    case OPT_malign_functions_:
        handle_obsolete_alignment(options, &obsolete_alignment_options[0], value, location);
        return true;
    case OPT_malign_jumps_:
        handle_obsolete_alignment(options, &obsolete_alignment_options[1], value, location);
        return true;
    case OPT_malign_loops_:
        handle_obsolete_alignment(options, &obsolete_alignment_options[2], value, location);
        return true;
    case OPT_mbranch_cost_:
        if (value > 5) {
            error_at(location, "%<-mbranch-cost=%d%> is not between 0 and 5", shown_value(value));
            options->x_mbranch_cost_ = 5;
        }
        return true;
    default:
        break;
    }
    int index = x86_feature_index(code);
    if (index >= 0) {
        if (value != 0)
            turn_features_on(options, x86_feature_masks[index].enable);
        else
            turn_features_off(options, x86_feature_masks[index].disable);
    }
    return true;
}

}  // namespace orv
