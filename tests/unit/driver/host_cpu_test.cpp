// Host CPU detection on fixed register sets: vendors, families and models,
// the feature switches, the cache parameters, the fallbacks, the OSXSAVE
// guard of xgetbv and the bound of the cache-leaf loop; one run on the real
// processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/host_cpu.h"
#include "driver/host_cpu_cache.h"
#include "driver/host_cpu_provider.h"
#include "driver/run_state.h"

namespace orv {
namespace {

// Vendor words (EBX of leaf 0).
constexpr uint32_t GENU = 0x756e6547, AUTH = 0x68747541, CENT = 0x746e6543, CYRI = 0x69727943,
                   GEOD = 0x646f6547, HYGO = 0x6f677948;

// Feature bits by leaf and register.
constexpr uint32_t bit(int n)
{
    // Mask with only bit N set, used to build register values from bit numbers; N must be below
    // 32.
    return uint32_t(1) << n;
}
// leaf 1 EDX
constexpr uint32_t CX8 = bit(8), CMOV = bit(15), MMX = bit(23), FXSR = bit(24), SSE = bit(25),
                   SSE2 = bit(26);
// leaf 1 ECX
constexpr uint32_t SSE3 = bit(0), SSSE3 = bit(9), CX16 = bit(13), SSE41 = bit(19), SSE42 = bit(20),
                   MOVBE = bit(22), POPCNT = bit(23), XSAVE = bit(26), OSXSAVE = bit(27),
                   AVX = bit(28);
// leaf 7 sub-leaf 0 EBX
constexpr uint32_t SGX7 = bit(2), BMI7 = bit(3), AVX2_7 = bit(5), AVX512F7 = bit(16),
                   ADX7 = bit(19), CLFLUSHOPT7 = bit(23), CLWB7 = bit(24), AVX512ER7 = bit(27);
// leaf 7 sub-leaf 0 ECX and EDX, sub-leaf 1 EAX
constexpr uint32_t VBMI7C = bit(1), GFNI7C = bit(8), VAES7C = bit(9), VNNI7C = bit(11),
                   BITALG7C = bit(12);
constexpr uint32_t VNNIW7D = bit(2), VP2INTERSECT7D = bit(8);
constexpr uint32_t BF16_71A = bit(5);
// leaf 0x80000001 ECX and EDX, leaf 0x80000008 EBX
constexpr uint32_t LAHF_E = bit(0), ABM_E = bit(5), SSE4A_E = bit(6), PRFCHW_E = bit(8),
                   XOP_E = bit(11);
constexpr uint32_t LM_E = bit(29), TDNOWP_E = bit(30), TDNOW_E = bit(31);
constexpr uint32_t CLZERO_E8 = bit(0), WBNOINVD_E8 = bit(9);

// The switches of -march=native in their order.
const char *const switch_names[] = {
    "mmx",
    "3dnow",
    "sse",
    "sse2",
    "sse3",
    "ssse3",
    "sse4a",
    "cx16",
    "sahf",
    "movbe",
    "aes",
    "sha",
    "pclmul",
    "popcnt",
    "abm",
    "lwp",
    "fma",
    "fma4",
    "xop",
    "bmi",
    "sgx",
    "bmi2",
    "pconfig",
    "wbnoinvd",
    "tbm",
    "avx",
    "avx2",
    "sse4.2",
    "sse4.1",
    "lzcnt",
    "rtm",
    "hle",
    "rdrnd",
    "f16c",
    "fsgsbase",
    "rdseed",
    "prfchw",
    "adx",
    "fxsr",
    "xsave",
    "xsaveopt",
    "avx512f",
    "avx512er",
    "avx512cd",
    "avx512pf",
    "prefetchwt1",
    "clflushopt",
    "xsavec",
    "xsaves",
    "avx512dq",
    "avx512bw",
    "avx512vl",
    "avx512ifma",
    "avx512vbmi",
    "avx5124fmaps",
    "avx5124vnniw",
    "clwb",
    "mwaitx",
    "clzero",
    "pku",
    "rdpid",
    "gfni",
    "shstk",
    "avx512vbmi2",
    "avx512vnni",
    "vaes",
    "vpclmulqdq",
    "avx512bitalg",
    "avx512vpopcntdq",
    "movdiri",
    "movdir64b",
    "waitpkg",
    "cldemote",
    "ptwrite",
    "avx512bf16",
    "enqcmd",
    "avx512vp2intersect",
};
constexpr size_t SWITCH_COUNT = sizeof switch_names / sizeof switch_names[0];
// EachSwitchFromItsBit asserts that it has this same number of rows, so a switch added here
// without its bit row fails to compile.
static_assert(SWITCH_COUNT == 77);

// One answer of the fake processor: the leaf and sub-leaf it answers, and the four registers it
// returns.
struct leaf_value {
    uint32_t leaf;
    uint32_t subleaf;
    cpuid_registers regs;
};

// Builds a leaf_value. The helpers below fill only the registers a test needs and leave the rest
// zero.
leaf_value leaf(uint32_t number, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx,
                uint32_t edx)
{
    return leaf_value{number, subleaf, cpuid_registers{eax, ebx, ecx, edx}};
}
leaf_value leaf0(uint32_t max_level, uint32_t vendor)
{
    // Leaf 0 has the highest standard leaf in EAX and the vendor word in EBX; the tests give the
    // vendor in EBX alone.
    return leaf(0, 0, max_level, vendor, 0, 0);
}
leaf_value leaf1(uint32_t eax, uint32_t ecx, uint32_t edx)
{
    // Leaf 1 has family, model and stepping in EAX and feature bits in ECX and EDX; EBX stays
    // zero.
    return leaf(1, 0, eax, 0, ecx, edx);
}
leaf_value leaf7(uint32_t ebx, uint32_t ecx, uint32_t edx)
{
    return leaf(7, 0, 0, ebx, ecx, edx);
}
leaf_value ext0(uint32_t max_extended)
{
    // The highest extended leaf. Extended leaves above it are not read, as
    // LeavesBeyondTheHighestAreNotRead checks.
    return leaf(0x80000000u, 0, max_extended, 0, 0, 0);
}
leaf_value ext1(uint32_t ecx, uint32_t edx)
{
    return leaf(0x80000001u, 0, 0, 0, ecx, edx);
}
leaf_value ext5(uint32_t ecx)
{
    // Leaf 0x80000005 ECX: the level-1 data cache size in KiB in bits 24-31 and the line size in
    // the low byte. For example, 0x20020220 gives 32 KiB with 32-byte lines.
    return leaf(0x80000005u, 0, 0, 0, ecx, 0);
}
leaf_value ext6(uint32_t ecx)
{
    // Leaf 0x80000006 ECX: the level-2 size in KiB in bits 16-31, an associativity code in bits
    // 12-15 and the line size in the low byte.
    return leaf(0x80000006u, 0, 0, 0, ecx, 0);
}
leaf_value ext8(uint32_t ebx)
{
    return leaf(0x80000008u, 0, 0, ebx, 0, 0);
}

// A processor of fixed registers. Several values for one leaf and sub-leaf
// are returned by successive reads (the last one repeats); a leaf without a
// value reads as zeros unless FALLBACK answers it.
struct fake_cpu {
    // False makes the provider report no cpuid, after which detection reads no leaf at all.
    bool has_cpuid = true;
    std::vector<leaf_value> leaves;
    // What xgetbv returns, the enabled state bits. The tests use 7 for the x87, SSE and AVX
    // states, 3 without AVX, and 0xe7 with the AVX-512 states added.
    uint64_t xcr0 = 0;
    // Answers leaves that have no row in leaves; when unset, such leaves read as zeros.
    std::function<cpuid_registers(uint32_t, uint32_t)> fallback;

    // Counts of xgetbv reads and of cpuid reads per (leaf, sub-leaf), for tests that check what
    // detection read or skipped.
    int xcr0_reads = 0;
    std::map<std::pair<uint32_t, uint32_t>, int> reads;

    static bool provide_has_cpuid(void *context)
    {
        return static_cast<fake_cpu *>(context)->has_cpuid;
    }

    static cpuid_registers provide_cpuid(void *context, uint32_t number, uint32_t subleaf)
    {
        fake_cpu *cpu = static_cast<fake_cpu *>(context);
        // Counts the read first, then returns the n-th matching row, staying on the last one once
        // the rows run out. With two leaf-2 rows, read 0 gets the first and reads 1, 2 and on get
        // the second. The fallback or zeros apply only when no row matches.
        int n = cpu->reads[{number, subleaf}]++;
        std::vector<cpuid_registers> matches;
        for (const leaf_value &v : cpu->leaves) {
            if (v.leaf == number && v.subleaf == subleaf)
                matches.push_back(v.regs);
        }
        if (!matches.empty())
            return matches[std::min<size_t>(n, matches.size() - 1)];
        if (cpu->fallback)
            return cpu->fallback(number, subleaf);
        return cpuid_registers{0, 0, 0, 0};
    }

