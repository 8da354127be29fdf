#include "walkback/pe_image.h"

#include <cstring>

namespace orv {

int pe_no_line_info(walkback_state *, uintptr_t, walkback_frame_fn, walkback_error_fn error_fn,
                    void *data)
{
    error_fn(data, "no debug info in PE/COFF executable", -1);
    return 0;
}

void pe_no_symbol_info(walkback_state *, uintptr_t, walkback_symbol_fn, walkback_error_fn error_fn,
                       void *data)
{
    error_fn(data, "no symbol table in PE/COFF executable", -1);
}

static uint32_t read_u32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Checks the MS-DOS stub and the "PE" marker. The sections, symbols and
// debug information of the image are not read: the image counts as one
// without debug sections.
int pe_load_image(walkback_state *state, const char *, int descriptor, walkback_error_fn error_fn,
                  void *data, walkback_pc_to_line_fn *pc_to_line)
{
    walkback_span span;
    if (!walkback_read_span(state, descriptor, 0, 64, error_fn, data, &span)) {
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }
    const unsigned char *stub = static_cast<const unsigned char *>(span.data);
    uint32_t header_offset = std::memcmp(stub, "MZ", 2) == 0 ? read_u32(stub + 0x3c) : 0;
    walkback_drop_span(state, &span, error_fn, data);

    if (header_offset == 0) {
        error_fn(data, "executable file is not COFF", 0);
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }
    if (!walkback_read_span(state, descriptor, header_offset, 24, error_fn, data, &span)) {
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }
    bool is_pe = std::memcmp(span.data, "PE\0\0", 4) == 0;
    walkback_drop_span(state, &span, error_fn, data);
    if (!is_pe) {
        error_fn(data, "executable file is not COFF", 0);
        walkback_close_fd(descriptor, error_fn, data);
        return 0;
    }

    if (!walkback_close_fd(descriptor, error_fn, data))
        return 0;
    if (state->pc_to_symbol == nullptr)
        state->pc_to_symbol = pe_no_symbol_info;
    if (state->pc_to_line == nullptr || state->pc_to_line == pe_no_line_info)
        *pc_to_line = pe_no_line_info;
    return 1;
}

}  // namespace orv
