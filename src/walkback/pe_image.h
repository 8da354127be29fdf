// The executable-image reader that walkback_load_self hands the opened
// program to: a PE/COFF image behind its MS-DOS stub. It takes the image
// base, gathers the function symbols into a sorted table on the state's
// symbol list, finds the nine DWARF sections (short names or "/nnn" names
// through the string table), reads them in one piece and hands them to the
// DWARF reader. Every offset, count and size of the image is checked against
// the file before use.
#pragma once

#include "walkback/walkback.h"

namespace orv {

struct pe_symbol_entry {
    const char *name;  // a leading '_' skipped
    uint32_t address;  // image base + section address + value
};

// One per image, on the state's pc_to_symbol_data list. The entries are
// sorted by address and followed by the terminator {null, 0xFFFFFFFF}.
struct pe_symbol_table {
    pe_symbol_table *next;
    pe_symbol_entry *entries;
    size_t count;  // the terminator not counted
};

// Always closes DESCRIPTOR. 1 on success with *pc_to_line set when the state
// has no better one.
int pe_load_image(walkback_state *state, const char *file_name, int descriptor,
                  walkback_error_fn error_fn, void *data, walkback_pc_to_line_fn *pc_to_line);

int pe_no_line_info(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                    walkback_error_fn error_fn, void *data);
void pe_no_symbol_info(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                       walkback_error_fn error_fn, void *data);
// The symbol at or below PC in the first table that has one, with size 0;
// no symbol gives the callback a null name and address 0.
void pe_pc_to_symbol(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                     walkback_error_fn error_fn, void *data);

}  // namespace orv
