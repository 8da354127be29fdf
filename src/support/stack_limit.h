// Raising the stack limit at start-up, as far as the platform allows.
#pragma once

#include <cstdint>

#include "platform/limits.h"

namespace orv {

// The limit to ask for, given the current one: false (ask for nothing) when the
// current limit is infinite, already at least PREFERRED, or a finite hard limit
// is not above it; otherwise WANTED is PREFERRED capped at a finite hard limit.
bool stack_limit_wanted(const moxit_rlimit *current, uint32_t preferred, moxit_rlimit *wanted);

// Reads the stack limit and asks for stack_limit_wanted; a failure to read or
// to set leaves the limit as it is (the platform never lets it be set).
void raise_stack_limit(uint32_t preferred);

}  // namespace orv
