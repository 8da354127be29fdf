// The host processor's detection of -march=native and -mtune=native over an
// arbitrary processor: the identification registers that `cpuid` and
// `xgetbv` give come from the input, through the provider the detection
// reads them with. Nothing may crash, hang or leak, and the answer is the
// option text the driver's spec expects: "-march=NAME" followed by the
// switches, or the cache parameters followed by "-mtune=NAME".
//
// Input: one byte of settings, then XCR0 (8 bytes, little-endian), then
// records of 24 bytes, each a leaf, its sub-leaf and the registers EAX, EBX,
// ECX and EDX that `cpuid` gives for them (4 bytes each, little-endian).
//  byte 0: a processor without `cpuid` (bit 0), "tune" instead of "arch"
//          (bit 1); the other bits are not used.
// The Nth read of a leaf and sub-leaf gives the Nth record of that pair (the
// last one after that: leaf 2 may ask to be read again); a pair without a
// record reads as zeros, as a leaf past the processor's highest does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/host_cpu.h"
#include "driver/host_cpu_provider.h"
#include "driver/run_state_process.h"

using namespace orv;

namespace {

constexpr size_t RECORD_SIZE = 24;
constexpr size_t RECORD_LIMIT = 64;

struct leaf_record {
    uint32_t leaf;
    uint32_t subleaf;
    cpuid_registers registers;
    unsigned index;  // among the records of its leaf and sub-leaf
};

struct input_processor {
    bool has_cpuid;
    uint64_t xcr0;
    leaf_record records[RECORD_LIMIT];
    size_t count;
    // The reads of each pair so far, counted at its first record.
    unsigned reads[RECORD_LIMIT];
};

uint32_t word_at(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

bool provide_has_cpuid(void *context)
{
    return static_cast<input_processor *>(context)->has_cpuid;
}

cpuid_registers provide_cpuid(void *context, uint32_t leaf, uint32_t subleaf)
{
    input_processor *cpu = static_cast<input_processor *>(context);
    size_t first = cpu->count;
    for (size_t i = 0; i < cpu->count; i++)
        if (cpu->records[i].leaf == leaf && cpu->records[i].subleaf == subleaf) {
            first = i;
            break;
        }
    if (first == cpu->count)
        return cpuid_registers{0, 0, 0, 0};
    unsigned wanted = cpu->reads[first]++;
    const leaf_record *answer = &cpu->records[first];
    for (size_t i = first; i < cpu->count; i++)
        if (cpu->records[i].leaf == leaf && cpu->records[i].subleaf == subleaf &&
            cpu->records[i].index <= wanted)
            answer = &cpu->records[i];
    return answer->registers;
}

uint64_t provide_xcr0(void *context)
{
    return static_cast<input_processor *>(context)->xcr0;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    static input_processor cpu;
    cpu = {};
    cpu.has_cpuid = (data[0] & 0x01) == 0;
    cpu.xcr0 = uint64_t(word_at(data + 1)) | uint64_t(word_at(data + 5)) << 32;
    for (size_t at = 9; at + RECORD_SIZE <= size && cpu.count < RECORD_LIMIT; at += RECORD_SIZE) {
        leaf_record &record = cpu.records[cpu.count];
        record.leaf = word_at(data + at);
        record.subleaf = word_at(data + at + 4);
        record.registers = {word_at(data + at + 8), word_at(data + at + 12),
                            word_at(data + at + 16), word_at(data + at + 20)};
        for (size_t i = 0; i < cpu.count; i++)
            if (cpu.records[i].leaf == record.leaf && cpu.records[i].subleaf == record.subleaf)
                record.index++;
        cpu.count++;
    }
    const host_cpu_provider provider = {&cpu, provide_has_cpuid, provide_cpuid, provide_xcr0};

    const bool tune = (data[0] & 0x02) != 0;
    const char *arguments[] = {tune ? "tune" : "arch"};
    const host_cpu_provider *saved = host_cpu_provider_in_use;
    host_cpu_provider_in_use = &provider;
    char *answer = detect_host_cpu(1, arguments);
    host_cpu_provider_in_use = saved;

    check(answer != nullptr);
    std::string_view text(answer);
    if (tune) {
        size_t name = text.rfind("-mtune=");
        check(name != std::string_view::npos && (name == 0 || text[name - 1] == ' ') &&
              text.find(' ', name) == std::string_view::npos && text.size() > name + 7);
    } else {
        check(text.rfind("-march=", 0) == 0 && text.size() > 7 && text[7] != ' ');
    }
    std::free(answer);
    return 0;
}
