// The x86 instruction-set features: each "-m" feature option stores one bit in
// one of the two 64-bit instruction-set words of the options record. Turning a
// feature on also turns on every feature it requires (its enable set);
// turning it off also turns off every feature that requires it (its disable
// set). The sets are fixed per feature (the feature rows of options.def name
// them; the generator writes x86_feature_sets); the masks are computed from
// the option rows by x86_tables_initializer, which runs at start-up.
#pragma once

#include <cstdint>

#include "options/option_table.h"

namespace orv {

// A set of features: bits of the first and of the second instruction-set word.
struct isa_mask {
    uint64_t first;
    uint64_t second;
};

// The features that a feature option turns on with it (those it needs) and
// turns off with it (those that need it), as option codes; 0 ends a list.
struct isa_feature_sets {
    uint16_t feature;
    uint16_t needs[12];
    uint16_t needed_by[30];
};

struct isa_feature_masks {
    isa_mask single;
    isa_mask enable;   // the feature and every feature it requires
    isa_mask disable;  // the feature and every feature that requires it
};

constexpr uint32_t X86_FEATURE_COUNT = 78;

// In code order.
extern const isa_feature_sets x86_feature_sets[X86_FEATURE_COUNT];
extern isa_feature_masks x86_feature_masks[X86_FEATURE_COUNT];

// Fills x86_feature_masks; runs as a start-up constructor.
void x86_tables_initializer();

// The index of the feature of option CODE in the tables, or -1.
int x86_feature_index(uint32_t code);

}  // namespace orv
