// The x86 processor table: the names that "-march=" accepts (the first
// ARCH_PRESET_MARCH_COUNT rows) followed by processor-type names used only to
// identify a host processor, each with its processor kind, scheduling model,
// 128-bit feature mask, CPU model and priority. The driver only stores and
// lists these values; their meaning belongs to the compilers proper. Also the
// names of the processor kinds, which "-mtune=" accepts, in kind order.
#pragma once

#include <cstdint>

namespace orv {

enum processor_kind : uint32_t {
    PROCESSOR_GENERIC = 0,
    PROCESSOR_I386 = 1,
    PROCESSOR_I486 = 2,
    PROCESSOR_PENTIUM = 3,
    PROCESSOR_LAKEMONT = 4,
    PROCESSOR_PENTIUMPRO = 5,
    PROCESSOR_PENTIUM4 = 6,
    PROCESSOR_NOCONA = 7,
    PROCESSOR_CORE2 = 8,
    PROCESSOR_NEHALEM = 9,
    PROCESSOR_SANDYBRIDGE = 10,
    PROCESSOR_HASWELL = 11,
    PROCESSOR_BONNELL = 12,
    PROCESSOR_SILVERMONT = 13,
    PROCESSOR_GOLDMONT = 14,
    PROCESSOR_GOLDMONT_PLUS = 15,
    PROCESSOR_TREMONT = 16,
    PROCESSOR_KNL = 17,
    PROCESSOR_KNM = 18,
    PROCESSOR_SKYLAKE = 19,
    PROCESSOR_SKYLAKE_AVX512 = 20,
    PROCESSOR_CANNONLAKE = 21,
    PROCESSOR_ICELAKE_CLIENT = 22,
    PROCESSOR_ICELAKE_SERVER = 23,
    PROCESSOR_CASCADELAKE = 24,
    PROCESSOR_TIGERLAKE = 25,
    PROCESSOR_COOPERLAKE = 26,
    PROCESSOR_INTEL = 27,
    PROCESSOR_GEODE = 28,
    PROCESSOR_K6 = 29,
    PROCESSOR_ATHLON = 30,
    PROCESSOR_K8 = 31,
    PROCESSOR_AMDFAM10 = 32,
    PROCESSOR_BDVER1 = 33,
    PROCESSOR_BDVER2 = 34,
    PROCESSOR_BDVER3 = 35,
    PROCESSOR_BDVER4 = 36,
    PROCESSOR_BTVER1 = 37,
    PROCESSOR_BTVER2 = 38,
    PROCESSOR_ZNVER1 = 39,
    PROCESSOR_ZNVER2 = 40,
    PROCESSOR_ZNVER3 = 41,
};

constexpr uint32_t PROCESSOR_KIND_COUNT = 42;

struct arch_preset {
    const char *name;
    uint32_t processor_kind;  // index into tuning_model_names
    uint32_t schedule;        // scheduling model
    uint64_t features[2];     // feature mask: low word, high word
    uint32_t cpu_model;
    uint32_t priority;
};

constexpr uint32_t ARCH_PRESET_COUNT = 97;
constexpr uint32_t ARCH_PRESET_MARCH_COUNT = 90;

extern const arch_preset arch_preset_table[ARCH_PRESET_COUNT];
extern const char *const tuning_model_names[PROCESSOR_KIND_COUNT];

}  // namespace orv
