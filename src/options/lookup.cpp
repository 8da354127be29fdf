// Lookup by binary search, back chain and long-option abbreviation.
#include "options/option_lookup.h"

#include <cstring>

namespace orv {

// Flags of the prefix row "-gno-" (joined and undocumented and nothing else
// among languages, driver, target, common, joined and undocumented): a match
// there ends the lookup.
static constexpr uint32_t PREFIX_ROW_MASK = 0x1780fff;
static constexpr uint32_t PREFIX_ROW_FLAGS = OPTCLASS_JOINED | OPTCLASS_UNDOCUMENTED;

// The candidate of an abbreviated long option NAME (which began "--") found
// after row LO, or OPTION_UNKNOWN.
static uint32_t lookup_abbreviation(const char *name, uint32_t lo)
{
    size_t length = std::strlen(name);
    uint32_t candidate = OPTION_UNKNOWN;
    for (uint32_t i = lo + 1; i < option_count; i++) {
        const option_descriptor *row = &option_table[i];
        if (std::strncmp(option_text(row) + 1, name, length) != 0)
            break;
        if (i == lo + 1) {
            if (row->class_flags & OPTCLASS_JOINED)
                return OPTION_UNKNOWN;
            candidate = i;
            continue;
        }
        // "--opt" followed by its joined twin "--opt=" is one option.
        const option_descriptor *first = &option_table[lo + 1];
        bool twin =
            i == lo + 2 && candidate == lo + 1 && (row->class_flags & OPTCLASS_JOINED) &&
            row->text_length == first->text_length + 1 &&
            std::strncmp(option_text(row) + 1, option_text(first) + 1, first->text_length) == 0;
        if (!twin)
            return OPTION_UNKNOWN;
    }
    return candidate;
}

uint32_t lookup_option(const char *name, uint32_t language_mask)
{
    uint32_t lo = 0;
    uint32_t hi = option_count;
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        const option_descriptor *row = &option_table[mid];
        if (std::strncmp(name, option_text(row) + 1, row->text_length) < 0)
            hi = mid;
        else
            lo = mid;
    }

    uint32_t wrong_language = OPTION_NONE;
    for (uint32_t i = lo; i != OPTION_NONE; i = option_table[i].back_chain) {
        const option_descriptor *row = &option_table[i];
        if (std::strncmp(name, option_text(row) + 1, row->text_length) != 0)
            continue;
        if (name[row->text_length] != '\0' && !(row->class_flags & OPTCLASS_JOINED))
            continue;
        if ((row->class_flags & PREFIX_ROW_MASK) == PREFIX_ROW_FLAGS)
            return OPTION_UNKNOWN;
        if (row->class_flags & language_mask)
            return i;
        if (wrong_language == OPTION_NONE)
            wrong_language = i;
    }
    if (wrong_language != OPTION_NONE)
        return wrong_language;
    if (name[0] == '-')
        return lookup_abbreviation(name, lo);
    return OPTION_UNKNOWN;
}

void *option_variable_address(uint32_t code, option_values *options)
{
    uint16_t offset = option_table[code].variable_offset;
    if (offset == OPTION_NO_VARIABLE)
        return nullptr;
    return reinterpret_cast<char *>(options) + offset;
}

const void *option_variable_address(uint32_t code, const option_values *options)
{
    uint16_t offset = option_table[code].variable_offset;
    if (offset == OPTION_NO_VARIABLE)
        return nullptr;
    return reinterpret_cast<const char *>(options) + offset;
}

}  // namespace orv
