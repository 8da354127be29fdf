// The record of one -specs= file of the command line; the list of them is
// part of the run state (driver/run_state.h).
#pragma once

namespace orv {

// The -specs= files in command-line order.
struct user_specs_file {
    const char *name;
    user_specs_file *next;
};

}  // namespace orv
