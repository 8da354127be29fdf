// Host CPU detection: vendor, family and model from cpuid leaves 0 and 1, the
// feature bits of the standard and extended leaves (less those the operating
// system does not save), the cache parameters, and from them the processor
// class and name.
#include "driver/host_cpu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/host_cpu_cache.h"
#include "driver/host_cpu_provider.h"
#include "driver/host_cpu_tables.h"
#include "driver/run_state_process.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The EBX word of leaf 0: the first four letters of the vendor text.
static const uint32_t VENDOR_INTEL = 0x756e6547;     // "Genu"
static const uint32_t VENDOR_AMD = 0x68747541;       // "Auth"
static const uint32_t VENDOR_CENTAUR = 0x746e6543;   // "Cent"
static const uint32_t VENDOR_CYRIX = 0x69727943;     // "Cyri"
static const uint32_t VENDOR_NATIONAL = 0x646f6547;  // "Geod"

// XCR0 state bits: SSE and AVX registers; then also the opmask and the
// AVX-512 upper halves and upper registers.
static const uint64_t XCR0_AVX_STATE = 0x6;
static const uint64_t XCR0_AVX512_STATE = 0xe6;

// Every processor with cpuid falls into one of these classes (the i386 answer
// is given before a class is chosen).
enum processor_class {
    CLASS_I486,
    CLASS_PENTIUM,
    CLASS_PENTIUMPRO,
    CLASS_PENTIUM4,
    CLASS_GEODE,
    CLASS_K6,
    CLASS_ATHLON,
    CLASS_K8,
    CLASS_AMDFAM10,
    CLASS_BDVER1,
    CLASS_BDVER2,
    CLASS_BDVER3,
    CLASS_BDVER4,
    CLASS_BTVER1,
    CLASS_BTVER2,
    CLASS_ZNVER1,
    CLASS_ZNVER2,
    CLASS_ZNVER3,
    CLASS_GENERIC
};

// Filled by detect_host_cpu and then only read by the classifying and naming functions.
struct host_cpu_state {
    bool arch;  // answering "arch", not "tune"
    // The EBX word of leaf 0, compared with the VENDOR_ constants.
    uint32_t vendor;
    // Family and model combine the basic and extended fields of leaf 1 as detect_host_cpu computes
    // them.
    unsigned family;
    unsigned model;
    uint32_t max_level;           // highest standard leaf
    uint32_t max_extended_level;  // highest extended leaf
    // Indexed by host_cpu_feature; switch_list reads has[i] together with the name in row i of
    // host_cpu_feature_bits.
    bool has[HOST_CPU_FEATURE_COUNT];
};

static cpuid_registers read_leaf(uint32_t leaf, uint32_t subleaf)
{
    // Every cpuid read goes through the installed provider, so the answers come from whatever
    // provider is in use.
    const host_cpu_provider *p = host_cpu_provider_in_use;
    return p->cpuid(p->context, leaf, subleaf);
}

static uint32_t register_value(const cpuid_registers &r, host_cpu_register reg)
{
    switch (reg) {
    case REG_EAX:
        return r.eax;
    case REG_EBX:
        return r.ebx;
    case REG_ECX:
        return r.ecx;
    case REG_EDX:
        return r.edx;
    }
    // Reached only for a value outside the four registers.
    return 0;
}