    static uint64_t provide_xcr0(void *context)
    {
        fake_cpu *cpu = static_cast<fake_cpu *>(context);
        // Each xgetbv call is counted, so XgetbvOnlyWithOsxsave can prove whether XCR0 was read.
        cpu->xcr0_reads++;
        return cpu->xcr0;
    }

    // Sums the reads over every sub-leaf of NUMBER.
    int reads_of(uint32_t number) const
    {
        int total = 0;
        for (const auto &entry : reads) {
            if (entry.first.first == number)
                total += entry.second;
        }
        return total;
    }
};

// Installs a fake processor as the provider for the scope of a test.
class scoped_cpu {
public:
    // Saves the provider in use and installs one that sends each call to CPU. The destructor puts
    // the saved provider back, so a test that stops early still leaves the real provider for
    // HostCpu.RealProcessor.
    explicit scoped_cpu(fake_cpu *cpu)
        : provider_{cpu, fake_cpu::provide_has_cpuid, fake_cpu::provide_cpuid,
                    fake_cpu::provide_xcr0},
          saved_(host_cpu_provider_in_use)
    {
        host_cpu_provider_in_use = &provider_;
    }
    ~scoped_cpu() { host_cpu_provider_in_use = saved_; }

private:
    // host_cpu_provider_in_use points at this member, so the scoped_cpu must live as long as
    // detection runs.
    host_cpu_provider provider_;
    const host_cpu_provider *saved_;
};

// Calls detect_host_cpu with the one argument KIND, copies the answer and frees it, since the
// caller owns it. A null answer fails the test and gives an empty string.
std::string detect(const char *kind)
{
    const char *arguments[] = {kind};
    const char *result = detect_host_cpu(1, arguments);
    EXPECT_NE(result, nullptr);
    std::string text = result != nullptr ? result : "";
    free(const_cast<char *>(result));
    return text;
}

// Installs CPU for this call only, so one fake_cpu can answer "arch" and then "tune" while its
// read counters keep adding up.
std::string detect_on(fake_cpu &cpu, const char *kind)
{
    scoped_cpu scope(&cpu);
    return detect(kind);
}

// "-march=NAME" and every switch, " -mX" for the names in ON (separated by
// blanks), " -mno-X" for the others.
std::string arch_text(const std::string &name, const std::string &on)
{
    std::set<std::string> enabled;
    std::istringstream words(on);
    for (std::string word; words >> word;)
        enabled.insert(word);
    // Walks switch_names in order, so the text has exactly the shape detection must give. For
    // example, arch_text("k6", "mmx") starts "-march=k6 -mmmx -mno-3dnow -mno-sse". Each name in
    // ON is erased once used; any name left over is not a switch.
    std::string text = "-march=" + name;
    for (const char *s : switch_names) {
        text += enabled.count(s) ? " -m" : " -mno-";
        text += s;
        enabled.erase(s);
    }
    // The streamed name is evaluated only when the check fails, so an empty set is never
    // dereferenced.
    EXPECT_TRUE(enabled.empty()) << "not a switch: " << *enabled.begin();
    return text;
}

// The name of an "arch" answer, after checking that every switch follows it
// once, in order, as " -mX" or " -mno-X".
std::string arch_name(const std::string &text)
{
    EXPECT_EQ(text.rfind("-march=", 0), 0u) << text;
    size_t end = text.find(' ');
    // The name runs from after "-march=" (7 characters) to the first blank.
    std::string name = text.substr(7, end == std::string::npos ? std::string::npos : end - 7);
    size_t at = end == std::string::npos ? text.size() : end;
    for (const char *s : switch_names) {
        std::string on = std::string(" -m") + s, off = std::string(" -mno-") + s;
        // A switch must end at a blank or at the end of the text. Without that check, " -msse"
        // would also match the start of " -msse2" or " -msse4a" and the position would go wrong.
        if (text.compare(at, off.size(), off) == 0 &&
            (at + off.size() == text.size() || text[at + off.size()] == ' '))
            at += off.size();
        else if (text.compare(at, on.size(), on) == 0 &&
                 (at + on.size() == text.size() || text[at + on.size()] == ' '))
            at += on.size();
        else
            ADD_FAILURE() << "switch " << s << " missing at " << at << " in " << text;
    }
    // Text left after the last switch is a word that is not in the list.
    EXPECT_EQ(at, text.size()) << text;
    return name;
}

// The cache text that detection puts before -mtune when it finds a level-1 data cache: sizes in
// KiB and the line in bytes, each "--param" followed by a blank.
std::string params(unsigned l1, unsigned line, unsigned l2)
{
    return "--param l1-cache-size=" + std::to_string(l1) +
           " --param l1-cache-line-size=" + std::to_string(line) +
           " --param l2-cache-size=" + std::to_string(l2) + " ";
}

// Haswell (family 6 model 0x3c), as a desktop part reports itself, with
// leaf 4 describing 32 KiB L1 data, an instruction cache, 256 KiB L2 and
// 8 MiB L3 caches of 64-byte lines.
std::vector<leaf_value> haswell(uint32_t leaf1_ecx = 0x7ffafbff)
{
    // Leaf 1 EAX 0x306c3 is extended model 3, family 6 and model 0xc, which makes model 0x3c. In
    // leaf 4, EBX 0x01c0003f gives 7 + 1 = 8 ways, one partition and 0x3f + 1 = 64-byte lines, and
    // ECX + 1 is the set count. That gives 8 * 64 * 64 = 32 KiB for sub-leaf 0 and 0x200 sets =
    // 256 KiB for sub-leaf 2. Sub-leaf 3 has 16 ways and 0x2000 sets, 8 MiB at level 3; that size
    // appears as l2-cache-size=8192.
    return {leaf0(0xd, GENU),
            leaf1(0x000306c3, leaf1_ecx, 0xbfebfbff),
            leaf(4, 0, 0x121, 0x01c0003f, 0x3f, 0),
            leaf(4, 1, 0x122, 0x01c0003f, 0x3f, 0),
            leaf(4, 2, 0x143, 0x01c0003f, 0x1ff, 0),
            leaf(4, 3, 0x163, 0x03c0003f, 0x1fff, 0),
            leaf7(0x000027ab, 0, 0x9c000000),
            leaf(0xd, 1, 0x1, 0, 0, 0),
            ext0(0x80000008u),
            ext1(0x21, 0x2c100800),
            ext8(0)};
}
const char haswell_on[] =
    "mmx sse sse2 sse3 ssse3 cx16 sahf movbe aes pclmul popcnt abm fma bmi bmi2 avx avx2 "
    "sse4.2 sse4.1 lzcnt rdrnd f16c fsgsbase fxsr xsave xsaveopt";
// Compared with haswell_on, this list lacks fma, avx, avx2, f16c, xsave and xsaveopt. These are
// lost when XCR0 lacks the AVX state or OSXSAVE is clear.
const char haswell_on_without_avx_state[] =
    "mmx sse sse2 sse3 ssse3 cx16 sahf movbe aes pclmul popcnt abm bmi bmi2 "
    "sse4.2 sse4.1 lzcnt rdrnd fsgsbase fxsr";

// One row of the processor table. tune is the whole expected answer, including any cache text.
struct processor_case {
    const char *label;
    std::vector<leaf_value> leaves;
    uint64_t xcr0;
    const char *arch;         // the -march name
    const char *switches_on;  // all switches that are on; null: only their shape is checked
    std::string tune;         // the whole "tune" answer
};

// The leaf-1 EDX bits that the family-6-and-later rows share.
const uint32_t P6_EDX = CX8 | CMOV | MMX | FXSR | SSE | SSE2;

std::vector<processor_case> processor_cases()
{
    // Leaf 1 EAX holds the family in bits 8-11 and the model in bits 4-7. Where a row uses them,
    // the extended family in bits 20-27 is added to family 0xf, and the extended model in bits
    // 16-19 becomes the model's high digit. For example, 0x00100f42 is family 0xf + 1 = 0x10 and
    // 0x00a20f10 is 0xf + 0xa = 0x19. In leaf 2, the low byte of EAX is the round count and the
    // other bytes are descriptors: 0x007d6601 names 0x66 (L1 8 KiB) and 0x7d (L2 2048 KiB).
    return {
        {"Intel 486 (highest leaf 1: no cache text)",
         {leaf0(1, GENU), leaf1(0x435, 0, 0)},
         0,
         "i486",
         "",
         "-mtune=i486"},
        {"Intel Pentium MMX",
         {leaf0(1, GENU), leaf1(0x543, 0, CX8 | MMX)},
         0,
         "pentium-mmx",
         "mmx",
         "-mtune=pentium"},
        {"Intel Pentium III, unlisted model, leaf 2 descriptors",
         {leaf0(2, GENU), leaf1(0x683, 0, CX8 | CMOV | MMX | FXSR | SSE),
          leaf(2, 0, 0x03020101, 0, 0, 0x0c040882)},
         0,
         "pentium3",
         "mmx sse fxsr",
         params(16, 32, 256) + "-mtune=generic"},
        {"Intel Pentium 4 with 64-bit mode, leaf 4",
         {leaf0(5, GENU), leaf1(0xf41, SSE3 | CX16, P6_EDX), leaf(4, 0, 0x121, 0x01c0003f, 0x1f, 0),
          leaf(4, 1, 0x143, 0x01c0003f, 0x7ff, 0), ext0(0x80000008u), ext1(LAHF_E, LM_E)},
         0,
         "nocona",
         "mmx sse sse2 sse3 cx16 sahf fxsr",
         params(16, 64, 1024) + "-mtune=nocona"},
        {"Intel Xeon MP (family 15 model 6) drops descriptor 0x49",
         {leaf0(2, GENU), leaf1(0xf64, SSE3, P6_EDX), leaf(2, 0, 0x007d6601, 0x49, 0, 0)},
         0,
         "prescott",
         "mmx sse sse2 sse3 fxsr",
         params(8, 64, 2048) + "-mtune=prescott"},
        {"Intel Pentium 4 model 4 keeps descriptor 0x49",
         {leaf0(2, GENU), leaf1(0xf44, SSE3, P6_EDX), leaf(2, 0, 0x007d6601, 0x49, 0, 0)},
         0,
         "prescott",
         "mmx sse sse2 sse3 fxsr",
         params(8, 64, 4096) + "-mtune=prescott"},
        {"Intel Pentium 4 without SSE3",
         {leaf0(1, GENU), leaf1(0xf29, 0, P6_EDX)},
         0,
         "pentium4",
         "mmx sse sse2 fxsr",
         "-mtune=pentium4"},
        {"Intel Haswell", haswell(), 7, "haswell", haswell_on,
         params(32, 64, 8192) + "-mtune=haswell"},
        {"Intel Haswell, AVX state not enabled in XCR0", haswell(), 3, "haswell",
         haswell_on_without_avx_state, params(32, 64, 8192) + "-mtune=haswell"},
        {"Intel Haswell without OSXSAVE", haswell(0x7ffafbff & ~OSXSAVE), 7, "haswell",
         haswell_on_without_avx_state, params(32, 64, 8192) + "-mtune=haswell"},
        {"Intel family 0x10 (extended family) is generic",
         {leaf0(1, GENU), leaf1(0x00100f00, SSE3 | SSSE3, P6_EDX)},
         0,
         "core2",
         "mmx sse sse2 sse3 ssse3 fxsr",
         "-mtune=generic"},
        {"AMD K6-2",
         {leaf0(1, AUTH), leaf1(0x58c, 0, CX8 | MMX), ext0(0x80000005u), ext1(0, MMX | TDNOW_E),
          ext5(0x20020220)},
         0,
         "k6-3",
         "mmx 3dnow",
         params(32, 32, 0) + "-mtune=k6"},
        {"AMD K6", {leaf0(1, AUTH), leaf1(0x566, 0, CX8 | MMX)}, 0, "k6", "mmx", "-mtune=k6"},
        {"AMD K5 without MMX",
         {leaf0(1, AUTH), leaf1(0x511, 0, CX8)},
         0,
         "pentium",
         "",
         "-mtune=pentium"},
        {"AMD Athlon",
         {leaf0(1, AUTH), leaf1(0x642, 0, CX8 | CMOV | MMX), ext0(0x80000006u),
          ext1(0, TDNOW_E | TDNOWP_E), ext5(0x40020140), ext6(0x01008140)},
         0,
         "athlon",
         "mmx 3dnow",
         params(64, 64, 256) + "-mtune=athlon"},
        {"AMD Athlon XP",
         {leaf0(1, AUTH), leaf1(0x681, 0, CX8 | CMOV | MMX | FXSR | SSE), ext0(0x80000006u),
          ext1(0, TDNOW_E | TDNOWP_E), ext5(0x40020140), ext6(0x01008140)},
         0,
         "athlon-4",
         "mmx 3dnow sse fxsr",
         params(64, 64, 256) + "-mtune=athlon"},
        {"AMD Athlon 64",
         {leaf0(1, AUTH), leaf1(0xf48, 0, P6_EDX), ext0(0x80000008u),
          ext1(LAHF_E, LM_E | TDNOW_E | TDNOWP_E), ext5(0x40020140), ext6(0x04008140)},
         0,
         "k8",
         "mmx 3dnow sse sse2 sahf fxsr",
         params(64, 64, 1024) + "-mtune=k8"},
        {"AMD Athlon 64 with SSE3",
         {leaf0(1, AUTH), leaf1(0x20f32, SSE3, P6_EDX), ext0(0x80000008u),
          ext1(LAHF_E, LM_E | TDNOW_E | TDNOWP_E), ext5(0x40020140), ext6(0x04008140)},
         0,
         "k8-sse3",
         "mmx 3dnow sse sse2 sse3 sahf fxsr",
         params(64, 64, 1024) + "-mtune=k8"},
        {"AMD family 10h, extended leaves below 0x80000005",
         {leaf0(5, AUTH), leaf1(0x00100f42, SSE3 | CX16 | POPCNT, P6_EDX), ext0(0x80000004u),
          ext1(LAHF_E | ABM_E | SSE4A_E | PRFCHW_E, LM_E | TDNOW_E | TDNOWP_E)},
         0,
         "amdfam10",
         "mmx 3dnow sse sse2 sse3 sse4a cx16 sahf popcnt abm lzcnt prfchw fxsr",
         "-mtune=amdfam10"},
        {"AMD family 14h",
         {leaf0(6, AUTH), leaf1(0x00500f20, SSE3 | SSSE3, P6_EDX), ext0(0x80000008u),
          ext1(SSE4A_E, LM_E)},
         0,
         "btver1",
         nullptr,
         params(0, 0, 0) + "-mtune=btver1"},
        {"AMD family 16h",
         {leaf0(0xd, AUTH), leaf1(0x00700f01, SSE3 | SSSE3 | MOVBE, P6_EDX), ext0(0x80000008u),
          ext1(SSE4A_E, LM_E), ext5(0x20020140), ext6(0x08008140)},
         0,
         "btver2",
         nullptr,
         params(32, 64, 2048) + "-mtune=btver2"},
        {"AMD family 15h with XOP",
         {leaf0(0xd, AUTH), leaf1(0x00600f12, SSE3 | SSSE3 | OSXSAVE | XSAVE | AVX, P6_EDX),
          ext0(0x80000001u), ext1(SSE4A_E | XOP_E, LM_E)},
         7,
         "bdver1",
         nullptr,
         "-mtune=bdver1"},
        {"AMD family 15h with XOP but no AVX state",
         {leaf0(0xd, AUTH), leaf1(0x00600f12, SSE3 | SSSE3 | OSXSAVE | XSAVE | AVX, P6_EDX),
          ext0(0x80000001u), ext1(SSE4A_E | XOP_E, LM_E)},
         1,
         "btver1",
         nullptr,
         "-mtune=btver1"},
        {"AMD family 15h with BMI",
         {leaf0(0xd, AUTH), leaf1(0x00610f01, SSE3 | SSSE3 | OSXSAVE | AVX, P6_EDX),
          leaf7(BMI7, 0, 0), ext0(0x80000001u), ext1(SSE4A_E | XOP_E, LM_E)},
         7,
         "bdver2",
         nullptr,
         "-mtune=bdver2"},
        {"AMD family 15h with XSAVEOPT",
         {leaf0(0xd, AUTH), leaf1(0x00630f01, SSE3 | OSXSAVE | XSAVE | AVX, P6_EDX),
          leaf7(BMI7, 0, 0), leaf(0xd, 1, 1, 0, 0, 0), ext0(0x80000001u), ext1(XOP_E, LM_E)},
         7,
         "bdver3",
         nullptr,
         "-mtune=bdver3"},
        {"AMD family 15h with AVX2",
         {leaf0(0xd, AUTH), leaf1(0x00660f01, SSE3 | OSXSAVE | AVX, P6_EDX),
          leaf7(BMI7 | AVX2_7, 0, 0), ext0(0x80000001u), ext1(XOP_E, LM_E)},
         7,
         "bdver4",
         nullptr,
         "-mtune=bdver4"},
        {"AMD family 17h with CLZERO",
         {leaf0(0xd, AUTH), leaf1(0x00800f11, SSE3 | OSXSAVE | AVX, P6_EDX),
          leaf7(BMI7 | AVX2_7, 0, 0), ext0(0x80000008u), ext1(SSE4A_E, LM_E), ext5(0x20080140),
          ext6(0x02006140), ext8(CLZERO_E8)},
         7,
         "znver1",
         nullptr,
         params(32, 64, 512) + "-mtune=znver1"},
        {"AMD family 17h with CLWB",
         {leaf0(0x10, AUTH), leaf1(0x00830f10, SSE3 | OSXSAVE | AVX, P6_EDX),
          leaf7(BMI7 | AVX2_7 | CLWB7, 0, 0), ext0(0x80000008u), ext1(SSE4A_E, LM_E),
          ext8(CLZERO_E8 | WBNOINVD_E8)},
         7,
         "znver2",
         nullptr,
         params(0, 0, 0) + "-mtune=znver2"},
        {"AMD family 19h with VAES",
         {leaf0(0x10, AUTH), leaf1(0x00a20f10, SSE3 | OSXSAVE | AVX, P6_EDX),
          leaf7(BMI7 | AVX2_7 | CLWB7, VAES7C, 0), ext0(0x80000008u), ext1(SSE4A_E, LM_E),
          ext8(CLZERO_E8)},
         7,
         "znver3",
         nullptr,
         params(0, 0, 0) + "-mtune=znver3"},
        {"AMD Geode (\"Geod\" in leaf 0x80000002)",
         {leaf0(1, AUTH), leaf1(0x5a2, 0, CX8 | MMX), ext0(0x80000006u),
          ext1(0, TDNOW_E | TDNOWP_E), leaf(0x80000002u, 0, GEOD, 0, 0, 0), ext5(0x40100120)},
         0,
         "geode",
         "mmx 3dnow",
         params(64, 32, 0) + "-mtune=geode"},
        {"Centaur WinChip C6",
         {leaf0(1, CENT), leaf1(0x541, 0, CX8 | MMX)},
         0,
         "winchip-c6",
         "mmx",
         "-mtune=i486"},
        {"Centaur WinChip 2",
         {leaf0(1, CENT), leaf1(0x540, 0, CX8 | MMX), ext0(0x80000001u), ext1(0, TDNOW_E)},
         0,
         "winchip2",
         "mmx 3dnow",
         "-mtune=i486"},
        {"Centaur family 5 model 8",
         {leaf0(1, CENT), leaf1(0x585, 0, CX8 | MMX), ext0(0x80000001u), ext1(0, TDNOW_E)},
         0,
         "c3",
         "mmx 3dnow",
         "-mtune=i486"},
        {"Centaur family 5 without MMX or 3DNow!",
         {leaf0(1, CENT), leaf1(0x585, 0, CX8)},
         0,
         "pentium",
         "",
         "-mtune=generic"},
        {"Centaur C3, family 6 model 7",
         {leaf0(1, CENT), leaf1(0x673, 0, CX8 | MMX), ext0(0x80000006u), ext1(0, TDNOW_E),
          ext5(0x40040120), ext6(0x00404120)},
         0,
         "c3",
         "mmx 3dnow",
         params(64, 32, 64) + "-mtune=i486"},
        {"Centaur family 6 model 5",
         {leaf0(1, CENT), leaf1(0x655, 0, CX8 | MMX)},
         0,
         "pentium-mmx",
         "mmx",
         "-mtune=generic"},
        {"Centaur family 6 model 9 with SSE",
         {leaf0(1, CENT), leaf1(0x698, 0, CX8 | CMOV | MMX | FXSR | SSE)},
         0,
         "nehemiah",
         "mmx sse fxsr",
         "-mtune=generic"},
        {"Centaur family 6 model 10 with SSE3",
         {leaf0(1, CENT), leaf1(0x6a9, SSE3, P6_EDX)},
         0,
         "c7",
         "mmx sse sse2 sse3 fxsr",
         "-mtune=generic"},
        {"Centaur 64-bit with SSE3",
         {leaf0(1, CENT), leaf1(0x6f2, SSE3, P6_EDX), ext0(0x80000001u), ext1(0, LM_E)},
         0,
         "eden-x2",
         "mmx sse sse2 sse3 fxsr",
         "-mtune=k8"},
        {"Centaur 64-bit with SSSE3",
         {leaf0(1, CENT), leaf1(0x6f2, SSE3 | SSSE3, P6_EDX), ext0(0x80000006u), ext1(0, LM_E),
          ext5(0x40040140), ext6(0x04008140)},
         0,
         "nano",
         "mmx sse sse2 sse3 ssse3 fxsr",
         params(64, 64, 1024) + "-mtune=k8"},
        {"Centaur 64-bit with SSE4.1",
         {leaf0(1, CENT), leaf1(0x6f2, SSE3 | SSSE3 | SSE41, P6_EDX), ext0(0x80000001u),
          ext1(0, LM_E)},
         0,
         "nano-3000",
         "mmx sse sse2 sse3 ssse3 sse4.1 fxsr",
         "-mtune=k8"},
        {"Centaur family 7",
         {leaf0(1, CENT), leaf1(0x7b0, SSE3 | SSSE3, P6_EDX)},
         0,
         "core2",
         "mmx sse sse2 sse3 ssse3 fxsr",
         "-mtune=generic"},
        {"Cyrix 6x86", {leaf0(1, CYRI), leaf1(0x520, 0, CX8)}, 0, "pentium", "", "-mtune=pentium"},
        {"Cyrix with extended leaves",
         {leaf0(1, CYRI), leaf1(0x540, 0, CX8 | MMX), ext0(0x80000005u), ext5(0x10040120)},
         0,
         "pentium-mmx",
         "mmx",
         params(16, 32, 0) + "-mtune=pentium"},
        {"Cyrix family 15 takes no extended family",
         {leaf0(1, CYRI), leaf1(0x00100f00, 0, P6_EDX)},
         0,
         "pentium4",
         "mmx sse sse2 fxsr",
         "-mtune=pentium4"},
        {"National Semiconductor",
         {leaf0(1, GEOD), leaf1(0x540, 0, CX8 | MMX), ext0(0x80000005u), ext5(0x10040120)},
         0,
         "pentium-mmx",
         "mmx",
         params(16, 32, 0) + "-mtune=pentium"},
        {"Other vendor, family 15, no cache text",
         {leaf0(0xd, HYGO), leaf1(0x00900f00, SSE3, P6_EDX), ext0(0x80000008u), ext1(LAHF_E, LM_E),
          ext5(0x20080140), ext6(0x02006140)},
         0,
         "nocona",
         "mmx sse sse2 sse3 sahf fxsr",
         "-mtune=nocona"},
        {"Other vendor takes no extended model",
         {leaf0(1, HYGO), leaf1(0x306c0, 0, 0)},
         0,
         "pentiumpro",
         "",
         "-mtune=generic"},
    };
}

// Parameterized by the row index, so each processor case runs as its own test.
class HostCpuProcessors : public ::testing::TestWithParam<size_t> {};

TEST_P(HostCpuProcessors, ArchAndTune)
{
    // Copies the row, because processor_cases builds a new vector on each call.
    const processor_case c = processor_cases()[GetParam()];
    SCOPED_TRACE(c.label);
    fake_cpu cpu;
    cpu.leaves = c.leaves;
    cpu.xcr0 = c.xcr0;
    std::string arch = detect_on(cpu, "arch");
    // "arch" is compared as full text when the row lists its switches; otherwise only its name and
    // shape are checked. "tune" is always compared whole.
    if (c.switches_on != nullptr)
        EXPECT_EQ(arch, arch_text(c.arch, c.switches_on));
    else
        EXPECT_EQ(arch_name(arch), c.arch) << arch;
    EXPECT_EQ(detect_on(cpu, "tune"), c.tune);
}

// The range ends at the table's size at registration, so a row added to processor_cases gets its
// own test.
INSTANTIATE_TEST_SUITE_P(Table, HostCpuProcessors,
                         ::testing::Range<size_t>(0, processor_cases().size()));

TEST(HostCpu, NoCpuidOrNoLeavesAnswersI386)
{
    // Without cpuid nothing is read, even with Haswell's leaves present.
    fake_cpu without;
    without.has_cpuid = false;
    without.leaves = haswell();
    EXPECT_EQ(detect_on(without, "arch"), "-march=i386");
    EXPECT_EQ(detect_on(without, "tune"), "-mtune=i386");
    EXPECT_TRUE(without.reads.empty());

    fake_cpu leaf0_only;
    // Leaf 0 reporting 0 as the highest leaf keeps leaf 1 unread, so its family 6 and P6 features
    // never count, and the answer is i386 as well.
    leaf0_only.leaves = {leaf0(0, GENU), leaf1(0x306c3, 0, P6_EDX)};
    EXPECT_EQ(detect_on(leaf0_only, "arch"), "-march=i386");
    EXPECT_EQ(detect_on(leaf0_only, "tune"), "-mtune=i386");
    EXPECT_EQ(leaf0_only.reads_of(1), 0);
}

TEST(HostCpu, ArgumentsOtherThanArchOrTuneGiveNull)
{
    fake_cpu cpu;
    cpu.leaves = haswell();
    scoped_cpu scope(&cpu);
    EXPECT_EQ(detect_host_cpu(0, nullptr), nullptr);
    const char *native[] = {"native"};
    // Only "arch" or "tune", exactly and in lower case, as the first argument gives an answer. No
    // argument, another word, upper case or an empty word gives null.
    EXPECT_EQ(detect_host_cpu(1, native), nullptr);
    const char *upper[] = {"ARCH"};
    EXPECT_EQ(detect_host_cpu(1, upper), nullptr);
    const char *empty[] = {""};
    EXPECT_EQ(detect_host_cpu(1, empty), nullptr);
    // Only the first argument counts.
    const char *two[] = {"tune", "arch"};
    // With two arguments the first decides, so this answers "tune" with Haswell's cache text.
    const char *result = detect_host_cpu(2, two);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), params(32, 64, 8192) + "-mtune=haswell");
    free(const_cast<char *>(result));
}

