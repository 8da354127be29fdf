// The application of the optimisation-level defaults.
#include "diagnostics/report.h"
#include "options/implied.h"
#include "options/target_hooks.h"
#include "support/assertion.h"

namespace orv {

// Whether a row of KIND applies to the optimisation state.
static bool level_kind_applies(int kind, int level, bool size, bool fast, bool debug)
{
    // Each case tests the state that the "-O" scan produced. For example, "-Os" gives level 2 with
    // size set, so LEVEL_TWO_PLUS holds but LEVEL_TWO_PLUS_SPEED_ONLY does not.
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
    // Holds at -O3 and above, and also at "-Os" even though its level is 2.
    case LEVEL_THREE_PLUS_AND_SIZE:
        return level >= 3 || size;
    case LEVEL_SIZE:
        return size;
    case LEVEL_FAST:
        return fast;
    }
    ORV_ASSERT_IN(false, "maybe_default_option");
}

void maybe_default_option(option_values *options, option_values *marks,
                          const level_default_entry *row, int level, bool size, bool fast,
                          bool debug, uint32_t language_mask, const option_handler_set *handlers,
                          location_t location, diagnostic_engine *engine)
{
    // The flags must agree with the levels that the "-O" scan gives them: size only at level 2,
    // fast only at 3 and debug only at 1. A row of kind LEVEL_NEVER must never reach here.
    ORV_ASSERT_IN(!((size && level != 2) || (fast && level != 3) || (debug && level != 1) ||
                    row->kind == LEVEL_NEVER),
                  "maybe_default_option");
    // The descriptor is consulted only for the inversion test below.
    const option_descriptor *descriptor = &option_table[row->code];
    // When the kind does not suit the state, a plain on/off row is applied inverted. So a row of
    // value 1 and kind LEVEL_TWO_PLUS switches its option off at -O1. Rows with an argument,
    // options without a negative form, and parameters are then left as they are.
    if (level_kind_applies(row->kind, level, size, fast, debug))
        apply_generated_option(options, marks, uint32_t(row->code), row->argument, row->value,
                               language_mask, 0, location, handlers, true, engine);
    else if (row->argument == nullptr && !(descriptor->bits & OPTBIT_NO_NEGATIVE) &&
             !(descriptor->class_flags & OPTCLASS_PARAMS))
        apply_generated_option(options, marks, uint32_t(row->code), nullptr,
                               row->value == 0 ? 1 : 0, language_mask, 0, location, handlers, true,
                               engine);
}

static void apply_level_table(const level_default_entry *table, option_values *options,
                              option_values *marks, uint32_t language_mask,
                              const option_handler_set *handlers, location_t location,
                              diagnostic_engine *engine)
{
    const option_state *state = &options->state;
    // Stops at the row whose kind and code are both 0. Every row before it is passed to
    // maybe_default_option with the current state.
    for (const level_default_entry *row = table; row->kind != 0 || row->code != 0; row++)
        maybe_default_option(options, marks, row, state->optimize, state->optimize_size,
                             state->optimize_fast, state->optimize_debug, language_mask, handlers,
                             location, engine);
}

void apply_optimization_level_defaults(option_values *options, option_values *marks,
                                       const parsed_option *decoded, uint32_t count,
                                       location_t location, uint32_t language_mask,
                                       const option_handler_set *handlers,
                                       diagnostic_engine *engine)
{
    option_state *state = &options->state;
    bool openacc = false;
    // Index 0 is not examined. Each "-O" form overwrites the whole state, so the last one wins:
    // "-Os -O1" ends at level 1 with size cleared.
    for (uint32_t i = 1; i < count; i++) {
        const parsed_option *option = &decoded[i];
        switch (option->code) {
        case OPT_O:
            // A bare "-O" means level 1.
            if (option->argument[0] == '\0')
                state->optimize = 1;
            else {
                int error = 0;
                int64_t level = parse_integer_argument(option->argument, &error, false);
                // A level beyond 64 bits parses as all ones without an
                // error; it is capped like any other large level.
                if (error != 0) {
                    error_at(location,
                             "argument to %<-O%> should be a non-negative integer, %<g%>, "
                             "%<s%> or %<fast%>");
                    // On a bad argument the break leaves the switch before the flags are reset, so
                    // the state from earlier options stays.
                    break;
                }
                // Levels above 255 are capped: "-O300" stores 255. A saturated all-ones value,
                // read as unsigned, also gives 255.
                state->optimize = uint64_t(level) > 255 ? 255 : int32_t(level);
            }
            // A numbered level clears size, fast and debug, so "-Ofast -O2" ends as plain level 2.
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
            // Once a non-zero "-fopenacc" is seen, the flag stays set for the rest of the scan.
            if (option->value != 0)
                openacc = true;
            break;
        default:
            break;
        }
    }

    // The common table runs only once the final state is known, and before the adjustments below.
    apply_level_table(level_default_table, options, marks, language_mask, handlers, location,
                      engine);

    // These adjustments keep any explicitly set value. "-Os" counts as level 2, so it also gets
    // the field-sensitivity value of 100.
    if (openacc)
        set_option_unless_explicit(options, marks, OPT_fipa_pta, 1);
    if (state->optimize >= 2)
        set_option_unless_explicit(options, marks, OPT__param_eq_max_fields_for_field_sensitive_,
                                   100);
    if (state->optimize_size)
        set_option_unless_explicit(options, marks, OPT__param_eq_min_crossjump_insns_, 1);
    if (state->optimize_debug)
        set_option_unless_explicit(options, marks, OPT__param_eq_max_combine_insns_, 2);

    // The target's table comes last, after the common table and the adjustments above.
    apply_level_table(target_hooks.default_options, options, marks, language_mask, handlers,
                      location, engine);
}

}  // namespace orv