// Reads every leaf that reports features (a leaf beyond the processor's
// highest counts as all zero) and sets the feature flags.
static void read_features(host_cpu_state *s, const cpuid_registers &leaf1)
{
    // Zero-initialised, so every bit of a leaf that is not read stays clear and its features read
    // as absent.
    cpuid_registers leaves[HOST_CPU_LEAF_COUNT] = {};
    leaves[LEAF_1] = leaf1;
    if (s->max_level >= 7) {
        leaves[LEAF_7_0] = read_leaf(7, 0);
        leaves[LEAF_7_1] = read_leaf(7, 1);
    }
    if (s->max_level >= 13)
        leaves[LEAF_D_1] = read_leaf(0xd, 1);
    if (s->max_level >= 0x14)
        leaves[LEAF_14_0] = read_leaf(0x14, 0);
    // The extended maximum is read unconditionally and kept, because cache_text and amd_class test
    // it later.
    s->max_extended_level = read_leaf(0x80000000u, 0).eax;
    if (s->max_extended_level >= 0x80000001u)
        leaves[LEAF_80000001] = read_leaf(0x80000001u, 0);
    if (s->max_extended_level >= 0x80000008u)
        leaves[LEAF_80000008] = read_leaf(0x80000008u, 0);

    // Each row names a leaf, a register and a bit. For example, bit 5 of a register holding 0x20
    // gives (0x20 >> 5) & 1 = 1.
    for (const host_cpu_feature_bit &row : host_cpu_feature_bits)
        s->has[row.feature] = (register_value(leaves[row.leaf], row.reg) >> row.bit) & 1;
}

// Clears the features whose registers the operating system does not save.
static void drop_unsaved_features(host_cpu_state *s)
{
    static const host_cpu_feature avx_features[] = {
        FEATURE_AVX, FEATURE_AVX2,  FEATURE_FMA,      FEATURE_FMA4,   FEATURE_F16C,
        FEATURE_XOP, FEATURE_XSAVE, FEATURE_XSAVEOPT, FEATURE_XSAVES, FEATURE_XSAVEC,
    };
    static const host_cpu_feature avx512_features[] = {
        FEATURE_AVX512F,  FEATURE_AVX512ER, FEATURE_AVX512PF, FEATURE_AVX512CD,
        FEATURE_AVX512DQ, FEATURE_AVX512BW, FEATURE_AVX512VL,
    };
    // Without OSXSAVE, xcr0 stays 0, so both masks below fail and every AVX and AVX-512 feature is
    // cleared.
    uint64_t xcr0 = 0;
    if (s->has[FEATURE_OSXSAVE]) {
        const host_cpu_provider *p = host_cpu_provider_in_use;
        xcr0 = p->read_xcr0(p->context);
    }
    // All bits of a mask must be set. For example, xcr0 = 0x7 keeps the AVX features (0x7 & 0x6 =
    // 0x6) but drops the AVX-512 ones (0x7 & 0xe6 = 0x6, not 0xe6).
    if ((xcr0 & XCR0_AVX_STATE) != XCR0_AVX_STATE) {
        for (host_cpu_feature f : avx_features)
            s->has[f] = false;
    }
    if ((xcr0 & XCR0_AVX512_STATE) != XCR0_AVX512_STATE) {
        for (host_cpu_feature f : avx512_features)
            s->has[f] = false;
    }
}

// The "--param" cache text for -mtune=native ("" when the vendor's leaves
// describe no cache).
static char *cache_text(const host_cpu_state *s)
{
    switch (s->vendor) {
    case VENDOR_AMD:
    case VENDOR_CENTAUR:
    case VENDOR_CYRIX:
    case VENDOR_NATIONAL: {
        if (s->max_extended_level < 0x80000005u)
            return strdup_or_exit("");
        // The top byte of ECX is passed as the level-1 size and the low byte as the line size.
        uint32_t ecx = read_leaf(0x80000005u, 0).ecx;
        host_cpu_cache level2 = {};
        // Without extended leaf 0x80000006, level2 stays zero and the text reports an l2 size of
        // 0.
        if (s->max_extended_level >= 0x80000006u)
            query_extended_l2_cache(&level2);
        return format_cache_params(ecx >> 24, ecx & 0xff, level2.size_kib);
    }
    case VENDOR_INTEL: {
        unsigned l2_size;
        // The first argument is true only for family 15 model 6. The size written to l2_size is
        // not used here.
        return decode_cache_descriptors(s->family == 15 && s->model == 6, s->max_level,
                                        s->max_extended_level, &l2_size);
    }
    default:
        return strdup_or_exit("");
    }
}