TEST(HostCpu, XgetbvOnlyWithOsxsave)
{
    fake_cpu with;
    with.leaves = haswell();
    with.xcr0 = 7;
    detect_on(with, "arch");
    // With OSXSAVE set, XCR0 is read exactly once for "arch".
    EXPECT_EQ(with.xcr0_reads, 1);

    fake_cpu without;
    without.leaves = haswell(0x7ffafbff & ~OSXSAVE);
    without.xcr0 = 7;
    std::string text = detect_on(without, "arch");
    detect_on(without, "tune");
    // Without OSXSAVE neither call reads XCR0, and AVX is off even though XCR0 7 would have
    // enabled it.
    EXPECT_EQ(without.xcr0_reads, 0);
    EXPECT_NE(text.find(" -mno-avx "), std::string::npos);
}

// AVX-512 needs XCR0 bits 0xe6; with only the AVX state the AVX-512
// foundation switches go, the others stay as reported.
TEST(HostCpu, Avx512StateDecidesAvx512Switches)
{
    // Family 6 with extended model 5 and model 5 is model 0x55. Leaf 7 EBX adds bits 17, 21, 28,
    // 30 and 31, which EachSwitchFromItsBit maps to avx512dq, avx512ifma, avx512cd, avx512bw and
    // avx512vl.
    std::vector<leaf_value> skylake_server = {
        leaf0(0x16, GENU), leaf1(0x00050654, SSE3 | SSSE3 | SSE42 | OSXSAVE | XSAVE | AVX, P6_EDX),
        leaf7(AVX2_7 | AVX512F7 | bit(17) | bit(28) | bit(30) | bit(31) | bit(21), 0, 0),
        ext0(0x80000001u), ext1(0, LM_E)};
    fake_cpu full;
    full.leaves = skylake_server;
    full.xcr0 = 0xe7;
    std::string text = detect_on(full, "arch");
    EXPECT_EQ(arch_name(text), "skylake-avx512");
    for (const char *s : {" -mavx512f ", " -mavx512cd ", " -mavx512dq ", " -mavx512bw ",
                          " -mavx512vl ", " -mavx512ifma ", " -mavx2 "})
        EXPECT_NE(text.find(s), std::string::npos) << s;

    fake_cpu avx_only;
    avx_only.leaves = skylake_server;
    // XCR0 7 enables the AVX state only. avx512f, cd, dq, bw and vl turn off, avx512ifma and avx2
    // stay on, and the name does not change.
    avx_only.xcr0 = 0x7;
    text = detect_on(avx_only, "arch");
    EXPECT_EQ(arch_name(text), "skylake-avx512");
    for (const char *s : {" -mno-avx512f ", " -mno-avx512cd ", " -mno-avx512dq ", " -mno-avx512bw ",
                          " -mno-avx512vl ", " -mavx512ifma ", " -mavx2 "})
        EXPECT_NE(text.find(s), std::string::npos) << s;

    fake_cpu cascade;
    cascade.leaves = skylake_server;
    // leaves[2] is leaf 7. Giving it the VNNI bit in ECX turns the same model into cascadelake for
    // both arch and tune.
    cascade.leaves[2].regs.ecx = VNNI7C;
    cascade.xcr0 = 0xe7;
    EXPECT_EQ(arch_name(detect_on(cascade, "arch")), "cascadelake");
    EXPECT_EQ(detect_on(cascade, "tune"), "-mtune=cascadelake");
}

