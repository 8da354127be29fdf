// Word-to-value and value-to-word searches of the enumerations.
#include "options/option_enums.h"

#include <cstring>

#include "support/assertion.h"

namespace orv {

// Driver-only entries are visible only when the mask includes the driver class.
static bool entry_admitted(const enum_value_entry *entry, uint32_t language_mask)
{
    return !(entry->flags & ENUM_DRIVER_ONLY) || (language_mask & OPTCLASS_DRIVER);
}

bool enum_text_to_value(const enum_value_entry *values, const char *text, uint32_t language_mask,
                        int64_t *value)
{
    // A list ends at the entry with null text. The first admitted exact match wins, so a duplicate
    // word later in the list is never returned.
    for (const enum_value_entry *entry = values; entry->text != nullptr; entry++) {
        if (entry_admitted(entry, language_mask) && std::strcmp(entry->text, text) == 0) {
            *value = entry->value;
            return true;
        }
    }
    return false;
}

bool enum_value_to_text(const enum_value_entry *values, int64_t value, uint32_t language_mask,
                        const char **text)
{
    // Prefers an admitted entry marked canonical. Otherwise it hands back the first admitted
    // match's text (or null) but still returns false, so convert_argument keeps its own word.
    const enum_value_entry *first = nullptr;
    for (const enum_value_entry *entry = values; entry->text != nullptr; entry++) {
        if (entry->value != value || !entry_admitted(entry, language_mask))
            continue;
        if (entry->flags & ENUM_CANONICAL) {
            *text = entry->text;
            return true;
        }
        if (first == nullptr)
            first = entry;
    }
    *text = first != nullptr ? first->text : nullptr;
    return false;
}

bool opt_enum_arg_to_value(uint32_t code, const char *text, uint32_t language_mask, int64_t *value)
{
    const option_descriptor *row = &option_table[code];
    ORV_ASSERT_IN(row->variable_kind == VARKIND_ENUM, "opt_enum_arg_to_value");
    return enum_text_to_value(enum_table[row->enum_index].values, text, language_mask, value);
}

}  // namespace orv
