// Access to the processor's identification instructions for host CPU
// detection. The detection reads `cpuid` and `xgetbv` only through the
// provider in use, so that another provider (fixed register values) can stand
// in for the processor. The real provider answers as a processor without
// `cpuid` on a machine that is not x86.
#pragma once

#include <cstdint>

namespace orv {

struct cpuid_registers {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

struct host_cpu_provider {
    void *context;  // handed to every function below
    // Whether the processor has the `cpuid` instruction (the ID bit of the
    // flags register can be toggled).
    bool (*has_cpuid)(void *context);
    // The registers `cpuid` returns for LEAF with ECX = SUBLEAF.
    cpuid_registers (*cpuid)(void *context, uint32_t leaf, uint32_t subleaf);
    // The extended control register XCR0 (`xgetbv` with ECX = 0). Called only
    // when `cpuid` reports OSXSAVE, since the instruction faults otherwise.
    uint64_t (*read_xcr0)(void *context);
};

extern const host_cpu_provider host_cpu_real_provider;

// The provider detect_host_cpu uses, host_cpu_provider_in_use, is run state
// (driver/run_state.h): the real provider at start.

}  // namespace orv
