// Turning a warning into an error or back ("-Werror=", "-Wno-error=" and the
// like): the option's diagnostic kind is changed and, when enabling, the
// warning itself is switched on.
#include <cstdlib>

#include "options/option_apply.h"
#include "options/option_enums.h"
#include "support/assertion.h"

namespace orv {

// Resolves an alias, changes the diagnostic kind of the option to KIND, and when ENABLE is set
// also applies the option through apply_generated_option with a checked argument.
void control_warning_option(uint32_t code, int kind, const char *argument, bool enable,
                            location_t location, uint32_t language_mask,
                            const option_handler_set *handlers, option_values *options,
                            option_values *marks, diagnostic_engine *engine)
{
    const option_descriptor *row = &option_table[code];
    if (row->alias_code != OPTION_NONE) {
        // Only plain aliases are accepted; an inverting or separate-only alias is asserted
        // against. An alias's own argument replaces ARGUMENT.
        ORV_ASSERT_IN(!(row->bits & (OPTBIT_ALIAS_IF_SEPARATE | OPTBIT_ALIAS_INVERTS)),
                      "control_warning_option");
        if (option_alias_argument(row) != nullptr)
            argument = option_alias_argument(row);
        code = row->alias_code;
    }
    // Ignored and withdrawn options change nothing, not even their kind.
    if (code == OPTION_IGNORED || code == OPTION_WITHDRAWN)
        return;
    if (engine != nullptr)
        diagnostic_engine_reclassify(engine, int(code), kind, location);
    row = &option_table[code];
    // When disabling, or for variable kinds other than flag, size and enum, only the diagnostic
    // kind changes.
    if (!enable || (row->variable_kind != VARKIND_FLAG && row->variable_kind != VARKIND_SIZE &&
                    row->variable_kind != VARKIND_ENUM))
        return;

    int64_t value = 1;
    // An empty argument counts as none unless the row accepts empty arguments. A joined option
    // then reports a missing argument.
    if (argument != nullptr && argument[0] == '\0' && !(row->bits & OPTBIT_EMPTY_ARGUMENT))
        argument = nullptr;
    if ((row->class_flags & OPTCLASS_JOINED) && argument == nullptr) {
        report_decode_errors(location, code, option_text(row), nullptr, OPTERR_MISSING_ARGUMENT,
                             language_mask);
        return;
    }
    if ((row->bits & (OPTBIT_INTEGER | OPTBIT_WIDE)) && argument != nullptr) {
        int error = 0;
        // An accepted empty argument gives 0. The value is saturated only when parsing succeeds.
        value = argument[0] == '\0'
                    ? 0
                    : parse_integer_argument(argument, &error, row->bits & OPTBIT_SIZE_SUFFIX);
        if (error != 0)
            report_decode_errors(location, code, option_text(row), argument, OPTERR_BAD_INTEGER,
                                 language_mask);
        else
            value = saturate_integer_argument(code, value);
    }
    if (row->variable_kind == VARKIND_ENUM && argument != nullptr) {
        const enum_value_entry *values = enum_table[row->enum_index].values;
        // An unknown word is reported and nothing is applied. A known value is given the table's
        // own text, so the spelling that gets applied is the canonical one.
        if (!enum_text_to_value(values, argument, language_mask, &value)) {
            report_decode_errors(location, code, option_text(row), argument, OPTERR_BAD_ENUM_VALUE,
                                 language_mask);
            return;
        }
        const char *canonical;
        if (enum_value_to_text(values, value, language_mask, &canonical))
            argument = canonical;
    }
    apply_generated_option(options, marks, code, argument, value, language_mask, kind, location,
                           handlers, false, engine);
}

}  // namespace orv
