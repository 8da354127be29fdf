// The real processor behind host CPU detection: the compiler's <cpuid.h> for
// `cpuid` and inline assembly for `xgetbv` on x86; elsewhere a processor
// without `cpuid`.
#include "driver/host_cpu_provider.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace orv {

#if defined(__x86_64__)

static bool real_has_cpuid(void *)
{
    return true;
}

#elif defined(__i386__)

// Flips the ID bit (0x200000) of the flags register and reads it back: only
// a processor with `cpuid` keeps the change.
static bool real_has_cpuid(void *)
{
    uint32_t before, after;
    __asm__ volatile("pushfl\n\t"
                     "pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl $0x200000, %0\n\t"
                     "pushl %0\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %0\n\t"
                     "popfl"
                     : "=&r"(after), "=&r"(before));
    return ((before ^ after) & 0x200000) != 0;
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

static uint64_t real_read_xcr0(void *)
{
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t)high << 32 | low;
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