// The family 6 model table: (extended model and model, name).
const std::pair<unsigned, const char *> family6_models[] = {
    {0x1c, "bonnell"},        {0x26, "bonnell"},
    {0x37, "silvermont"},     {0x4a, "silvermont"},
    {0x4c, "silvermont"},     {0x4d, "silvermont"},
    {0x5a, "silvermont"},     {0x5d, "silvermont"},
    {0x75, "silvermont"},     {0x5c, "goldmont"},
    {0x5f, "goldmont"},       {0x7a, "goldmont-plus"},
    {0x86, "tremont"},        {0x96, "tremont"},
    {0x9c, "tremont"},        {0x0f, "core2"},
    {0x17, "core2"},          {0x1d, "core2"},
    {0x1a, "nehalem"},        {0x1e, "nehalem"},
    {0x1f, "nehalem"},        {0x2e, "nehalem"},
    {0x25, "westmere"},       {0x2c, "westmere"},
    {0x2f, "westmere"},       {0x2a, "sandybridge"},
    {0x2d, "sandybridge"},    {0x3a, "ivybridge"},
    {0x3e, "ivybridge"},      {0x3c, "haswell"},
    {0x3f, "haswell"},        {0x45, "haswell"},
    {0x46, "haswell"},        {0x3d, "broadwell"},
    {0x47, "broadwell"},      {0x4f, "broadwell"},
    {0x56, "broadwell"},      {0x4e, "skylake"},
    {0x5e, "skylake"},        {0x8e, "skylake"},
    {0x9e, "skylake"},        {0xa5, "skylake"},
    {0xa6, "skylake"},        {0x55, "skylake-avx512"},
    {0x6a, "icelake-server"}, {0x6c, "icelake-server"},
    {0x7d, "icelake-client"}, {0x7e, "icelake-client"},
    {0x9d, "icelake-client"}, {0x8c, "tigerlake"},
    {0x8d, "tigerlake"},      {0x57, "knl"},
    {0x66, "cannonlake"},     {0x85, "knm"},
};

