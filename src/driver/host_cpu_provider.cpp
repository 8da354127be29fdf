// The real processor behind host CPU detection: the compiler's <cpuid.h> for
// `cpuid` and its intrinsic for `xgetbv` on x86; elsewhere a processor
// without `cpuid`.
#include "driver/host_cpu_provider.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace orv {

#if defined(__i386__) || defined(__x86_64__)

// <cpuid.h> tells whether the processor has `cpuid` (on i386, whether the
// ID bit of the flags register can be toggled).
static bool real_has_cpuid(void *)
{
    return __get_cpuid_max(0, nullptr) != 0;
}

#else

static bool real_has_cpuid(void *)
{
    return false;
}

#endif

#if defined(__i386__) || defined(__x86_64__)

static cpuid_registers real_cpuid(void *, uint32_t leaf, uint32_t subleaf)
{
    cpuid_registers r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

__attribute__((target("xsave"))) static uint64_t real_read_xcr0(void *)
{
    return _xgetbv(0);
}

#else

static cpuid_registers real_cpuid(void *, uint32_t, uint32_t)
{
    return cpuid_registers{0, 0, 0, 0};
}

static uint64_t real_read_xcr0(void *)
{
    return 0;
}

#endif

const host_cpu_provider host_cpu_real_provider = {nullptr, real_has_cpuid, real_cpuid,
                                                  real_read_xcr0};

}  // namespace orv