// The first matching test decides, so each test sees only processors that failed all earlier ones.
// For example, a processor with both AVX2 and XOP is classed bdver4.
static processor_class amd_class(const host_cpu_state *s)
{
    const bool *has = s->has;
    // EAX of leaf 0x80000002 holds the first four letters of the brand text, compared here with
    // the Geode vendor word.
    if (s->max_extended_level >= 0x80000002u && read_leaf(0x80000002u, 0).eax == VENDOR_NATIONAL)
        return CLASS_GEODE;
    if (has[FEATURE_MOVBE] && s->family == 0x16)
        return CLASS_BTVER2;
    if (has[FEATURE_VAES])
        return CLASS_ZNVER3;
    if (has[FEATURE_CLWB])
        return CLASS_ZNVER2;
    if (has[FEATURE_CLZERO])
        return CLASS_ZNVER1;
    if (has[FEATURE_AVX2])
        return CLASS_BDVER4;
    if (has[FEATURE_XSAVEOPT])
        return CLASS_BDVER3;
    if (has[FEATURE_BMI])
        return CLASS_BDVER2;
    if (has[FEATURE_XOP])
        return CLASS_BDVER1;
    if (has[FEATURE_SSE4A] && has[FEATURE_SSSE3])
        return CLASS_BTVER1;
    if (has[FEATURE_SSE4A])
        return CLASS_AMDFAM10;
    if (has[FEATURE_SSE2] || has[FEATURE_LONG_MODE])
        return CLASS_K8;
    if (has[FEATURE_3DNOWP] && s->family == 6)
        return CLASS_ATHLON;
    if (has[FEATURE_MMX])
        return CLASS_K6;
    return CLASS_PENTIUM;
}

static processor_class centaur_class(const host_cpu_state *s)
{
    // Family 5, and family 6 models 6 to 8, fall into the i486 class; under "arch", processor_name
    // turns these into the winchip or c3 names.
    if (s->family == 5 && (s->has[FEATURE_3DNOW] || s->has[FEATURE_MMX]))
        return CLASS_I486;
    if (s->family == 6) {
        if (s->has[FEATURE_LONG_MODE])
            return CLASS_K8;
        if (s->model >= 9)
            return CLASS_PENTIUMPRO;
        if (s->model >= 6)
            return CLASS_I486;
    }
    return CLASS_GENERIC;
}

static processor_class processor_class_of(const host_cpu_state *s)
{
    if (s->vendor == VENDOR_AMD)
        return amd_class(s);
    if (s->vendor == VENDOR_CENTAUR)
        return centaur_class(s);
    // Vendors other than AMD and Centaur are classed by family alone; for example, family 6 gives
    // the pentiumpro class.
    switch (s->family) {
    case 4:
        return CLASS_I486;
    case 5:
        return CLASS_PENTIUM;
    case 6:
        return CLASS_PENTIUMPRO;
    case 15:
        return CLASS_PENTIUM4;
    default:
        return CLASS_GENERIC;
    }
}

