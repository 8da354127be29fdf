// The executable-image reader that walkback_load_self hands the opened
// program to. An image that is not PE/COFF is refused with "executable file
// is not COFF"; a PE/COFF image gets the pc-to-line function of an image
// without debug information.
#pragma once

#include "walkback/walkback.h"

namespace orv {

// Always closes DESCRIPTOR. 1 on success with *pc_to_line set when the state
// has no better one.
int pe_load_image(walkback_state *state, const char *file_name, int descriptor,
                  walkback_error_fn error_fn, void *data, walkback_pc_to_line_fn *pc_to_line);

int pe_no_line_info(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                    walkback_error_fn error_fn, void *data);
void pe_no_symbol_info(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                       walkback_error_fn error_fn, void *data);

}  // namespace orv
