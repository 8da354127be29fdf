// Cache parameters of the host processor: cpuid leaf 4 (deterministic cache
// parameters), the one-byte descriptors of leaf 2, extended leaf 0x80000006
// and the "--param" text for the compiler proper.
#include "driver/host_cpu_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "driver/host_cpu_provider.h"
#include "driver/run_state_process.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Leaf 4 is read sub-leaf after sub-leaf until one reports no cache; a
// processor that never does is not read past this many.
static const uint32_t CACHE_SUBLEAF_LIMIT = 64;

struct cache_descriptor {
    uint8_t code;
    uint8_t level;
    unsigned size_kib;
    unsigned associativity;
    unsigned line_size;
};

static const cache_descriptor cache_descriptors[] = {
    {0x0a, 1, 8, 2, 32},     {0x0c, 1, 16, 4, 32},    {0x0d, 1, 16, 4, 64},
    {0x0e, 1, 24, 6, 64},    {0x21, 2, 256, 8, 64},   {0x24, 2, 1024, 16, 64},
    {0x2c, 1, 32, 8, 64},    {0x39, 2, 128, 4, 64},   {0x3a, 2, 192, 6, 64},
    {0x3b, 2, 128, 2, 64},   {0x3c, 2, 256, 4, 64},   {0x3d, 2, 384, 6, 64},
    {0x3e, 2, 512, 4, 64},   {0x41, 2, 128, 4, 32},   {0x42, 2, 256, 4, 32},
    {0x43, 2, 512, 4, 32},   {0x44, 2, 1024, 4, 32},  {0x45, 2, 2048, 4, 32},
    {0x48, 2, 3072, 12, 64}, {0x49, 2, 4096, 16, 64}, {0x4e, 2, 6144, 24, 64},
    {0x60, 1, 16, 8, 64},    {0x66, 1, 8, 4, 64},     {0x67, 1, 16, 4, 64},
    {0x68, 1, 32, 4, 64},    {0x78, 2, 1024, 4, 64},  {0x79, 2, 128, 8, 64},
    {0x7a, 2, 256, 8, 64},   {0x7b, 2, 512, 8, 64},   {0x7c, 2, 1024, 8, 64},
    {0x7d, 2, 2048, 8, 64},  {0x7f, 2, 512, 2, 64},   {0x80, 2, 512, 8, 64},
    {0x82, 2, 256, 8, 32},   {0x83, 2, 512, 8, 32},   {0x84, 2, 1024, 8, 32},
    {0x85, 2, 2048, 8, 32},  {0x86, 2, 512, 4, 64},   {0x87, 2, 1024, 8, 64},
};

// The descriptor byte that Xeon MP processors use for their level-3 cache.
static const uint8_t XEON_MP_L3_CODE = 0x49;

static cpuid_registers read_leaf(uint32_t leaf, uint32_t subleaf)
{
    const host_cpu_provider *p = host_cpu_provider_in_use;
    return p->cpuid(p->context, leaf, subleaf);
}

// Levels 1 to 3 from leaf 4: data and unified caches only.
static void read_deterministic_caches(host_cpu_cache levels[3])
{
    for (uint32_t subleaf = 0; subleaf < CACHE_SUBLEAF_LIMIT; subleaf++) {
        cpuid_registers r = read_leaf(4, subleaf);
        uint32_t type = r.eax & 0x1f;
        if (type == 0)
            break;
        uint32_t level = (r.eax >> 5) & 7;
        if ((type != 1 && type != 3) || level < 1 || level > 3)
            continue;
        uint64_t associativity = (r.ebx >> 22) + 1;
        uint64_t line = (r.ebx & 0xfff) + 1;
        uint64_t partitions = ((r.ebx >> 12) & 0x3ff) + 1;
        uint64_t sets = (uint64_t)r.ecx + 1;
        // The way size is below 2^32 bytes; dividing it first keeps the
        // product of extreme register values inside 64 bits.
        uint64_t way_bytes = associativity * partitions * line;
        uint64_t size = way_bytes / 1024 * sets + way_bytes % 1024 * sets / 1024;
        host_cpu_cache *c = &levels[level - 1];
        c->size_kib = size > UINT32_MAX ? UINT32_MAX : (unsigned)size;
        c->associativity = (unsigned)associativity;
        c->line_size = (unsigned)line;
    }
}

static void decode_descriptor_register(uint32_t value, bool xeon_mp, host_cpu_cache levels[3])
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t code = (value >> shift) & 0xff;
        if (xeon_mp && code == XEON_MP_L3_CODE)
            continue;
        for (const cache_descriptor &d : cache_descriptors) {
            if (d.code == code) {
                levels[d.level - 1] = host_cpu_cache{d.size_kib, d.associativity, d.line_size};
                break;
            }
        }
    }
}

// Levels 1 and 2 from the descriptor bytes of leaf 2. The low four bits of
// the first EAX say how many times the leaf must be read.
static void read_descriptor_caches(bool xeon_mp, host_cpu_cache levels[3])
{
    cpuid_registers r = read_leaf(2, 0);
    unsigned rounds = r.eax & 0x0f;
    r.eax &= ~0x0fu;
    while (rounds > 0) {
        rounds--;
        const uint32_t values[4] = {r.eax, r.ebx, r.ecx, r.edx};
        for (uint32_t value : values) {
            if (value != 0 && (value & 0x80000000u) == 0)
                decode_descriptor_register(value, xeon_mp, levels);
        }
        if (rounds > 0)
            r = read_leaf(2, 0);
    }
}

char *decode_cache_descriptors(bool xeon_mp, unsigned max_level, unsigned max_extended_level,
                               unsigned *l2_size)
{
    host_cpu_cache levels[3] = {};
    *l2_size = 0;
    if (max_level >= 4)
        read_deterministic_caches(levels);
    else if (max_level >= 2)
        read_descriptor_caches(xeon_mp, levels);

    if (levels[0].size_kib == 0)
        return strdup_or_exit("");
    if (levels[2].size_kib != 0)
        levels[1] = levels[2];
    if (levels[1].size_kib == 0 && max_extended_level >= 0x80000006u)
        query_extended_l2_cache(&levels[1]);
    *l2_size = levels[1].size_kib;
    return format_cache_params(levels[0].size_kib, levels[0].line_size, levels[1].size_kib);
}

void query_extended_l2_cache(host_cpu_cache *level2)
{
    uint32_t ecx = read_leaf(0x80000006u, 0).ecx;
    unsigned code = (ecx >> 12) & 0xf;
    unsigned ways = code;
    if (code == 6)
        ways = 8;
    else if (code == 8)
        ways = 16;
    else if (code >= 0xa && code <= 0xc)
        ways = (code - 8) * 16;
    else if (code == 0xd || code == 0xe)
        ways = (code - 10) * 32;
    level2->size_kib = ecx >> 16;
    level2->line_size = ecx & 0xff;
    level2->associativity = ways;
}

char *format_cache_params(unsigned l1_size, unsigned l1_line, unsigned l2_size)
{
    char size[100], line[100], level2[100];
    snprintf(size, sizeof size, "--param l1-cache-size=%u ", l1_size);
    snprintf(line, sizeof line, "--param l1-cache-line-size=%u ", l1_line);
    snprintf(level2, sizeof level2, "--param l2-cache-size=%u ", l2_size);
    return join_strings(size, line, level2, nullptr);
}

}  // namespace orv