TEST(HostCpu, Family6ModelTableNamesArchAndTune)
{
    for (const auto &[model, name] : family6_models) {
        SCOPED_TRACE(name);
        fake_cpu cpu;
        // The features would name another processor if the table were not used.
        cpu.leaves = {
            leaf0(1, GENU),
            leaf1(((model & 0xf0) << 12) | 0x600 | ((model & 0xf) << 4) | 2, SSE3 | SSSE3, P6_EDX)};
        EXPECT_EQ(detect_on(cpu, "tune"), std::string("-mtune=") + name);
        EXPECT_EQ(arch_name(detect_on(cpu, "arch")), name);
    }
}

// An Intel family 6 model that the table does not list: the features name it
// for "arch"; "tune" is "generic".
struct unlisted_case {
    const char *name;
    uint32_t vendor;
    uint32_t leaf1_eax;
    uint32_t leaf1_ecx, leaf1_edx;
    uint32_t leaf7_ebx, leaf7_ecx, leaf7_edx, leaf71_eax;
    uint32_t ext1_edx, ext8_ebx;
    uint64_t xcr0;
};

const uint32_t AVXC = SSE3 | SSSE3 | SSE42 | OSXSAVE | AVX;
// Leaf-1 ECX for the tremont-to-silvermont rows: MOVBE and XSAVE with OSXSAVE but no AVX. AVXC is
// the set the larger rows start from.
const uint32_t ATOMC = SSE42 | MOVBE | XSAVE | OSXSAVE;
// Family 6 model 0xa7.
const uint32_t NEW6 = 0xa0670;
// Rows go from most to fewest features. tigerlake has VP2INTERSECT and cooperlake BF16 without it;
// icelake-server has VBMI with WBNOINVD and icelake-client has it without WBNOINVD; cannonlake has
// VBMI with 4VNNIW; knm and knl differ by 4VNNIW; skylake-avx512 has CLFLUSHOPT.
const unlisted_case unlisted_cases[] = {
    {"tigerlake", GENU, NEW6, AVXC, P6_EDX, AVX512F7, BITALG7C, VP2INTERSECT7D, BF16_71A, 0,
     WBNOINVD_E8, 0xe7},
    {"cooperlake", GENU, NEW6, AVXC, P6_EDX, AVX512F7, BITALG7C, 0, BF16_71A, 0, WBNOINVD_E8, 0xe7},
    {"icelake-server", GENU, NEW6, AVXC, P6_EDX, AVX512F7, BITALG7C | VBMI7C, 0, 0, 0, WBNOINVD_E8,
     0xe7},
    {"icelake-client", GENU, NEW6, AVXC, P6_EDX, AVX512F7, BITALG7C | VBMI7C, 0, 0, 0, 0, 0xe7},
    {"cannonlake", GENU, NEW6, AVXC, P6_EDX, AVX512F7, VBMI7C, VNNIW7D, 0, 0, 0, 0xe7},
    {"knm", GENU, NEW6, AVXC, P6_EDX, AVX512F7 | AVX512ER7, 0, VNNIW7D, 0, 0, 0, 0xe7},
    {"knl", GENU, NEW6, AVXC, P6_EDX, AVX512F7 | AVX512ER7, 0, 0, 0, 0, 0, 0xe7},
    {"skylake-avx512", GENU, NEW6, AVXC, P6_EDX, AVX512F7 | CLFLUSHOPT7, 0, 0, 0, 0, 0, 0xe7},
    // Without the AVX-512 state the AVX-512 features do not count.
    {"skylake", GENU, NEW6, AVXC, P6_EDX, AVX512F7 | AVX512ER7 | CLFLUSHOPT7, 0, 0, 0, 0, 0, 0x7},
    {"broadwell", GENU, NEW6, AVXC, P6_EDX, ADX7 | AVX2_7, 0, 0, 0, 0, 0, 0x7},
    {"haswell", GENU, NEW6, AVXC, P6_EDX, AVX2_7, 0, 0, 0, 0, 0, 0x7},
    {"sandybridge", GENU, NEW6, AVXC, P6_EDX, 0, 0, 0, 0, 0, 0, 0x7},
    // Without the AVX state AVX does not count either.
    {"nehalem", GENU, NEW6, AVXC, P6_EDX, AVX2_7, 0, 0, 0, 0, 0, 0x3},
    {"tremont", GENU, NEW6, ATOMC, P6_EDX, SGX7, GFNI7C, 0, 0, 0, 0, 0x7},
    {"goldmont-plus", GENU, NEW6, ATOMC, P6_EDX, SGX7, 0, 0, 0, 0, 0, 0x7},
    {"goldmont", GENU, NEW6, ATOMC, P6_EDX, 0, 0, 0, 0, 0, 0, 0x7},
    {"silvermont", GENU, NEW6, ATOMC, P6_EDX, 0, 0, 0, 0, 0, 0, 0x3},
    {"nehalem", GENU, NEW6, SSE42 | SSSE3, P6_EDX, 0, 0, 0, 0, LM_E, 0, 0},
    {"bonnell", GENU, NEW6, SSSE3 | MOVBE, P6_EDX, 0, 0, 0, 0, LM_E, 0, 0},
    {"core2", GENU, NEW6, SSSE3 | SSE3, P6_EDX, 0, 0, 0, 0, LM_E, 0, 0},
    {"x86-64", GENU, NEW6, SSE3, P6_EDX, 0, 0, 0, 0, LM_E, 0, 0},
    {"pentium-m", GENU, 0x6d0, SSE3, P6_EDX, 0, 0, 0, 0, 0, 0, 0},
    {"pentium-m", GENU, 0x690, 0, P6_EDX, 0, 0, 0, 0, 0, 0, 0},
    {"pentium3", GENU, 0x680, 0, CX8 | CMOV | MMX | SSE, 0, 0, 0, 0, 0, 0, 0},
    {"pentium2", GENU, 0x650, 0, CX8 | CMOV | MMX, 0, 0, 0, 0, 0, 0, 0},
    {"pentiumpro", GENU, 0x610, 0, CX8 | CMOV, 0, 0, 0, 0, 0, 0, 0},
    {"c7", CENT, 0x6a0, SSE3, P6_EDX, 0, 0, 0, 0, 0, 0, 0},
    {"nehemiah", CENT, 0x6a0, 0, CX8 | CMOV | MMX | SSE, 0, 0, 0, 0, 0, 0, 0},
};

