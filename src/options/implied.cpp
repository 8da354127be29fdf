// The implication handlers: for the option just handled (the trigger), each
// implied option without an explicit mark is applied as a generated option.
// Each handler works through its table of implications (generated from
// options.def), in the order they are applied.
#include "options/implied.h"

#include <algorithm>

#include "support/assertion.h"

namespace orv {

static int64_t implied_value(const implication *rule, const option_values *options, int64_t v)
{
    switch (rule->rule) {
    case IMPLY_SAME:
        return v;
    case IMPLY_WHEN_ON:
        return v != 0 ? rule->n : 0;
    case IMPLY_LEVEL_ABOVE:
        return v != 0 && option_integer_value(options, rule->trigger) > rule->n;
    case IMPLY_BOTH_ON:
        return option_integer_value(options, rule->both[0]) != 0 &&
               option_integer_value(options, rule->both[1]) != 0;
    }
    return v;
}

static void apply_implications(const implication *rules, size_t count, option_values *options,
                               option_values *marks, const parsed_option *decoded,
                               uint32_t language_mask, int kind, location_t location,
                               const option_handler_set *handlers, diagnostic_engine *engine)
{
    ORV_ASSERT_IN(decoded->canonical_count <= 2, "common_handle_option_auto");
    // The table is ordered by trigger: the trigger's implications are the run
    // that starts where a binary search finds it, in the order they apply.
    const implication *rule = std::lower_bound(
        rules, rules + count, decoded->code,
        [](const implication &entry, uint32_t code) { return entry.trigger < code; });
    for (; rule != rules + count && rule->trigger == decoded->code; rule++) {
        if (option_set_explicitly(marks, rule->implied))
            continue;
        apply_generated_option(options, marks, rule->implied, nullptr,
                               implied_value(rule, options, decoded->value), language_mask, kind,
                               location, handlers, true, engine);
    }
}

// A language without implications returns at once.
#define IMPLICATION_HANDLER(name, table)                                                           \
    bool name(option_values *options, option_values *marks, const parsed_option *decoded,          \
              uint32_t language_mask, int kind, location_t location,                               \
              const option_handler_set *handlers, diagnostic_engine *engine)                       \
    {                                                                                              \
        if ((table).count != 0)                                                                    \
            apply_implications((table).rules, (table).count, options, marks, decoded,              \
                               language_mask, kind, location, handlers, engine);                   \
        return true;                                                                               \
    }

IMPLICATION_HANDLER(common_handle_option_auto, common_implications)
IMPLICATION_HANDLER(ada_handle_option_auto, language_implications[0])
IMPLICATION_HANDLER(adascil_handle_option_auto, language_implications[1])
IMPLICATION_HANDLER(adawhy_handle_option_auto, language_implications[2])
IMPLICATION_HANDLER(brig_handle_option_auto, language_implications[3])
IMPLICATION_HANDLER(c_handle_option_auto, language_implications[4])
IMPLICATION_HANDLER(cxx_handle_option_auto, language_implications[5])
IMPLICATION_HANDLER(d_handle_option_auto, language_implications[6])
IMPLICATION_HANDLER(fortran_handle_option_auto, language_implications[7])
IMPLICATION_HANDLER(lto_handle_option_auto, language_implications[8])
IMPLICATION_HANDLER(ltopeek_handle_option_auto, language_implications[9])
IMPLICATION_HANDLER(objc_handle_option_auto, language_implications[10])
IMPLICATION_HANDLER(objcxx_handle_option_auto, language_implications[11])

#undef IMPLICATION_HANDLER

}  // namespace orv
