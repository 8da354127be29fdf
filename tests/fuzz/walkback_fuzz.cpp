// Loads arbitrary bytes as debug information and looks up addresses in it:
// nothing may crash, hang or read outside what was loaded.
//
// Input: a mode byte, a DWARF version byte, an address-size byte, three
// 16-bit lengths, then the bytes of .debug_abbrev, of the first unit's body
// in .debug_info, of the first line program's body in .debug_line, and the
// rest (the other six debug sections and the symbols). The unit and line
// program get their length and version in front, so that mutations reach
// the DIEs and opcodes. With bit 0 of the mode set the sections are wrapped
// in a PE/COFF image (PE32+ with bit 1) with a symbol table, one byte of
// which bit 2 lets the input change, and the image is read from a file like
// the running program's; otherwise they go to the DWARF reader directly.
// Every address of the first unit spans is then looked up. With bit 3 of
// the mode set, one of the test images of the backtrace reader is read
// instead, with the rest of the input written over it as (16-bit position
// scaled to the image, byte) patches and, with bit 7 of the third byte, cut
// short.
//
// The reader keeps what it reads for the rest of the process; here every
// block it allocated for one input is released after that input.
#include <pthread.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_embedded_files.h"
#include "walkback/dwarf.h"
#include "walkback/pe_image.h"

