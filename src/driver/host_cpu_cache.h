// Cache parameters of the host processor for -mtune=native: the Intel cache
// description (cpuid leaf 4, else the descriptor bytes of leaf 2), the level-2
// description of extended leaf 0x80000006, and the "--param" text made of
// them. Registers are read through host_cpu_provider_in_use.
#pragma once

namespace orv {

// One cache level: all 0 when nothing describes it.
struct host_cpu_cache {
    unsigned size_kib;
    unsigned associativity;
    unsigned line_size;  // bytes
};

// The Intel cache text, or a new "" when no level-1 data cache is found.
// XEON_MP drops the descriptor byte 0x49, which such processors use for a
// level-3 cache. The level-2 size (the level-3 size when there is one) goes
// to *L2_SIZE.
char *decode_cache_descriptors(bool xeon_mp, unsigned max_level, unsigned max_extended_level,
                               unsigned *l2_size);

// Fills *LEVEL2 from extended leaf 0x80000006, whose associativity code is
// turned into a number of ways.
void query_extended_l2_cache(host_cpu_cache *level2);

// A new "--param l1-cache-size=N --param l1-cache-line-size=N --param
// l2-cache-size=N " (each part ends with a blank).
char *format_cache_params(unsigned l1_size, unsigned l1_line, unsigned l2_size);

}  // namespace orv
