// The masks computed from the x86 feature sets.
#include <cstddef>
#include <iterator>

#include "options/x86_features.h"
#include "support/assertion.h"

namespace orv {

isa_feature_masks x86_feature_masks[X86_FEATURE_COUNT];

// The bit that the row of feature option CODE sets.
static isa_mask x86_feature_bit(uint32_t code)
{
    const option_descriptor *row = &option_table[code];
    ORV_ASSERT(row->variable_kind == VARKIND_SET_BITS);
    uint64_t bit = uint64_t(row->value);
    if (row->variable_offset == offsetof(option_values, ix86_isa_flags))
        return {bit, 0};
    ORV_ASSERT(row->variable_offset == offsetof(option_values, ix86_isa_flags2));
    return {0, bit};
}

int x86_feature_index(uint32_t code)
{
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++)
        if (x86_feature_sets[i].feature == code)
            return int(i);
    return -1;
}

// The bit of FEATURE together with the bits of the listed features.
static isa_mask mask_of_list(uint16_t feature, const uint16_t *list, size_t length)
{
    isa_mask mask = x86_feature_bit(feature);
    for (size_t i = 0; i < length && list[i] != 0; i++) {
        isa_mask bit = x86_feature_bit(list[i]);
        mask.first |= bit.first;
        mask.second |= bit.second;
    }
    return mask;
}

__attribute__((constructor)) void x86_tables_initializer()
{
    for (uint32_t i = 0; i < X86_FEATURE_COUNT; i++) {
        const isa_feature_sets *sets = &x86_feature_sets[i];
        isa_feature_masks *masks = &x86_feature_masks[i];
        masks->single = x86_feature_bit(sets->feature);
        masks->enable = mask_of_list(sets->feature, sets->needs, std::size(sets->needs));
        masks->disable = mask_of_list(sets->feature, sets->needed_by, std::size(sets->needed_by));
    }
}

}  // namespace orv