namespace {

using namespace orv;

// The blocks allocated while the reader runs: an open-addressing set that
// the allocator hooks fill without allocating.
// The slots written since the last release are logged, so that a release
// visits only those (all slots after the log overflows).
constexpr size_t BLOCK_SLOTS = 1u << 20;
constexpr size_t LOG_SIZE = 1u << 20;
const volatile void *blocks[BLOCK_SLOTS];
uint32_t slot_log[LOG_SIZE];
size_t log_count;
bool tracking;
// Only the thread that runs the reader is tracked: libFuzzer's own
// threads allocate and free blocks of their own at any time.
pthread_t reader_thread;

bool tracked()
{
    return tracking && pthread_equal(pthread_self(), reader_thread);
}

void place(const volatile void *p, size_t i)
{
    while (blocks[i] != nullptr)
        i = (i + 1) & (BLOCK_SLOTS - 1);
    blocks[i] = p;
    if (log_count < LOG_SIZE)
        slot_log[log_count] = static_cast<uint32_t>(i);
    log_count++;
}

size_t slot_of(const volatile void *p)
{
    return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 44 & (BLOCK_SLOTS - 1);
}

void on_malloc(const volatile void *p, size_t)
{
    if (tracked())
        place(p, slot_of(p));
}

void on_free(const volatile void *p)
{
    if (!tracked() || p == nullptr)
        return;
    for (size_t i = slot_of(p); blocks[i] != nullptr; i = (i + 1) & (BLOCK_SLOTS - 1)) {
        if (blocks[i] == p) {
            // Remove and move the rest of the run back into place.
            blocks[i] = nullptr;
            for (size_t j = (i + 1) & (BLOCK_SLOTS - 1); blocks[j] != nullptr;
                 j = (j + 1) & (BLOCK_SLOTS - 1)) {
                const volatile void *q = blocks[j];
                blocks[j] = nullptr;
                place(q, slot_of(q));
            }
            return;
        }
    }
}

void release_block(size_t i)
{
    if (blocks[i] != nullptr)
        std::free(const_cast<void *>(blocks[i]));
    blocks[i] = nullptr;
}

void release_blocks()
{
    tracking = false;
    if (log_count > LOG_SIZE) {
        for (size_t i = 0; i < BLOCK_SLOTS; i++)
            release_block(i);
    } else {
        for (size_t i = 0; i < log_count; i++)
            release_block(slot_log[i]);
    }
    log_count = 0;
}

void ignore_error(void *, const char *message, int)
{
    if (message == nullptr || std::strlen(message) >= 200)
        __builtin_trap();
}

int check_frame(void *, uintptr_t, const char *file, int, const char *function)
{
    // Texts must be readable to their end.
    volatile size_t n = (file ? std::strlen(file) : 0) + (function ? std::strlen(function) : 0);
    (void)n;
    return 0;
}

void check_symbol(void *, uintptr_t, const char *name, uintptr_t, uintptr_t)
{
    volatile size_t n = name ? std::strlen(name) : 0;
    (void)n;
}

struct section_bytes {
    std::vector<unsigned char> bytes[DEBUG_SECTION_COUNT];
};

void put(std::vector<unsigned char> &v, uint64_t value, int size)
{
    for (int i = 0; i < size; i++)
        v.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void append(std::vector<unsigned char> &v, const uint8_t *p, size_t n)
{
    v.insert(v.end(), p, p + n);
}

// The nine sections made from the input (see the top of the file).
void make_sections(const uint8_t *data, size_t size, section_bytes *out)
{
    int version = 2 + data[1] % 4;
    int address_size = data[2] & 1 ? 4 : 8;
    const uint8_t *rest = data + 9;
    size_t left = size - 9;
    size_t lengths[3];
    for (int i = 0; i < 3; i++) {
        size_t n = static_cast<size_t>(data[3 + 2 * i] | data[4 + 2 * i] << 8);
        lengths[i] = n < left ? n : left;
        left -= lengths[i];
    }
    append(out->bytes[DEBUG_ABBREV], rest, lengths[0]);
    rest += lengths[0];

    std::vector<unsigned char> &info = out->bytes[DEBUG_INFO];
    put(info, (version == 5 ? 8 : 7) + lengths[1], 4);
    put(info, static_cast<uint64_t>(version), 2);
    if (version == 5) {
        put(info, 1, 1);
        put(info, static_cast<uint64_t>(address_size), 1);
        put(info, 0, 4);
    } else {
        put(info, 0, 4);
        put(info, static_cast<uint64_t>(address_size), 1);
    }
    append(info, rest, lengths[1]);
    rest += lengths[1];

    std::vector<unsigned char> &line = out->bytes[DEBUG_LINE];
    put(line, 2 + lengths[2], 4);
    put(line, static_cast<uint64_t>(version), 2);
    append(line, rest, lengths[2]);
    rest += lengths[2];

    for (int kind :
         {DEBUG_RANGES, DEBUG_STR, DEBUG_ADDR, DEBUG_STR_OFFSETS, DEBUG_LINE_STR, DEBUG_RNGLISTS})
        append(out->bytes[kind], rest, left);
}

// A PE/COFF image holding the sections under long names, with function
// symbols made from the tail of the input.
std::vector<unsigned char> make_image(const uint8_t *data, size_t size, const section_bytes &s)
{
    bool pe32_plus = data[0] & 2;
    size_t optional_size = pe32_plus ? 0xf0 : 0xe0;
    size_t table = 0x40 + 24 + optional_size;
    size_t raw = table + 40 * DEBUG_SECTION_COUNT;
    std::vector<unsigned char> image(raw, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3c] = 0x40;
    std::memcpy(&image[0x40], "PE\0\0", 4);
    image[0x46] = DEBUG_SECTION_COUNT;
    image[0x54] = static_cast<unsigned char>(optional_size);
    size_t optional = 0x40 + 24;
    image[optional] = 0x0b;
    image[optional + 1] = pe32_plus ? 2 : 1;
    image[optional + (pe32_plus ? 26 : 30)] = 0x40;  // image base 0x400000

    std::vector<unsigned char> strings(4, 0);
    for (int kind = 0; kind < DEBUG_SECTION_COUNT; kind++) {
        unsigned char *header = &image[table + 40 * kind];
        std::string name = "/" + std::to_string(strings.size());
        std::memcpy(header, name.c_str(), name.size());
        append(strings, reinterpret_cast<const uint8_t *>(debug_section_names[kind]),
               std::strlen(debug_section_names[kind]) + 1);
        uint32_t length = static_cast<uint32_t>(s.bytes[kind].size());
        uint32_t offset = static_cast<uint32_t>(image.size());
        for (int field : {8, 16})
            std::memcpy(header + field, &length, 4);
        uint32_t address = 0x1000 * (kind + 1);
        std::memcpy(header + 12, &address, 4);
        std::memcpy(header + 20, &offset, 4);
        image.insert(image.end(), s.bytes[kind].begin(), s.bytes[kind].end());
    }
    uint32_t symbols = static_cast<uint32_t>(image.size());
    uint32_t count = 0;
    for (size_t at = size > 64 ? size - 64 : 9; at + 2 <= size; at += 2, count++) {
        unsigned char record[18] = {'f', static_cast<unsigned char>('a' + count % 26)};
        record[8] = data[at];
        record[9] = data[at + 1];
        record[12] = static_cast<unsigned char>(1 + count % DEBUG_SECTION_COUNT);
        record[14] = 0x20;
        record[16] = 2;
        image.insert(image.end(), record, record + 18);
    }
    uint32_t strings_size = static_cast<uint32_t>(strings.size());
    std::memcpy(strings.data(), &strings_size, 4);
    image.insert(image.end(), strings.begin(), strings.end());
    std::memcpy(&image[0x4c], &symbols, 4);
    std::memcpy(&image[0x50], &count, 4);
    if (data[0] & 4)
        image[(data[1] | data[2] << 8) % image.size()] ^= data[3] | 1;
    return image;
}

// The test images, when the build made them.
std::vector<unsigned char> test_images[2];

std::vector<unsigned char> patched_image(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> image = test_images[data[1] & 1];
    if (image.empty())
        return image;
    for (size_t at = 4; at + 3 <= size; at += 3) {
        size_t position = static_cast<size_t>(data[at] | data[at + 1] << 8) * image.size() >> 16;
        image[position] = data[at + 2];
    }
    if (data[2] & 0x80)
        image.resize(image.size() * data[3] / 256);
    return image;
}

void look_up_spans(walkback_state *state)
{
    for (const debug_module *module = static_cast<const debug_module *>(state->pc_to_line_data);
         module != nullptr; module = module->next) {
        for (size_t i = 0; i < module->span_count && i < 16; i++) {
            const unit_span &span = module->spans[i];
            for (uint64_t pc : {span.low, span.low + (span.high - span.low) / 2, span.high - 1})
                state->pc_to_line(state, static_cast<uintptr_t>(pc), check_frame, ignore_error,
                                  nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    reader_thread = pthread_self();
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    const char *names[] = {"dwarf4-i686.exe", "dwarf5-x86_64.exe"};
    for (int i = 0; i < 2; i++) {
        std::string_view image = orv::test::fuzz_embedded_file_named(
            names[i], "the LLVM tools that make the backtrace reader's test images");
        test_images[i].assign(image.begin(), image.end());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    if (size > 1 << 14)
        return 0;
    // Short inputs are padded with zeros, so that every input gets in.
    std::vector<uint8_t> padded(input, input + size);
    if (padded.size() < 9)
        padded.resize(9);
    const uint8_t *data = padded.data();
    size = padded.size();
    section_bytes sections;
    make_sections(data, size, &sections);
    std::vector<unsigned char> image;
    int fd = -1;
    if (data[0] & 8)
        image = patched_image(data, size);
    else if (data[0] & 1)
        image = make_image(data, size, sections);
    if (!image.empty()) {
        fd = memfd_create("walkback-fuzz", 0);
        if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size()))
            __builtin_trap();
    }

    debug_section_set set = {};
    for (int kind = 0; kind < DEBUG_SECTION_COUNT; kind++) {
        sections.bytes[kind].push_back(0);  // the NUL behind every section
        set.data[kind] = sections.bytes[kind].data();
        set.size[kind] = sections.bytes[kind].size() - 1;
    }

    walkback_state state = {};
    walkback_pc_to_line_fn function = nullptr;
    tracking = true;
    if (fd >= 0) {
        if (pe_load_image(&state, "fuzz", fd, ignore_error, nullptr, &function)) {
            state.pc_to_line = function;
            state.pc_to_line(&state, 0x401000, check_frame, ignore_error, nullptr);
            look_up_spans(&state);
            for (uintptr_t pc :
                 {uintptr_t{0}, uintptr_t{0x401000}, uintptr_t{0x402000}, uintptr_t{0xFFFFFFFE}})
                state.pc_to_symbol(&state, pc, check_symbol, ignore_error, nullptr);
        }
    } else if (load_dwarf_module(&state, 0, &set, 0, nullptr, ignore_error, nullptr, &function,
                                 nullptr)) {
        state.pc_to_line = function;
        look_up_spans(&state);
    }
    release_blocks();
    return 0;
}