// The -march name of a family 6 processor whose model is not in the table,
// from its most telling feature.
static const char *unlisted_family6_arch_name(const host_cpu_state *s)
{
    const bool *has = s->has;
    bool centaur = s->vendor == VENDOR_CENTAUR;
    // Within each branch the tests run from the feature found on the fewest processors down, and
    // the first hit names the processor.
    if (has[FEATURE_AVX]) {
        if (has[FEATURE_AVX512VP2INTERSECT])
            return "tigerlake";
        if (has[FEATURE_AVX512BF16])
            return "cooperlake";
        if (has[FEATURE_WBNOINVD])
            return "icelake-server";
        if (has[FEATURE_AVX512BITALG])
            return "icelake-client";
        if (has[FEATURE_AVX512VBMI])
            return "cannonlake";
        if (has[FEATURE_AVX5124VNNIW])
            return "knm";
        if (has[FEATURE_AVX512ER])
            return "knl";
        if (has[FEATURE_AVX512F])
            return "skylake-avx512";
        if (has[FEATURE_CLFLUSHOPT])
            return "skylake";
        if (has[FEATURE_ADX])
            return "broadwell";
        if (has[FEATURE_AVX2])
            return "haswell";
        return "sandybridge";
    }
    if (has[FEATURE_SSE4_2]) {
        if (has[FEATURE_GFNI])
            return "tremont";
        if (has[FEATURE_SGX])
            return "goldmont-plus";
        if (has[FEATURE_XSAVE])
            return "goldmont";
        if (has[FEATURE_MOVBE])
            return "silvermont";
        return "nehalem";
    }
    if (has[FEATURE_SSSE3])
        return has[FEATURE_MOVBE] ? "bonnell" : "core2";
    if (has[FEATURE_LONG_MODE])
        return "x86-64";
    if (has[FEATURE_SSE3])
        return centaur ? "c7" : "pentium-m";
    if (has[FEATURE_SSE2])
        return "pentium-m";
    if (has[FEATURE_SSE]) {
        if (centaur)
            return s->model >= 9 ? "nehemiah" : "c3-2";
        return "pentium3";
    }
    if (has[FEATURE_MMX])
        return "pentium2";
    return "pentiumpro";
}

static const char *pentiumpro_name(const host_cpu_state *s)
{
    // The first row with the same model decides, and its upgrade name is used only when that row
    // has one and the upgrade feature is present.
    for (int i = 0; i < host_cpu_family6_model_count; i++) {
        const host_cpu_model_name &row = host_cpu_family6_models[i];
        if (row.model != s->model)
            continue;
        if (row.upgrade_name != nullptr && s->has[row.upgrade_feature])
            return row.upgrade_name;
        return row.name;
    }
    // Under "tune", a model missing from the table gives "generic".
    return s->arch ? unlisted_family6_arch_name(s) : "generic";
}

static const char *generic_arch_name(const host_cpu_state *s)
{
    const bool *has = s->has;
    if (has[FEATURE_SSSE3])
        return "core2";
    if (has[FEATURE_SSE3])
        return has[FEATURE_LONG_MODE] ? "nocona" : "prescott";
    if (has[FEATURE_LONG_MODE])
        return "x86-64";
    if (has[FEATURE_SSE2])
        return "pentium4";
    if (has[FEATURE_CMOV])
        return "pentiumpro";
    if (has[FEATURE_MMX])
        return "pentium-mmx";
    if (has[FEATURE_CMPXCHG8B])
        return "pentium";
    return "i386";
}

static const char *processor_name(const host_cpu_state *s, processor_class cls)
{
    const bool *has = s->has;
    bool centaur = s->vendor == VENDOR_CENTAUR;
    // Under "tune", most classes give the base name, while "arch" may refine it from the features.
    switch (cls) {
    case CLASS_I486:
        if (s->arch && centaur) {
            if (s->model >= 6)
                return "c3";
            return has[FEATURE_3DNOW] ? "winchip2" : "winchip-c6";
        }
        return "i486";
    case CLASS_PENTIUM:
        return s->arch && has[FEATURE_MMX] ? "pentium-mmx" : "pentium";
    case CLASS_PENTIUMPRO:
        return pentiumpro_name(s);
    case CLASS_PENTIUM4:
        if (has[FEATURE_SSE3])
            return has[FEATURE_LONG_MODE] ? "nocona" : "prescott";
        return "pentium4";
    case CLASS_GEODE:
        return "geode";
    case CLASS_K6:
        return s->arch && has[FEATURE_3DNOW] ? "k6-3" : "k6";
    case CLASS_ATHLON:
        return s->arch && has[FEATURE_SSE] ? "athlon-4" : "athlon";
    case CLASS_K8:
        if (!s->arch)
            return "k8";
        if (centaur) {
            if (has[FEATURE_SSE4_1])
                return "nano-3000";
            if (has[FEATURE_SSSE3])
                return "nano";
            if (has[FEATURE_SSE3])
                return "eden-x2";
            return "k8";
        }
        return has[FEATURE_SSE3] ? "k8-sse3" : "k8";
    case CLASS_AMDFAM10:
        return "amdfam10";
    case CLASS_BDVER1:
        return "bdver1";
    case CLASS_BDVER2:
        return "bdver2";
    case CLASS_BDVER3:
        return "bdver3";
    case CLASS_BDVER4:
        return "bdver4";
    case CLASS_BTVER1:
        return "btver1";
    case CLASS_BTVER2:
        return "btver2";
    case CLASS_ZNVER1:
        return "znver1";
    case CLASS_ZNVER2:
        return "znver2";
    case CLASS_ZNVER3:
        return "znver3";
    case CLASS_GENERIC:
        return s->arch ? generic_arch_name(s) : "generic";
    }
    return "generic";
}

