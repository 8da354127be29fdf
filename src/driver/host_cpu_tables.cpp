// The feature bits and the family 6 model names of host CPU detection.
#include "driver/host_cpu_tables.h"

namespace orv {

// Each row is a brace initializer listing the fields of host_cpu_feature_bit in declaration order
// (feature, name, leaf, reg, bit), so arguments must be given in that order.
#define ROW(feature, name, leaf, reg, bit)                                                         \
    {                                                                                              \
        feature, name, leaf, reg, bit                                                              \
    }

// The table is indexed by host_cpu_feature, so a feature's row is host_cpu_feature_bits[feature].
// LEAF and REG are enum values, not cpuid numbers: LEAF_7_0 is leaf 7 with sub-leaf 0. A new
// feature needs an enumerator and a row at the same position; the checks below fail the build
// otherwise. Rows may share a bit: abm and lzcnt both name LEAF_80000001, REG_ECX, bit 5.
constexpr host_cpu_feature_bit host_cpu_feature_bits[HOST_CPU_FEATURE_COUNT] = {
    ROW(FEATURE_MMX, "mmx", LEAF_1, REG_EDX, 23),
    ROW(FEATURE_3DNOW, "3dnow", LEAF_80000001, REG_EDX, 31),
    ROW(FEATURE_SSE, "sse", LEAF_1, REG_EDX, 25),
    ROW(FEATURE_SSE2, "sse2", LEAF_1, REG_EDX, 26),
    ROW(FEATURE_SSE3, "sse3", LEAF_1, REG_ECX, 0),
    ROW(FEATURE_SSSE3, "ssse3", LEAF_1, REG_ECX, 9),
    ROW(FEATURE_SSE4A, "sse4a", LEAF_80000001, REG_ECX, 6),
    ROW(FEATURE_CX16, "cx16", LEAF_1, REG_ECX, 13),
    ROW(FEATURE_SAHF, "sahf", LEAF_80000001, REG_ECX, 0),
    ROW(FEATURE_MOVBE, "movbe", LEAF_1, REG_ECX, 22),
    ROW(FEATURE_AES, "aes", LEAF_1, REG_ECX, 25),
    ROW(FEATURE_SHA, "sha", LEAF_7_0, REG_EBX, 29),
    ROW(FEATURE_PCLMUL, "pclmul", LEAF_1, REG_ECX, 1),
    ROW(FEATURE_POPCNT, "popcnt", LEAF_1, REG_ECX, 23),
    ROW(FEATURE_ABM, "abm", LEAF_80000001, REG_ECX, 5),
    ROW(FEATURE_LWP, "lwp", LEAF_80000001, REG_ECX, 15),
    ROW(FEATURE_FMA, "fma", LEAF_1, REG_ECX, 12),
    ROW(FEATURE_FMA4, "fma4", LEAF_80000001, REG_ECX, 16),
    ROW(FEATURE_XOP, "xop", LEAF_80000001, REG_ECX, 11),
    ROW(FEATURE_BMI, "bmi", LEAF_7_0, REG_EBX, 3),
    ROW(FEATURE_SGX, "sgx", LEAF_7_0, REG_EBX, 2),
    ROW(FEATURE_BMI2, "bmi2", LEAF_7_0, REG_EBX, 8),
    ROW(FEATURE_PCONFIG, "pconfig", LEAF_7_0, REG_EDX, 18),
    ROW(FEATURE_WBNOINVD, "wbnoinvd", LEAF_80000008, REG_EBX, 9),
    ROW(FEATURE_TBM, "tbm", LEAF_80000001, REG_ECX, 21),
    ROW(FEATURE_AVX, "avx", LEAF_1, REG_ECX, 28),
    ROW(FEATURE_AVX2, "avx2", LEAF_7_0, REG_EBX, 5),
    ROW(FEATURE_SSE4_2, "sse4.2", LEAF_1, REG_ECX, 20),
    ROW(FEATURE_SSE4_1, "sse4.1", LEAF_1, REG_ECX, 19),
    ROW(FEATURE_LZCNT, "lzcnt", LEAF_80000001, REG_ECX, 5),
    ROW(FEATURE_RTM, "rtm", LEAF_7_0, REG_EBX, 11),
    ROW(FEATURE_HLE, "hle", LEAF_7_0, REG_EBX, 4),
    ROW(FEATURE_RDRND, "rdrnd", LEAF_1, REG_ECX, 30),
    ROW(FEATURE_F16C, "f16c", LEAF_1, REG_ECX, 29),
    ROW(FEATURE_FSGSBASE, "fsgsbase", LEAF_7_0, REG_EBX, 0),
    ROW(FEATURE_RDSEED, "rdseed", LEAF_7_0, REG_EBX, 18),
    ROW(FEATURE_PRFCHW, "prfchw", LEAF_80000001, REG_ECX, 8),
    ROW(FEATURE_ADX, "adx", LEAF_7_0, REG_EBX, 19),
    ROW(FEATURE_FXSR, "fxsr", LEAF_1, REG_EDX, 24),
    ROW(FEATURE_XSAVE, "xsave", LEAF_1, REG_ECX, 26),
    ROW(FEATURE_XSAVEOPT, "xsaveopt", LEAF_D_1, REG_EAX, 0),
    ROW(FEATURE_AVX512F, "avx512f", LEAF_7_0, REG_EBX, 16),
    ROW(FEATURE_AVX512ER, "avx512er", LEAF_7_0, REG_EBX, 27),
    ROW(FEATURE_AVX512CD, "avx512cd", LEAF_7_0, REG_EBX, 28),
    ROW(FEATURE_AVX512PF, "avx512pf", LEAF_7_0, REG_EBX, 26),
    ROW(FEATURE_PREFETCHWT1, "prefetchwt1", LEAF_7_0, REG_ECX, 0),
    ROW(FEATURE_CLFLUSHOPT, "clflushopt", LEAF_7_0, REG_EBX, 23),
    ROW(FEATURE_XSAVEC, "xsavec", LEAF_D_1, REG_EAX, 1),
    ROW(FEATURE_XSAVES, "xsaves", LEAF_D_1, REG_EAX, 3),
    ROW(FEATURE_AVX512DQ, "avx512dq", LEAF_7_0, REG_EBX, 17),
    ROW(FEATURE_AVX512BW, "avx512bw", LEAF_7_0, REG_EBX, 30),
    ROW(FEATURE_AVX512VL, "avx512vl", LEAF_7_0, REG_EBX, 31),
    ROW(FEATURE_AVX512IFMA, "avx512ifma", LEAF_7_0, REG_EBX, 21),
    ROW(FEATURE_AVX512VBMI, "avx512vbmi", LEAF_7_0, REG_ECX, 1),
    ROW(FEATURE_AVX5124FMAPS, "avx5124fmaps", LEAF_7_0, REG_EDX, 3),
    ROW(FEATURE_AVX5124VNNIW, "avx5124vnniw", LEAF_7_0, REG_EDX, 2),
    ROW(FEATURE_CLWB, "clwb", LEAF_7_0, REG_EBX, 24),
    ROW(FEATURE_MWAITX, "mwaitx", LEAF_80000001, REG_ECX, 29),
    ROW(FEATURE_CLZERO, "clzero", LEAF_80000008, REG_EBX, 0),
    ROW(FEATURE_PKU, "pku", LEAF_7_0, REG_ECX, 4),
    ROW(FEATURE_RDPID, "rdpid", LEAF_7_0, REG_ECX, 22),
    ROW(FEATURE_GFNI, "gfni", LEAF_7_0, REG_ECX, 8),
    ROW(FEATURE_SHSTK, "shstk", LEAF_7_0, REG_ECX, 7),
    ROW(FEATURE_AVX512VBMI2, "avx512vbmi2", LEAF_7_0, REG_ECX, 6),
    ROW(FEATURE_AVX512VNNI, "avx512vnni", LEAF_7_0, REG_ECX, 11),
    ROW(FEATURE_VAES, "vaes", LEAF_7_0, REG_ECX, 9),
    ROW(FEATURE_VPCLMULQDQ, "vpclmulqdq", LEAF_7_0, REG_ECX, 10),
    ROW(FEATURE_AVX512BITALG, "avx512bitalg", LEAF_7_0, REG_ECX, 12),
    ROW(FEATURE_AVX512VPOPCNTDQ, "avx512vpopcntdq", LEAF_7_0, REG_ECX, 14),
    ROW(FEATURE_MOVDIRI, "movdiri", LEAF_7_0, REG_ECX, 27),
    ROW(FEATURE_MOVDIR64B, "movdir64b", LEAF_7_0, REG_ECX, 28),
    ROW(FEATURE_WAITPKG, "waitpkg", LEAF_7_0, REG_ECX, 5),
    ROW(FEATURE_CLDEMOTE, "cldemote", LEAF_7_0, REG_ECX, 25),
    ROW(FEATURE_PTWRITE, "ptwrite", LEAF_14_0, REG_EBX, 4),
    ROW(FEATURE_AVX512BF16, "avx512bf16", LEAF_7_1, REG_EAX, 5),
    ROW(FEATURE_ENQCMD, "enqcmd", LEAF_7_0, REG_ECX, 29),
    ROW(FEATURE_AVX512VP2INTERSECT, "avx512vp2intersect", LEAF_7_0, REG_EDX, 8),
    ROW(FEATURE_CMPXCHG8B, nullptr, LEAF_1, REG_EDX, 8),
    ROW(FEATURE_CMOV, nullptr, LEAF_1, REG_EDX, 15),
    ROW(FEATURE_OSXSAVE, nullptr, LEAF_1, REG_ECX, 27),
    ROW(FEATURE_LONG_MODE, nullptr, LEAF_80000001, REG_EDX, 29),
    ROW(FEATURE_3DNOWP, nullptr, LEAF_80000001, REG_EDX, 30),
};

#undef ROW

// Each row sits at the index of its feature, and exactly the switches have names.
static constexpr bool feature_rows_in_order()
{
    // Runs at compile time over every row, because it is called only from the static_assert below.
    for (int i = 0; i < HOST_CPU_FEATURE_COUNT; i++) {
        const host_cpu_feature_bit &row = host_cpu_feature_bits[i];
        // The first test catches a row that was inserted, dropped or moved, since every later row
        // then sits one index off. The second ties names to the switch range. Index 76
        // (avx512vp2intersect) is below HOST_CPU_SWITCH_COUNT, so it must have a name. Index 77
        // (FEATURE_CMPXCHG8B) is not, so its name must be null.
        if (row.feature != i || (row.name != nullptr) != (i < HOST_CPU_SWITCH_COUNT))
            return false;
    }
    // Reached only when all HOST_CPU_FEATURE_COUNT rows pass both tests.
    return true;
}
// Forces the order check at compile time. A misplaced row then stops the build instead of having
// detection read the wrong bit for a feature.
static_assert(feature_rows_in_order(), "feature rows out of enumeration order");
// Pins the number of switches. Adding or removing a switch enumerator breaks the build until this
// count is changed with it.
static_assert(HOST_CPU_SWITCH_COUNT == 77, "-march=native lists 77 switches");

// An ordinary model gets HOST_CPU_FEATURE_COUNT as its upgrade feature, a value that no feature
// has, and a null upgrade name, so it has only the one name.
#define MODEL(model, name)                                                                         \
    {                                                                                              \
        model, name, HOST_CPU_FEATURE_COUNT, nullptr                                               \
    }

// Rows are not sorted by model number, no model number is listed twice, and many models share a
// name. The model 0x55 row is the only one not built with MODEL: when FEATURE_AVX512VNNI is
// present, its upgrade_name is the name used.
const host_cpu_model_name host_cpu_family6_models[] = {
    MODEL(0x1c, "bonnell"),        MODEL(0x26, "bonnell"),
    MODEL(0x37, "silvermont"),     MODEL(0x4a, "silvermont"),
    MODEL(0x4c, "silvermont"),     MODEL(0x4d, "silvermont"),
    MODEL(0x5a, "silvermont"),     MODEL(0x5d, "silvermont"),
    MODEL(0x75, "silvermont"),     MODEL(0x5c, "goldmont"),
    MODEL(0x5f, "goldmont"),       MODEL(0x7a, "goldmont-plus"),
    MODEL(0x86, "tremont"),        MODEL(0x96, "tremont"),
    MODEL(0x9c, "tremont"),        MODEL(0x0f, "core2"),
    MODEL(0x17, "core2"),          MODEL(0x1d, "core2"),
    MODEL(0x1a, "nehalem"),        MODEL(0x1e, "nehalem"),
    MODEL(0x1f, "nehalem"),        MODEL(0x2e, "nehalem"),
    MODEL(0x25, "westmere"),       MODEL(0x2c, "westmere"),
    MODEL(0x2f, "westmere"),       MODEL(0x2a, "sandybridge"),
    MODEL(0x2d, "sandybridge"),    MODEL(0x3a, "ivybridge"),
    MODEL(0x3e, "ivybridge"),      MODEL(0x3c, "haswell"),
    MODEL(0x3f, "haswell"),        MODEL(0x45, "haswell"),
    MODEL(0x46, "haswell"),        MODEL(0x3d, "broadwell"),
    MODEL(0x47, "broadwell"),      MODEL(0x4f, "broadwell"),
    MODEL(0x56, "broadwell"),      MODEL(0x4e, "skylake"),
    MODEL(0x5e, "skylake"),        MODEL(0x8e, "skylake"),
    MODEL(0x9e, "skylake"),        MODEL(0xa5, "skylake"),
    MODEL(0xa6, "skylake"),        {0x55, "skylake-avx512", FEATURE_AVX512VNNI, "cascadelake"},
    MODEL(0x6a, "icelake-server"), MODEL(0x6c, "icelake-server"),
    MODEL(0x7d, "icelake-client"), MODEL(0x7e, "icelake-client"),
    MODEL(0x9d, "icelake-client"), MODEL(0x8c, "tigerlake"),
    MODEL(0x8d, "tigerlake"),      MODEL(0x57, "knl"),
    MODEL(0x66, "cannonlake"),     MODEL(0x85, "knm"),
};

#undef MODEL

// Derived from the array's size, so appending a row needs no other change.
const int host_cpu_family6_model_count =
    sizeof host_cpu_family6_models / sizeof host_cpu_family6_models[0];

}  // namespace orv