TEST(HostCpu, UnlistedFamily6ModelIsNamedByFeatures)
{
    for (const unlisted_case &c : unlisted_cases) {
        SCOPED_TRACE(c.name);
        fake_cpu cpu;
        // Every leaf up to 0x14 and 0x80000008 is present, so only the row's registers decide.
        // Leaf 7 sub-leaf 1 carries the BF16 bit.
        cpu.leaves = {leaf0(0x14, c.vendor),
                      leaf1(c.leaf1_eax, c.leaf1_ecx, c.leaf1_edx),
                      leaf7(c.leaf7_ebx, c.leaf7_ecx, c.leaf7_edx),
                      leaf(7, 1, c.leaf71_eax, 0, 0, 0),
                      ext0(0x80000008u),
                      ext1(0, c.ext1_edx),
                      ext8(c.ext8_ebx)};
        cpu.xcr0 = c.xcr0;
        EXPECT_EQ(arch_name(detect_on(cpu, "arch")), c.name);
        // Centaur takes its caches from the extended leaves, here all zero;
        // Intel finds no level-1 cache in leaf 4.
        EXPECT_EQ(detect_on(cpu, "tune"),
                  (c.vendor == CENT ? params(0, 0, 0) : "") + "-mtune=generic");
    }
}

// Intel family 0x10 is of no known class: the features name it for "arch".
TEST(HostCpu, GenericClassIsNamedByFeatures)
{
    const struct {
        const char *name;
        uint32_t ecx, edx, ext_edx;
    } cases[] = {
        {"core2", SSSE3, P6_EDX, 0},
        {"nocona", SSE3, P6_EDX, LM_E},
        {"prescott", SSE3, P6_EDX, 0},
        {"x86-64", 0, P6_EDX, LM_E},
        {"pentium4", 0, P6_EDX, 0},
        {"pentiumpro", 0, CX8 | CMOV | MMX, 0},
        {"pentium-mmx", 0, CX8 | MMX, 0},
        {"pentium", 0, CX8, 0},
        {"i386", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_cpu cpu;
        // EAX 0x00100f00 is family 0xf + 1 = 0x10. Each row carries just the features that pick
        // its name, from core2 with SSSE3 down to i386 with none.
        cpu.leaves = {leaf0(1, GENU), leaf1(0x00100f00, c.ecx, c.edx), ext0(0x80000001u),
                      ext1(0, c.ext_edx)};
        EXPECT_EQ(arch_name(detect_on(cpu, "arch")), c.name);
        EXPECT_EQ(detect_on(cpu, "tune"), "-mtune=generic");
    }
}

// Each switch alone, from its own cpuid bit (the processor reports nothing
// else but OSXSAVE, with every state enabled).
TEST(HostCpu, EachSwitchFromItsBit)
{
    // Register indexes into the regs array below.
    enum { EAX, EBX, ECX, EDX };
    const struct {
        const char *name;
        uint32_t leaf, subleaf;
        int reg, bit;
    } bits[] = {
        {"mmx", 1, 0, EDX, 23},
        {"3dnow", 0x80000001, 0, EDX, 31},
        {"sse", 1, 0, EDX, 25},
        {"sse2", 1, 0, EDX, 26},
        {"sse3", 1, 0, ECX, 0},
        {"ssse3", 1, 0, ECX, 9},
        {"sse4a", 0x80000001, 0, ECX, 6},
        {"cx16", 1, 0, ECX, 13},
        {"sahf", 0x80000001, 0, ECX, 0},
        {"movbe", 1, 0, ECX, 22},
        {"aes", 1, 0, ECX, 25},
        {"sha", 7, 0, EBX, 29},
        {"pclmul", 1, 0, ECX, 1},
        {"popcnt", 1, 0, ECX, 23},
        {"abm", 0x80000001, 0, ECX, 5},
        {"lwp", 0x80000001, 0, ECX, 15},
        {"fma", 1, 0, ECX, 12},
        {"fma4", 0x80000001, 0, ECX, 16},
        {"xop", 0x80000001, 0, ECX, 11},
        {"bmi", 7, 0, EBX, 3},
        {"sgx", 7, 0, EBX, 2},
        {"bmi2", 7, 0, EBX, 8},
        {"pconfig", 7, 0, EDX, 18},
        {"wbnoinvd", 0x80000008, 0, EBX, 9},
        {"tbm", 0x80000001, 0, ECX, 21},
        {"avx", 1, 0, ECX, 28},
        {"avx2", 7, 0, EBX, 5},
        {"sse4.2", 1, 0, ECX, 20},
        {"sse4.1", 1, 0, ECX, 19},
        {"lzcnt", 0x80000001, 0, ECX, 5},
        {"rtm", 7, 0, EBX, 11},
        {"hle", 7, 0, EBX, 4},
        {"rdrnd", 1, 0, ECX, 30},
        {"f16c", 1, 0, ECX, 29},
        {"fsgsbase", 7, 0, EBX, 0},
        {"rdseed", 7, 0, EBX, 18},
        {"prfchw", 0x80000001, 0, ECX, 8},
        {"adx", 7, 0, EBX, 19},
        {"fxsr", 1, 0, EDX, 24},
        {"xsave", 1, 0, ECX, 26},
        {"xsaveopt", 0xd, 1, EAX, 0},
        {"avx512f", 7, 0, EBX, 16},
        {"avx512er", 7, 0, EBX, 27},
        {"avx512cd", 7, 0, EBX, 28},
        {"avx512pf", 7, 0, EBX, 26},
        {"prefetchwt1", 7, 0, ECX, 0},
        {"clflushopt", 7, 0, EBX, 23},
        {"xsavec", 0xd, 1, EAX, 1},
        {"xsaves", 0xd, 1, EAX, 3},
        {"avx512dq", 7, 0, EBX, 17},
        {"avx512bw", 7, 0, EBX, 30},
        {"avx512vl", 7, 0, EBX, 31},
        {"avx512ifma", 7, 0, EBX, 21},
        {"avx512vbmi", 7, 0, ECX, 1},
        {"avx5124fmaps", 7, 0, EDX, 3},
        {"avx5124vnniw", 7, 0, EDX, 2},
        {"clwb", 7, 0, EBX, 24},
        {"mwaitx", 0x80000001, 0, ECX, 29},
        {"clzero", 0x80000008, 0, EBX, 0},
        {"pku", 7, 0, ECX, 4},
        {"rdpid", 7, 0, ECX, 22},
        {"gfni", 7, 0, ECX, 8},
        {"shstk", 7, 0, ECX, 7},
        {"avx512vbmi2", 7, 0, ECX, 6},
        {"avx512vnni", 7, 0, ECX, 11},
        {"vaes", 7, 0, ECX, 9},
        {"vpclmulqdq", 7, 0, ECX, 10},
        {"avx512bitalg", 7, 0, ECX, 12},
        {"avx512vpopcntdq", 7, 0, ECX, 14},
        {"movdiri", 7, 0, ECX, 27},
        {"movdir64b", 7, 0, ECX, 28},
        {"waitpkg", 7, 0, ECX, 5},
        {"cldemote", 7, 0, ECX, 25},
        {"ptwrite", 0x14, 0, EBX, 4},
        {"avx512bf16", 7, 1, EAX, 5},
        {"enqcmd", 7, 0, ECX, 29},
        {"avx512vp2intersect", 7, 0, EDX, 8},
    };
    static_assert(sizeof bits / sizeof bits[0] == SWITCH_COUNT);
    for (const auto &b : bits) {
        SCOPED_TRACE(b.name);
        fake_cpu cpu;
        // Vendor HYGO and highest leaves 0x14 and 0x80000008, so every leaf the bit table names
        // can be read.
        cpu.leaves = {leaf0(0x14, HYGO), ext0(0x80000008u)};
        leaf_value v = leaf(b.leaf, b.subleaf, 0, 0, 0, 0);
        // Sets the row's single bit in the chosen register of its leaf.
        uint32_t *regs[] = {&v.regs.eax, &v.regs.ebx, &v.regs.ecx, &v.regs.edx};
        *regs[b.reg] |= bit(b.bit);
        // Leaf 1 also carries family 0x10 and OSXSAVE. Any other leaf gets a separate leaf 1 with
        // just those two, so OSXSAVE lets XCR0 0xe7 enable every state.
        if (b.leaf == 1) {
            v.regs.eax = 0x00100f00;
            v.regs.ecx |= OSXSAVE;
        } else {
            cpu.leaves.push_back(leaf1(0x00100f00, OSXSAVE, 0));
        }
        cpu.leaves.push_back(v);
        cpu.xcr0 = 0xe7;
        std::string text = detect_on(cpu, "arch");
        std::string on = b.name;
        // abm and lzcnt share their bit.
        if (on == "abm" || on == "lzcnt")
            on = "abm lzcnt";
        // arch_name accepts whatever name detection chose, but the switches must be exactly ON, so
        // any switch turned on by some other bit fails the case.
        EXPECT_EQ(text, arch_text(arch_name(text), on));
    }
}

// Leaves beyond the highest standard or extended leaf are not read, even when
// the processor would answer them.
TEST(HostCpu, LeavesBeyondTheHighestAreNotRead)
{
    // Highest standard leaf 6 and highest extended leaf 0x80000000 put leaves 7, 0xd and 0x14 and
    // the extended leaves above out of reach, so only leaf 1's features count. Model 0x3c still
    // names haswell.
    fake_cpu cpu;
    cpu.leaves = {leaf0(6, GENU),
                  leaf1(0x306c3, SSE3, P6_EDX),
                  leaf7(AVX2_7 | ADX7, 0, 0),
                  leaf(0xd, 1, 1, 0, 0, 0),
                  leaf(0x14, 0, 0, bit(4), 0, 0),
                  ext0(0x80000000u),
                  ext1(LAHF_E, LM_E),
                  ext8(CLZERO_E8)};
    cpu.xcr0 = 7;
    EXPECT_EQ(detect_on(cpu, "arch"), arch_text("haswell", "mmx sse sse2 sse3 fxsr"));
    for (uint32_t unread : {7u, 0xdu, 0x14u, 0x80000001u, 0x80000008u})
        EXPECT_EQ(cpu.reads_of(unread), 0) << std::hex << unread;

    // Raising both highest leaves lets the same registers count: leaf 7 adds adx, 0x14 adds
    // ptwrite, 0x80000001 adds sahf and 0x80000008 adds clzero.
    cpu.leaves[0] = leaf0(0x14, GENU);
    cpu.leaves[5] = ext0(0x80000008u);
    EXPECT_EQ(detect_on(cpu, "arch"),
              arch_text("haswell", "mmx sse sse2 sse3 sahf adx fxsr ptwrite clzero"));
}

TEST(HostCpuCache, OnlyAnInstructionCacheAtLevel1GivesNoCacheText)
{
    fake_cpu cpu;
    cpu.leaves = haswell();
    // leaves[2] is sub-leaf 0 of leaf 4. Changing its type from data (1) to instruction (2) leaves
    // level 1 with no data cache, so tune has no cache text even though levels 2 and 3 remain.
    cpu.leaves[2] = leaf(4, 0, 0x122, 0x01c0003f, 0x3f, 0);
    cpu.xcr0 = 7;
    EXPECT_EQ(detect_on(cpu, "tune"), "-mtune=haswell");
}

TEST(HostCpuCache, DeterministicLeafStopsAfter64SubLeaves)
{
    fake_cpu cpu;
    // Highest leaf 4 and no rows for leaf 4, so every sub-leaf comes from the fallback and none
    // reports a null type. The loop stops after sub-leaves 0 to 63 anyway.
    cpu.leaves = {leaf0(4, GENU), leaf1(0x306c3, 0, P6_EDX)};
    // Every sub-leaf reports a level-1 data cache; the last one read wins.
    cpu.fallback = [](uint32_t number, uint32_t subleaf) {
        if (number == 4)
            return cpuid_registers{0x121, 0x01c0003f, subleaf, 0};
        return cpuid_registers{0, 0, 0, 0};
    };
    // 8 ways x 64 bytes x 64 sets (sub-leaf 63) = 32 KiB.
    EXPECT_EQ(detect_on(cpu, "tune"), params(32, 64, 0) + "-mtune=haswell");
    EXPECT_EQ(cpu.reads_of(4), 64);
    EXPECT_EQ((cpu.reads[{4, 63}]), 1);
}

TEST(HostCpuCache, MissingLevel2ComesFromExtendedLeaf)
{
    fake_cpu cpu;
    // Leaf 4 gives level 1 only. The level-2 size then comes from leaf 0x80000006, whose ECX
    // 0x01006040 holds 0x0100 = 256 KiB in bits 16-31.
    cpu.leaves = {leaf0(4, GENU), leaf1(0x306c3, 0, P6_EDX), leaf(4, 0, 0x121, 0x01c0003f, 0x3f, 0),
                  ext0(0x80000006u), ext6(0x01006040)};
    EXPECT_EQ(detect_on(cpu, "tune"), params(32, 64, 256) + "-mtune=haswell");

    // With the highest extended leaf at 0x80000005, leaf 0x80000006 is out of reach and the
    // level-2 size stays 0.
    cpu.leaves[3] = ext0(0x80000005u);
    EXPECT_EQ(detect_on(cpu, "tune"), params(32, 64, 0) + "-mtune=haswell");
}

TEST(HostCpuCache, Leaf4SizeFromWaysPartitionsLinesAndSets)
{
    // 12 ways, 2 partitions, 64-byte lines: 64 sets = 96 KiB, 1024 sets =
    // 1536 KiB; level 4 and types 2 and 4 do not count.
    fake_cpu cpu;
    // EBX holds ways-1, partitions-1 and line-1. Each set is 12 * 2 * 64 bytes, so 64 sets give 96
    // KiB and 0x3ff + 1 = 1024 sets give 1536 KiB. EAX 0x183 is level 4, 0x144 is type 4 and 0x142
    // is type 2.
    cpu.leaves = {leaf(4, 0, 0x121, (11u << 22) | (1u << 12) | 63, 0x3f, 0),
                  leaf(4, 1, 0x143, (11u << 22) | (1u << 12) | 63, 0x3ff, 0),
                  leaf(4, 2, 0x183, 0x03c0003f, 0xffff, 0),
                  leaf(4, 3, 0x144, 0x03c0003f, 0xffff, 0),
                  leaf(4, 4, 0x142, 0x03c0003f, 0xffff, 0)};
    scoped_cpu scope(&cpu);
    unsigned l2 = 99;
    // The second argument acts as the highest standard leaf: 4 reads leaf 4 here, 2 and 3 read
    // leaf 2 in Leaf2RoundsAndIgnoredRegisters, and 1 reads nothing in
    // NoLeafForCachesGivesEmptyText.
    char *text = decode_cache_descriptors(false, 4, 0, &l2);
    EXPECT_STREQ(text, params(96, 64, 1536).c_str());
    EXPECT_EQ(l2, 1536u);
    // Five sub-leaves plus sub-leaf 5, which answers zeros; that null type ends the loop.
    EXPECT_EQ(cpu.reads_of(4), 6);
    free(text);

    // The largest values the fields can hold do not overflow.
    cpu.leaves = {leaf(4, 0, 0x121, 0xffffffffu, 0xffffffffu, 0)};
    cpu.reads.clear();
    text = decode_cache_descriptors(false, 4, 0, &l2);
    EXPECT_STREQ(text, params(4294967295u, 4096, 0).c_str());
    EXPECT_EQ(l2, 0u);
    free(text);
}

TEST(HostCpuCache, Leaf2RoundsAndIgnoredRegisters)
{
    // Two rounds: the first read names L1 16 KiB and L2 512 KiB, the second
    // L1 32 KiB (0x68) and L2 1024 KiB (0x87). A register with bit 31 set is
    // skipped; unknown bytes are ignored.
    fake_cpu cpu;
    // Low byte 02 of EAX asks for two reads. 0x0c is L1 16 KiB and 0x43 is L2 512 KiB; the 0x87
    // inside 0x80000087 is skipped and 0xff is no known descriptor. In the second round, 0x68 and
    // 0x87 replace the first round's L1 and L2.
    cpu.leaves = {leaf(2, 0, 0x00000c02, 0x80000087u, 0x43, 0xff),
                  leaf(2, 0, 0x00680000, 0, 0x87, 0)};
    scoped_cpu scope(&cpu);
    unsigned l2 = 0;
    char *text = decode_cache_descriptors(false, 2, 0, &l2);
    EXPECT_STREQ(text, params(32, 64, 1024).c_str());
    EXPECT_EQ(l2, 1024u);
    // One read per round, so the second row was read exactly once.
    EXPECT_EQ(cpu.reads_of(2), 2);
    free(text);

    // One round only: the second read does not happen.
    cpu.leaves = {leaf(2, 0, 0x00000c01, 0x80000087u, 0x43, 0xff),
                  leaf(2, 0, 0x00680000, 0, 0x87, 0)};
    cpu.reads.clear();
    // Round count 01 with highest leaf 3 allows one read, which gives 16 KiB L1 with 32-byte lines
    // and 512 KiB L2.
    text = decode_cache_descriptors(false, 3, 0, &l2);
    EXPECT_STREQ(text, params(16, 32, 512).c_str());
    EXPECT_EQ(cpu.reads_of(2), 1);
    free(text);
}

TEST(HostCpuCache, DescriptorTable)
{
    const struct {
        uint8_t code;
        int level;
        unsigned size, line;
    } rows[] = {
        {0x0a, 1, 8, 32},    {0x0c, 1, 16, 32},   {0x0d, 1, 16, 64},   {0x0e, 1, 24, 64},
        {0x21, 2, 256, 64},  {0x24, 2, 1024, 64}, {0x2c, 1, 32, 64},   {0x39, 2, 128, 64},
        {0x3a, 2, 192, 64},  {0x3b, 2, 128, 64},  {0x3c, 2, 256, 64},  {0x3d, 2, 384, 64},
        {0x3e, 2, 512, 64},  {0x41, 2, 128, 32},  {0x42, 2, 256, 32},  {0x43, 2, 512, 32},
        {0x44, 2, 1024, 32}, {0x45, 2, 2048, 32}, {0x48, 2, 3072, 64}, {0x49, 2, 4096, 64},
        {0x4e, 2, 6144, 64}, {0x60, 1, 16, 64},   {0x66, 1, 8, 64},    {0x67, 1, 16, 64},
        {0x68, 1, 32, 64},   {0x78, 2, 1024, 64}, {0x79, 2, 128, 64},  {0x7a, 2, 256, 64},
        {0x7b, 2, 512, 64},  {0x7c, 2, 1024, 64}, {0x7d, 2, 2048, 64}, {0x7f, 2, 512, 64},
        {0x80, 2, 512, 64},  {0x82, 2, 256, 32},  {0x83, 2, 512, 32},  {0x84, 2, 1024, 32},
        {0x85, 2, 2048, 32}, {0x86, 2, 512, 64},  {0x87, 2, 1024, 64},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        fake_cpu cpu;
        // A level-1 descriptor alone, or a level-2 one after the 8 KiB
        // level-1 descriptor 0x0a.
        cpu.leaves = {leaf(2, 0, 0x01, row.level == 1 ? row.code : 0x0a00u | row.code, 0, 0)};
        scoped_cpu scope(&cpu);
        unsigned l2 = 0;
        char *text = decode_cache_descriptors(false, 2, 0, &l2);
        if (row.level == 1)
            EXPECT_STREQ(text, params(row.size, row.line, 0).c_str());
        else
            EXPECT_STREQ(text, params(8, 32, row.size).c_str());
        free(text);
    }
}

TEST(HostCpuCache, NoLeafForCachesGivesEmptyText)
{
    fake_cpu cpu;
    cpu.leaves = {leaf(2, 0, 0x01, 0x0a, 0, 0), ext6(0x01006040)};
    scoped_cpu scope(&cpu);
    unsigned l2 = 7;
    // Highest standard leaf 1 reaches neither leaf 2 nor leaf 4, so the text is empty and nothing
    // is read, not even the 0x80000006 that the third argument allows.
    char *text = decode_cache_descriptors(false, 1, 0x80000006u, &l2);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(cpu.reads.empty());
    free(text);
}

TEST(HostCpuCache, ExtendedL2Associativity)
{
    const struct {
        unsigned code, ways;
    } codes[] = {{0, 0},    {1, 1},    {2, 2},    {4, 4},    {6, 8},     {8, 16},
                 {0xa, 32}, {0xb, 48}, {0xc, 64}, {0xd, 96}, {0xe, 128}, {0xf, 0xf}};
    for (const auto &c : codes) {
        fake_cpu cpu;
        // ECX holds 0x0200 = 512 KiB in bits 16-31, the associativity code in bits 12-15 and the
        // 64-byte line in the low byte. The codes map to ways as listed, and 0xf comes through
        // unchanged.
        cpu.leaves = {ext6(0x02000000u | (c.code << 12) | 0x40)};
        scoped_cpu scope(&cpu);
        // Starts from nonzero fields, so each value checked must have been written.
        host_cpu_cache level2 = {1, 2, 3};
        query_extended_l2_cache(&level2);
        EXPECT_EQ(level2.size_kib, 512u);
        EXPECT_EQ(level2.line_size, 64u);
        EXPECT_EQ(level2.associativity, c.ways) << c.code;
    }
}

TEST(HostCpuCache, FormatCacheParams)
{
    // The largest unsigned value is printed in full, and a blank follows the last param as well.
    char *text = format_cache_params(32, 64, 4294967295u);
    EXPECT_STREQ(text, "--param l1-cache-size=32 --param l1-cache-line-size=64 "
                       "--param l2-cache-size=4294967295 ");
    free(text);
}

// The real processor: only the shape of the answers can be known.
TEST(HostCpu, RealProcessor)
{
    // No fake is installed here, so detection reads the real processor; a scoped_cpu left
    // installed would fail this assertion.
    ASSERT_EQ(host_cpu_provider_in_use, &host_cpu_real_provider);
    std::string arch = detect("arch");
    ASSERT_FALSE(arch.empty());
    std::string name = arch_name(arch);
    EXPECT_FALSE(name.empty());

    std::string tune = detect("tune");
    size_t at = tune.find("-mtune=");
    ASSERT_NE(at, std::string::npos) << tune;
    EXPECT_GT(tune.size(), at + 7);
    EXPECT_EQ(tune.find(' ', at), std::string::npos) << tune;
    // Cache text, when present, comes first, and -mtune comes last with no blank after its value.
    EXPECT_TRUE(at == 0 || tune.rfind("--param l1-cache-size=", 0) == 0) << tune;
}

}  // namespace
}  // namespace orv