// " -mNAME" or " -mno-NAME" for every switch, in table order.
static char *switch_list(const host_cpu_state *s)
{
    size_t length = 0;
    for (int i = 0; i < HOST_CPU_SWITCH_COUNT; i++)
        length += std::strlen(host_cpu_feature_bits[i].name) + (s->has[i] ? 3 : 6);
    char *text = (char *)malloc_or_exit(length + 1);
    char *end = text;
    for (int i = 0; i < HOST_CPU_SWITCH_COUNT; i++) {
        const char *prefix = s->has[i] ? " -m" : " -mno-";
        join_strings_into(end, prefix, host_cpu_feature_bits[i].name, nullptr);
        // Moves end past the text just written, so the next switch is appended after it.
        end += std::strlen(end);
    }
    return text;
}

char *detect_host_cpu(int argument_count, const char **arguments)
{
    if (argument_count < 1)
        return nullptr;
    const char *kind = arguments[0];
    if (std::strcmp(kind, "arch") != 0 && std::strcmp(kind, "tune") != 0)
        return nullptr;

    // Zero-initialised, so without cpuid max_level stays 0 and the answer is "-march=i386" or
    // "-mtune=i386".
    host_cpu_state s = {};
    s.arch = std::strcmp(kind, "arch") == 0;
    const host_cpu_provider *p = host_cpu_provider_in_use;
    if (p->has_cpuid(p->context)) {
        cpuid_registers leaf0 = read_leaf(0, 0);
        s.max_level = leaf0.eax;
        s.vendor = leaf0.ebx;
    }
    if (s.max_level == 0)
        return join_strings("-m", kind, "=i386", nullptr);

    cpuid_registers leaf1 = read_leaf(1, 0);
    // Example: EAX 0x906EA gives model 0xE and family 6; for Intel or AMD, (0x906EA >> 12) & 0xf0
    // = 0x90 is added, so the model becomes 0x9E.
    s.model = (leaf1.eax >> 4) & 0xf;
    s.family = (leaf1.eax >> 8) & 0xf;
    bool intel_or_amd = s.vendor == VENDOR_INTEL || s.vendor == VENDOR_AMD;
    if (intel_or_amd && (s.family == 0xf || s.family == 6)) {
        s.model += (leaf1.eax >> 12) & 0xf0;
        // Only family 15 takes the extended family. For example, an extended field of 8 gives 15 +
        // 8 = 23 (0x17).
        if (s.family == 0xf)
            s.family += (leaf1.eax >> 20) & 0xff;
    }
    read_features(&s, leaf1);
    drop_unsaved_features(&s);

    // Only "tune" gets cache text and only "arch" gets switches; the other part is an empty heap
    // text, so both parts can be joined and freed the same way.
    char *cache = s.arch ? strdup_or_exit("") : cache_text(&s);
    const char *name = processor_name(&s, processor_class_of(&s));
    char *switches = s.arch ? switch_list(&s) : strdup_or_exit("");
    // The result has the form "--param ... -mtune=NAME" or "-march=NAME -m... -mno-...", and it is
    // new text, so both parts are freed below.
    char *result = join_strings(cache, "-m", kind, "=", name, switches, nullptr);
    free(switches);
    free(cache);
    return result;
}

}  // namespace orv
