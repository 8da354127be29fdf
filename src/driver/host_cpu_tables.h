// The tables of host CPU detection: the processor features with the cpuid
// bit that reports each (the switches of -march=native in their output order,
// then the features that only steer the choice of name) and the Intel family
// 6 models with their processor names.
#pragma once

#include <cstdint>

namespace orv {

enum host_cpu_feature {
    FEATURE_MMX,
    FEATURE_3DNOW,
    FEATURE_SSE,
    FEATURE_SSE2,
    FEATURE_SSE3,
    FEATURE_SSSE3,
    FEATURE_SSE4A,
    FEATURE_CX16,
    FEATURE_SAHF,
    FEATURE_MOVBE,
    FEATURE_AES,
    FEATURE_SHA,
    FEATURE_PCLMUL,
    FEATURE_POPCNT,
    FEATURE_ABM,
    FEATURE_LWP,
    FEATURE_FMA,
    FEATURE_FMA4,
    FEATURE_XOP,
    FEATURE_BMI,
    FEATURE_SGX,
    FEATURE_BMI2,
    FEATURE_PCONFIG,
    FEATURE_WBNOINVD,
    FEATURE_TBM,
    FEATURE_AVX,
    FEATURE_AVX2,
    FEATURE_SSE4_2,
    FEATURE_SSE4_1,
    FEATURE_LZCNT,
    FEATURE_RTM,
    FEATURE_HLE,
    FEATURE_RDRND,
    FEATURE_F16C,
    FEATURE_FSGSBASE,
    FEATURE_RDSEED,
    FEATURE_PRFCHW,
    FEATURE_ADX,
    FEATURE_FXSR,
    FEATURE_XSAVE,
    FEATURE_XSAVEOPT,
    FEATURE_AVX512F,
    FEATURE_AVX512ER,
    FEATURE_AVX512CD,
    FEATURE_AVX512PF,
    FEATURE_PREFETCHWT1,
    FEATURE_CLFLUSHOPT,
    FEATURE_XSAVEC,
    FEATURE_XSAVES,
    FEATURE_AVX512DQ,
    FEATURE_AVX512BW,
    FEATURE_AVX512VL,
    FEATURE_AVX512IFMA,
    FEATURE_AVX512VBMI,
    FEATURE_AVX5124FMAPS,
    FEATURE_AVX5124VNNIW,
    FEATURE_CLWB,
    FEATURE_MWAITX,
    FEATURE_CLZERO,
    FEATURE_PKU,
    FEATURE_RDPID,
    FEATURE_GFNI,
    FEATURE_SHSTK,
    FEATURE_AVX512VBMI2,
    FEATURE_AVX512VNNI,
    FEATURE_VAES,
    FEATURE_VPCLMULQDQ,
    FEATURE_AVX512BITALG,
    FEATURE_AVX512VPOPCNTDQ,
    FEATURE_MOVDIRI,
    FEATURE_MOVDIR64B,
    FEATURE_WAITPKG,
    FEATURE_CLDEMOTE,
    FEATURE_PTWRITE,
    FEATURE_AVX512BF16,
    FEATURE_ENQCMD,
    FEATURE_AVX512VP2INTERSECT,
    // Not switches: read only to choose the processor name.
    FEATURE_CMPXCHG8B,
    FEATURE_CMOV,
    FEATURE_OSXSAVE,
    FEATURE_LONG_MODE,
    FEATURE_3DNOWP,
    HOST_CPU_FEATURE_COUNT
};

// The features before FEATURE_CMPXCHG8B are the switches of -march=native.
constexpr int HOST_CPU_SWITCH_COUNT = FEATURE_CMPXCHG8B;

// The cpuid leaves (and sub-leaves) that report features.
enum host_cpu_leaf {
    LEAF_1,
    LEAF_7_0,
    LEAF_7_1,
    LEAF_D_1,
    LEAF_14_0,
    LEAF_80000001,
    LEAF_80000008,
    HOST_CPU_LEAF_COUNT
};

enum host_cpu_register { REG_EAX, REG_EBX, REG_ECX, REG_EDX };

struct host_cpu_feature_bit {
    host_cpu_feature feature;  // the row's own index
    const char *name;          // switch name after "-m" / "-mno-"; null for the last five
    host_cpu_leaf leaf;
    host_cpu_register reg;
    uint8_t bit;
};

extern const host_cpu_feature_bit host_cpu_feature_bits[HOST_CPU_FEATURE_COUNT];

// A family 6 model. With UPGRADE_FEATURE present the name is UPGRADE_NAME.
struct host_cpu_model_name {
    uint8_t model;
    const char *name;
    host_cpu_feature upgrade_feature;
    const char *upgrade_name;  // null when the model has one name
};

extern const host_cpu_model_name host_cpu_family6_models[];
extern const int host_cpu_family6_model_count;

}  // namespace orv
